#include "UI/Presets/UIPresetsCreators.h"

#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"

namespace zun
{

const CCreatorEntry g_uiPresetsCreators[] = {
    creatorEntry<CPluginControl>("ui:plugin-control"),
    creatorEntry<CPresetManager>("ui:preset-manager"),
    kEndOfCreators,
};

} // namespace zun
