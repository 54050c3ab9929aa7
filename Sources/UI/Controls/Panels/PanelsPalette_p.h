// The palette a panel asks for colours by name: the one of its root's colour
// record, or null in a tree without a palette.
#pragma once

#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"

namespace zun
{

inline CViewPalette* paletteOfView(const CView& view) noexcept
{
    const CViewColors* colors = view.colors();
    if (!colors)
        return nullptr;
    return colors->rootColors ? colors->rootColors->palette : colors->palette;
}

} // namespace zun
