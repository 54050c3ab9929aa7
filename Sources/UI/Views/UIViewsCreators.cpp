/*
 * Builds the table that pairs type names with the view classes they create; two names share CView,
 * and new entries must go before the end marker.
 */
#include "UI/Views/UIViewsCreators.h"

#include "UI/Views/CView.h"
#include "UI/Views/CViewColorSlot.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"

namespace zun
{

const CCreatorEntry g_uiViewsCreators[] = {
    creatorEntry<CView>("ui:view"),
    creatorEntry<CView>("ui:multichange-display-item"),
    creatorEntry<CViewColorSlot>("ui:view-color-slot"),
    creatorEntry<CViewCommand>("ui:view-command"),
    creatorEntry<CViewState>("ui:view-state"),
    kEndOfCreators,
};

} // namespace zun
