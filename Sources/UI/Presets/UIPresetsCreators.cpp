#include "UI/Presets/UIPresetsCreators.h"

#include "UI/Presets/CHistory.h"
#include "UI/Presets/CParamGroupController.h"
#include "UI/Presets/PluginControl/CPluginControl.h"

namespace zun
{

const CCreatorEntry g_uiPresetsCreators[] = {
    creatorEntry<CPluginControl>("ui:plugin-control"),
    creatorEntry<CHistory>("ui:history"),
    creatorEntry<CParamGroupController>("ui:param-group-controller"),
    kEndOfCreators,
};

} // namespace zun
