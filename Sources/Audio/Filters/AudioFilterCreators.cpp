#include "Audio/Filters/AudioFilterCreators.h"

#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterOstrelGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"

namespace zun
{

// Attributes are read by name in init, so every class keeps the object model's
// handler table as it stands.
const CCreatorEntry g_audioFilterCreators[] = {
    {"audio:fltgen-array", &createObject<CAudioFilterGenArray>, &CObject::initHandlerTable},
    {"audio:fltgen-array-item", &createObject<CAudioFilterGenArrayItem>, &CObject::initHandlerTable},
    {"audio:fltgen-serial", &createObject<CAudioFilterSerialGen>, &CObject::initHandlerTable},
    {"audio:fltgen-serial-item", &createObject<CAudioFilterSerialGenItem>, &CObject::initHandlerTable},
    {"audio:fltgen-bypass", &createObject<CAudioFilterBypassGen>, &CObject::initHandlerTable},
    {"audio:fltgen-rbj", &createObject<CAudioFilterRBJGen>, &CObject::initHandlerTable},
    {"audio:fltgen-ostrel", &createObject<CAudioFilterOstrelGen>, &CObject::initHandlerTable},
    {"audio:fltgen-lphp1", &createObject<CAudioFilterLPHP1Gen>, &CObject::initHandlerTable},
    {"audio:fltgen-hbf", &createObject<CAudioFilterHBFGen>, &CObject::initHandlerTable},
    {"audio:fltgen-firlp", &createObject<CAudioFilterFIRLPGen>, &CObject::initHandlerTable},
    kEndOfCreators,
};

} // namespace zun
