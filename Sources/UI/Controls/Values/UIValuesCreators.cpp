/*
 * Pairs "ui:" names with the value control classes they create, in one constant table.
 */
#include "UI/Controls/Values/UIValuesCreators.h"

#include "UI/Controls/Values/CKnob.h"
#include "UI/Controls/Values/CKnobLabels.h"
#include "UI/Controls/Values/CMultiChangeDisplay.h"
#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Controls/Values/CSimpleSlider.h"
#include "UI/Controls/Values/CUIParamController.h"

namespace zun
{

// The header declares this array without a size, so new entries go before kEndOfCreators; its
// extern declaration also gives the const array external linkage.
const CCreatorEntry g_uiValuesCreators[] = {
    creatorEntry<CScrollerBar>("ui:scroller-bar"),
    creatorEntry<CUIParamController>("ui:ui-param-controller"),
    creatorEntry<CMultiChangeDisplay>("ui:multichange-display"),
    creatorEntry<CSimpleSlider>("ui:simple-slider"),
    creatorEntry<CKnobLabels>("ui:knob-labels"),
    creatorEntry<CKnob>("ui:knob"),
    kEndOfCreators,
};

} // namespace zun
