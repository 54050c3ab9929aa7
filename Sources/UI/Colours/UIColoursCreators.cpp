/*
 * Maps the three type names of the colour objects to their classes, in a table closed by
 * kEndOfCreators.
 */
#include "UI/Colours/UIColoursCreators.h"

#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/CStyle.h"

namespace zun
{

const CCreatorEntry g_uiColoursCreators[] = {
    creatorEntry<CDynamicPalette>("ui:dynamic-palette"),
    creatorEntry<CDynamicColor>("ui:dynamic-color"),
    creatorEntry<CStyle>("ui:style"),
    kEndOfCreators,
};

} // namespace zun
