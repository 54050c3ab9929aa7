/*
 * Rounds the inherited mapping to whole values: between 0 and 5, position 0.5 gives 2.5 and
 * becomes 3.
 */
#include "Audio/Params/Converters/CAudioParamConverterRound.h"

namespace zun
{

double CAudioParamConverterRound::normalizedToPlain(const CAudioParamInfo& info, int position,
                                                    double normalized) const
{
    return roundHalfAway(CAudioParamConverter::normalizedToPlain(info, position, normalized));
}

} // namespace zun
