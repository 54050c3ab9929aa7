/*
 * Maps "ui:" type names to the list and swatch classes built for them, in one constant table.
 */
#include "UI/Lists/UIListsCreators.h"

#include "UI/Lists/CColorSwatch.h"
#include "UI/Lists/CControlArray.h"
#include "UI/Lists/CDynListColorSwatch.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Lists/CDynListWhatsNew.h"
#include "UI/Lists/CStateSwitch.h"
#include "UI/Lists/CValueListAudio.h"

namespace zun
{

// Other files see this array without its size, so kEndOfCreators has to stay last to mark where it
// stops.
const CCreatorEntry g_uiListsCreators[] = {
    creatorEntry<CDynListValueList>("ui:dynlist-value-list"),
    creatorEntry<CDynListWhatsNew>("ui:dynlist-whats-new"),
    creatorEntry<CValueListAudio>("ui:value-list"),
    creatorEntry<CColorSwatch>("ui:color-swatch"),
    creatorEntry<CDynListColorSwatch>("ui:dynlist-color-swatch"),
    creatorEntry<CStateSwitch>("ui:state-switch"),
    creatorEntry<CControlArray>("ui:control-array"),
    kEndOfCreators,
};

} // namespace zun
