// A frame along the top or bottom edge of its parent that gets out of the
// pointer's way: each entry of the pointer moves it to the opposite edge,
// unless "is-pinned" keeps it where the layout put it.
#pragma once

#include "UI/Controls/Panels/CFrame.h"

namespace zun
{

class CStatusLineController : public CFrame
{
public:
    CStatusLineController() noexcept = default;
    ~CStatusLineController() override = default;

    // The document's "mouse-enter" commands and the hover state first, then the
    // flip of "placement" between "bottom" and "top" (any other placement
    // becomes "bottom").
    [[nodiscard]] CError* onMouseEnter() override;
};

} // namespace zun
