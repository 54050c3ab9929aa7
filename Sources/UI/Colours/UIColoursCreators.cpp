#include "UI/Colours/UIColoursCreators.h"

#include "UI/Colours/CDynamicPalette.h"

namespace zun
{

const CCreatorEntry g_uiColoursCreators[] = {
    creatorEntry<CDynamicPalette>("ui:dynamic-palette"),
    kEndOfCreators,
};

} // namespace zun
