// Frequencies in hertz on the logarithmic scale, written in kilohertz with a
// "k" once a value reaches about 1000 Hz; the record's first special value may
// have a name of its own.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterLog.h"

namespace zun
{

class CAudioParamConverterFreq : public CAudioParamConverterLog
{
public:
    ZUN_CONVERTER_TEXT_OVERRIDES();

    static CString formatFrequency(int textStyle, double hertz);

private:
    // The number of a text with an optional 'k' or 'K' suffix (times 1000).
    static double readFrequency(const CString& text, bool& ok);
};

} // namespace zun
