// What a view reads of the dynamic palette at "ui.palette": colours by name and
// gradient position. The palette lives a floor above the views and implements
// this; test palettes may too. Main thread, and drawing threads that only read.
#pragma once

namespace zun
{

class CColor;
class CString;

class CViewPalette
{
public:
    virtual ~CViewPalette() = default;

    // The colour of that name at a gradient position (0 to 1); never null: an
    // unknown name gives the palette's fallback colour.
    virtual CColor* getColor(const CString& name, double position) = 0;
    // What the palette gives for a colour it cannot name; null when it has none.
    virtual CColor* getFallbackColor() { return nullptr; }
};

} // namespace zun
