// The one-line text label: its title in a font of the document, in the text
// colour with an optional shadow, aligned inside its area; it can size itself to
// its text and tells listeners ("title-changed") when the text changes. Main
// thread, except draw, which only reads the prepared glyph list.
#pragma once

#include "UI/Text/CCaptionText.h"
#include "UI/Views/CView.h"

namespace zun
{

class CCaption : public CView
{
public:
    CCaption() noexcept
    {
        // Nothing is measured before the first area update gives the scale.
        m_text.scale = 0.0;
        m_text.alignH = uint32_t(-1);
        m_text.alignV = uint32_t(-1);
    }
    ~CCaption() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    // The width as measured; the height rounded up to a whole pixel.
    [[nodiscard]] CError* updateCompactSize() override;

    // The current text in the current font (the knob labels measure with it).
    void measureText(double& width, double& height, bool thousandths);

    const CCaptionText& captionText() const noexcept { return m_text; }

private:
    void setColorEntry(int32_t index, const CString& name);
    // The "text-color" attribute's colour name, entry 0.
    void setTextColor(const CString& name) { setColorEntry(0, name); }

    CCaptionText m_text;
};

} // namespace zun
