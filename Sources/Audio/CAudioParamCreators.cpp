/*
 * Maps the type names of the parameter converters, definitions, filters and related objects to the
 * functions that create them and set up their handler tables. The table is plain data in the form
 * that registerCreatorTable accepts, so a new class becomes available by name through one more
 * entry here.
 */
#include "Audio/CAudioParamCreators.h"

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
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

// The names are what a document writes as tags, so renaming one breaks the documents that use it.
// Entries written out in full name CObject's handler table: those classes get no attribute or
// event handlers of their own from here, and a class that gains some needs its entry changed too.
// kEndOfCreators has to stay last, because the table carries no count and an entry after the end
// mark would not be reached.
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
