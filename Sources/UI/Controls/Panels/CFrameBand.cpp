/*
 * Lets a hex "color" take over the frame's parts and fill. attrColor builds or drops the tone
 * colour, and prepareDraw hands it to the base class through the protected members m_colorOverride
 * and m_fillColor, which the inherited draw then uses. Both point into m_bandColor, so once that
 * has been dropped prepareDraw has to run again before draw.
 */
#include "UI/Controls/Panels/CFrameBand.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Colours/CToneColor.h"
#include "UI/Controls/Panels/PanelsPalette_p.h"

namespace zun
{

CFrameBand::CFrameBand() noexcept = default;
CFrameBand::~CFrameBand() = default;

CError* CFrameBand::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_colorOpacity = getAttrDouble("color-opacity");
    // A view without a palette leaves the modifier null, and attrColor passes it on to update like
    // that.
    CViewPalette* palette = paletteOfView(*this);
    m_modifierColor =
        palette ? palette->getColor(getAttrString("colorized-bands-color-modifier"), 0.0) : nullptr;
    return nullptr;
}

CError* CFrameBand::attrColor(CAttrValue& v)
{
    const CString& text = v.getString();
    if (text.isEmpty() || text.charAt(0) != '#')
    {
        m_bandColor.reset();
        if (CError* e = CView::attrColor(v))
            return passError(e, getFullName());
        return nullptr;
    }
    CString hex("$");
    hex.append(text.mid(1, 6));
    const int32_t rgb = hex.toInt(-1);
    // Each byte is scaled to 0 to 1: "#336699" gives 0.2, 0.4 and 0.6. Should toInt return its
    // default of −1, all three bytes are 255 and the tone is white.
    const double tone[3] = {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
    if (!m_bandColor)
        m_bandColor = std::make_unique<CToneColor>();
    m_bandColor->update(tone, m_modifierColor, true);
    m_bandColor->color.opacity = m_colorOpacity;
    invalidate();
    return nullptr;
}

bool CFrameBand::prepareDraw()
{
    // Set before the base call, which passes it to prepareImageList; m_fillColor is set after it,
    // because the base overwrites that member.
    m_colorOverride = m_bandColor ? &m_bandColor->color : nullptr;
    const bool drawn = CFrame::prepareDraw();
    if (!m_bandColor)
        return drawn;
    // CFrame reads no intensity when it draws no fill of its own, but the band
    // fills anyway: at image 5's intensity, or full where there is no image 5.
    if (isFramed())
    {
        CColor* colour = nullptr;
        uint32_t value = 0;
        getImageColor(5, true, colour, value);
        double width = 0.0, height = 0.0;
        getImageSize(5, true, width, height, false);
        // An intensity of 0 alone can't tell a missing image from one that really has 0, so the
        // colour and the size are checked too: 255 is used only when all of them are empty.
        m_fillIntensity = colour || value || width > 0.0 || height > 0.0 ? value : 255;
    }
    m_fillColor = &m_bandColor->color;
    return drawn;
}

} // namespace zun
