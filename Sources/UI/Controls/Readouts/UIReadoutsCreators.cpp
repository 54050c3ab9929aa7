/*
 * Maps the two read-out tag names to their classes in a table closed by kEndOfCreators.
 */
#include "UI/Controls/Readouts/UIReadoutsCreators.h"

#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"

namespace zun
{

const CCreatorEntry g_uiReadoutsCreators[] = {
    creatorEntry<CReadOut>("ui:readout"),
    creatorEntry<CReadOutAlt>("ui:readout-alt"),
    kEndOfCreators,
};

} // namespace zun
