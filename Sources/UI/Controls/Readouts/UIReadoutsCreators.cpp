#include "UI/Controls/Readouts/UIReadoutsCreators.h"

#include "UI/Controls/Readouts/CReadOut.h"

namespace zun
{

const CCreatorEntry g_uiReadoutsCreators[] = {
    creatorEntry<CReadOut>("ui:readout"),
    kEndOfCreators,
};

} // namespace zun
