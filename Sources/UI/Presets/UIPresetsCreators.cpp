#include "UI/Presets/UIPresetsCreators.h"

#include "UI/Presets/PluginControl/CPluginControl.h"

namespace zun
{

const CCreatorEntry g_uiPresetsCreators[] = {
    creatorEntry<CPluginControl>("ui:plugin-control"),
    kEndOfCreators,
};

} // namespace zun
