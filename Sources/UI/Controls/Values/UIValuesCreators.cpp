#include "UI/Controls/Values/UIValuesCreators.h"

#include "UI/Controls/Values/CScrollerBar.h"

namespace zun
{

const CCreatorEntry g_uiValuesCreators[] = {
    creatorEntry<CScrollerBar>("ui:scroller-bar"),
    kEndOfCreators,
};

} // namespace zun
