/*
 * Pairs the type name of each preset or history control with the class created for it.
 */
#include "UI/Presets/UIPresetsCreators.h"

#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CParamGroupController.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CQuickPresetSelector.h"

namespace zun
{

// The header declares this array without a length, so kEndOfCreators must stay last: nothing else
// here marks where the rows stop.
const CCreatorEntry g_uiPresetsCreators[] = {
    creatorEntry<CPluginControl>("ui:plugin-control"),
    creatorEntry<CHistory>("ui:history"),
    creatorEntry<CParamGroupController>("ui:param-group-controller"),
    creatorEntry<CPresetManager>("ui:preset-manager"),
    creatorEntry<CDynListPresets>("ui:dynlist-presets"),
    creatorEntry<CInstancePresetSelector>("ui:instance-preset-selector"),
    creatorEntry<CQuickPresetSelector>("ui:quick-preset-selector"),
    creatorEntry<CQuickPresetList>("ui:quick-preset-list"),
    kEndOfCreators,
};

} // namespace zun
