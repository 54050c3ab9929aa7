// Fills its area with a colour of its own that other code sets (through the
// colour's setters, then invalidate). A colour never set fills white.
#pragma once

#include "Other/Graphics/CColor.h"
#include "UI/Views/CView.h"

namespace zun
{

class CColorFill : public CView
{
public:
    CColorFill() noexcept = default;
    ~CColorFill() override = default;

    void draw(CSector& sector) override;

    // Main thread only; invalidate the view after a change.
    CColor& color() noexcept { return m_color; }

private:
    CColor m_color;
};

} // namespace zun
