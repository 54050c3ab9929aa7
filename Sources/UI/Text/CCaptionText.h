// One line of text with inline images ("[IMG=<set path>#<image>:<colour>]") and
// an optional soft shadow, drawn into a view's sectors: captions, frame titles,
// knob labels and ruler labels embed one each. The owner writes the inputs,
// calls measure when it sizes itself, prepare when it prepares a frame (main
// thread: every glyph, colour and blit record is resolved there) and draw for
// each sector it paints (drawing threads: draw only reads the draw list).
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CSector;
class CView;
struct CLayerDraw;

class CCaptionText
{
public:
    // One element placed in window pixels; the blit belongs to the frame's
    // prepare pass (null when the owner has no window).
    struct CDrawRecord
    {
        int32_t x = 0;
        int32_t y = 0;
        CLayerDraw* blit = nullptr;
    };

    // Width and height of the text at scale; 0 without a font or text. With
    // thousandths the last glyph keeps three decimals of its advance.
    void measure(double& width, double& height, bool thousandths);
    // Rebuilds the draw list: shadow copies first, the text over them. False
    // without a font (the list then stays as it was).
    bool prepare();
    void draw(CSector& sector) const;

    // The element at index: a glyph (empty colour name) or an inline image; the
    // layer is null for none. A tag moves index to its closing ']'; a markup
    // error is logged when log is set and hides the text up to the next ']'.
    void nextGlyph(const CFont& font, int& index, const CImageLayer*& layer, CString& colourName, bool log);
    // One copy of the whole text offset by (dx, dy): in colour, or with a null
    // colour in each element's own colour.
    void addCopy(const CFont& font, CColor* colour, double dx, double dy, bool log);

    // \name Inputs (written by the owner)
    int32_t colorIndex = 0;
    int32_t shadowColorIndex = -1; // -1: no shadow
    CFontObject* fontObject = nullptr;
    double rightMargin = 0.0; // unscaled pixels
    CString text;
    uint32_t alignH = 2; // 0 centre, 1 right, else left
    uint32_t alignV = 2; // 0 centre, 1 bottom, else top
    double textWidth = 0.0;
    double textHeight = 0.0;
    double areaX = 0.0;
    double areaY = 0.0;
    double areaWidth = 0.0;
    double areaHeight = 0.0;
    double rightInset = 0.0; // pixels
    double scale = 1.0;
    CArray<CDrawRecord> drawList; // 4 inline
    CView* owner = nullptr;

private:
    const CFont* regularFont() const noexcept;
};

} // namespace zun
