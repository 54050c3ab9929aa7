/*
 * Ties the name "ui:color-picker" to CColorPicker in a table ended by kEndOfCreators.
 */
#include "UI/Controls/ColourPicker/UIColourPickerCreators.h"

#include "UI/Controls/ColourPicker/CColorPicker.h"

namespace zun
{

const CCreatorEntry g_uiColourPickerCreators[] = {
    creatorEntry<CColorPicker>("ui:color-picker"),
    kEndOfCreators,
};

} // namespace zun
