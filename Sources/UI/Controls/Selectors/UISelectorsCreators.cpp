/*
 * Ties each selector tag to the class built for it, in a table the application reads up to
 * kEndOfCreators. The array's length is not exported, so a new entry must stand before that last
 * one.
 */
#include "UI/Controls/Selectors/UISelectorsCreators.h"

#include "UI/Controls/Selectors/CSelectorFPS.h"
#include "UI/Controls/Selectors/CSelectorGroup.h"
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"
#include "UI/Controls/Selectors/CSelectorScale.h"
#include "UI/Controls/Selectors/CSelectorSharedAttr.h"

namespace zun
{

const CCreatorEntry g_uiSelectorsCreators[] = {
    creatorEntry<CSelectorFPS>("ui:selector-fps"),
    creatorEntry<CSelectorSharedAttr>("ui:selector-shared-attr"),
    creatorEntry<CSelectorGroup>("ui:selector-group"),
    creatorEntry<CSelectorGroupMinimal>("ui:selector-group-minimal2"),
    creatorEntry<CSelectorScale>("ui:selector-scale"),
    kEndOfCreators,
};

} // namespace zun
