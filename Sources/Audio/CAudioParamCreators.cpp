#include "Audio/CAudioParamCreators.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"

namespace zun
{

const CCreatorEntry g_audioParamCreators[] = {
    creatorEntry<CAudioParamConverterBW>("audio:cvt-bw"),
    creatorEntry<CAudioParamConverterEnum>("audio:cvt-enum"),
    creatorEntry<CAudioParamConverterFreq>("audio:cvt-freq"),
    creatorEntry<CAudioParamConverterGain>("audio:cvt-gain"),
    creatorEntry<CAudioParamConverterPercent>("audio:cvt-percent"),
    creatorEntry<CAudioParamConverterRatio>("audio:cvt-ratio"),
    creatorEntry<CAudioParamConverterReal>("audio:cvt-real"),
    creatorEntry<CAudioParamConverterText>("audio:cvt-text"),
    creatorEntry<CAudioParamConverterTime>("audio:cvt-time"),
    creatorEntry<CAudioParamDef>("audio:param"),
    creatorEntry<CAudioParamCollector>("audio:param-collector"),
    kEndOfCreators,
};

} // namespace zun
