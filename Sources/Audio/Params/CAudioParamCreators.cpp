/*
 * Binds the string names of the parameter definitions, value converters and related classes to the
 * functions that create them. Each row before the end marker covers one class, and the table is
 * constant data with no code of its own to run. The class headers are included because creating an
 * object needs the complete type, so a new class needs both its include and a row.
 */
#include "Audio/Params/CAudioParamCreators.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Audio/Params/Converters/CAudioParamConverterBW.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"
#include "Audio/Params/Converters/CAudioParamConverterReal.h"
#include "Audio/Params/Converters/CAudioParamConverterText.h"
#include "Audio/Params/Converters/CAudioParamConverterTime.h"

namespace zun
{

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this source. The header states no size, so readers depend on the end marker,
// and new rows must go above it. Rows come in two forms: creatorEntry builds the row from the
// class, while the braced rows name the creation function and CObject::initHandlerTable directly,
// whatever handler table the class itself may declare.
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
    creatorEntry<CAudioParamAllocDef>("audio:param-alloc"),
    creatorEntry<CAudioParamCollector>("audio:param-collector"),
    creatorEntry<CAudioParamRemapDef>("audio:param-remap"),
    creatorEntry<CAudioParamSharedStorage>("audio:param-shared-storage"),
    {"audio:param-filter-bypass-group-solo", &createObject<CAudioParamFilterBypassGroupSoloDef>,
     &CObject::initHandlerTable},
    {"audio:param-filter-bypass-ms", &createObject<CAudioParamFilterBypassMSDef>, &CObject::initHandlerTable},
    {"audio:param-filter-bypass-os", &createObject<CAudioParamFilterBypassOSDef>, &CObject::initHandlerTable},
    {"audio:param-filter-solo-bands", &createObject<CAudioParamFilterSoloBandsDef>,
     &CObject::initHandlerTable},
    {"audio:cctable", &createObject<CAudioCCTable>, &CObject::initHandlerTable},
    {"audio:ext-param", &createObject<CAudioExtParam>, &CObject::initHandlerTable},
    {"audio:ext-param-list", &createObject<CAudioExtParamList>, &CObject::initHandlerTable},
    kEndOfCreators,
};

} // namespace zun
