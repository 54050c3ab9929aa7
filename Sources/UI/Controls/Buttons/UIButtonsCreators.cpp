/*
 * Pairs each button class with the name it is created under; kEndOfCreators stays last, since the
 * extern declaration gives no length.
 */
#include "UI/Controls/Buttons/UIButtonsCreators.h"

#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Buttons/CButtonOK.h"

namespace zun
{

const CCreatorEntry g_uiButtonsCreators[] = {
    creatorEntry<CButton>("ui:button-base"),
    creatorEntry<CButtonOK>("ui:button-ok"),
    creatorEntry<CButtonAB>("ui:button-ab"),
    kEndOfCreators,
};

} // namespace zun
