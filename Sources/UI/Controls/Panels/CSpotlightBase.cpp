/*
 * Paints a glow in two phases that share m_table and the geometry fields. Layout changes only mark
 * the geometry dirty; prepareDraw then resolves centre and radius from the attributes and rebuilds
 * the table if the amplitude has changed. draw turns each pixel's squared distance into a table
 * position and blends towards the colour with the interpolated weight. Since draw divides by
 * m_radius without a test, it relies on prepareDraw having returned true.
 */
#include "UI/Controls/Panels/CSpotlightBase.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Controls/Panels/PanelsPalette_p.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>

namespace zun
{

namespace
{

// (1.5 / r)² × 100 / 7 maps the squared distance onto the table's positions.
constexpr double kPositionsPerUnit = 14.285714285714285;
// The table formula at i = 100 gives about 4.7685 / 2772.88, which is this factor, so the curve
// meets the constant tail without a step.
constexpr double kTailFactor = 0.0017196962734455372;

} // namespace

void CSpotlightBase::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    addFieldAttrHook<&CSpotlightBase::m_useWindowSizeCenter,
                     [](CSpotlightBase& s)
                     {
                         s.m_geometryDirty = true;
                         s.invalidate();
                     },
                     CAttrHookWhen::kOnChange>(desc, "use-window-size-center");
}

CError* CSpotlightBase::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_centerX = 0.5;
    m_centerY = 0.5;
    // The radius of 0 keeps the spotlight from drawing until updateGeometry has run with a view
    // area, and the dirty flag asks for that run.
    m_geometryDirty = true;
    m_radius = 0.0;
    // Differs from an amplitude of 0 or more, so the first prepareDraw with such a value builds
    // the table.
    m_lastAmplitude = -1.0;
    m_brightness = getAttrDouble("brightness");
    CViewPalette* palette = paletteOfView(*this);
    m_color = palette ? palette->getColor(getAttrString("color"), 0.0) : nullptr;
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    m_geometryDirty = true;
    return nullptr;
}

// With a reference of 300, "50%" gives 150 and ignores the pixel scale; a plain "20" at scale 2
// gives 40. Text that is not a number counts as 0.
double CSpotlightBase::readLength(const char* name, double reference) const
{
    const CString& text = getAttrString(name);
    const int n = text.length();
    if (n > 0 && text.charAt(n - 1) == '%')
    {
        bool ok = true;
        const double v = text.mid(0, n - 1).toDouble(&ok);
        return (ok ? v : 0.0) * 0.01 * reference;
    }
    bool ok = true;
    const double v = text.toDouble(&ok);
    return (ok ? v : 0.0) * (viewArea() ? viewArea()->pixelScale() : 1.0);
}

void CSpotlightBase::updateGeometry()
{
    if (!viewArea())
        return;
    const CAreaRect& total = viewArea()->totalArea();
    const CView* root = getRootView();
    const CAreaRect& centreRef =
        m_useWindowSizeCenter && root && root->viewArea() ? root->viewArea()->totalArea() : total;
    m_centerX = readLength("center-x", centreRef.width);
    m_centerY = readLength("center-y", centreRef.height);
    // A percentage here refers to the view's own position, which draw adds back. For a view at x
    // 200 in a root 1000 wide, with the window-size centre on, "50%" and an offset of "-100%" give
    // 500 - 200 = 300, and draw then centres the glow at 200 + 300 = 500.
    m_centerX += readLength("offset-x", total.x);
    m_centerY += readLength("offset-y", total.y);
    m_radius = readLength("radius", total.width > total.height ? total.width : total.height);
}

bool CSpotlightBase::prepareDraw()
{
    if (m_geometryDirty)
    {
        m_geometryDirty = false;
        updateGeometry();
    }
    // The bell needs a finite radius above 0 and a colour to pull towards.
    if (!(m_radius > 0.0) || !std::isfinite(m_radius) || !m_color)
        return false;
    // Weights are fixed-point with 32768 as 1: full opacity and a brightness of 1 make the centre
    // pixel take the colour exactly.
    const double amplitude = m_color->opacity * 32768.0 * m_brightness;
    if (!std::isfinite(amplitude))
        return false;
    // The tolerance is relative to both amplitudes, so tiny ones still count as different.
    // Geometry is not part of the test because the table does not depend on the radius.
    if (std::fabs(amplitude - m_lastAmplitude) <=
        kEpsilon * (std::fabs(amplitude) + std::fabs(m_lastAmplitude)))
        return true;
    m_lastAmplitude = amplitude;
    ++m_tableBuilds;
    for (int i = 0; i < kTableSize; ++i)
    {
        // x is the squared distance scaled by (1.5 / r)², and the fraction approximates e^-x. At i
        // = 0 it is exactly 1; at the radius x is 2.25 and the weight is about 0.105, so the glow
        // visibly reaches past the radius.
        const double x = 0.07 * i;
        m_table[i] = amplitude * (11.768513091756 - x) /
                     (11.768513091756 + 0.7445819484211781 * i + 5.82967906616499 * x * x + x * x * x * x);
    }
    m_table[kTableSize] = amplitude * kTailFactor;
    return true;
}

void CSpotlightBase::draw(CSector& sector)
{
    if (!viewArea() || !sector.currentTarget || !m_color)
        return;
    const CRectI& r = sector.clipRect;
    if (r.width < 1 || r.height < 1)
        return;
    int32_t k[3] = {255, 255, 255};
    // The colour is the ramp's last entry, copied as bytes so that its channels keep their memory
    // order; without a ramp it is white.
    if (const uint32_t* ramp = m_color->ramp())
    {
        uint8_t bytes[4];
        __builtin_memcpy(bytes, &ramp[255], 4);
        for (int c = 0; c < 3; ++c)
            k[c] = bytes[c];
    }
    const CAreaRect& total = viewArea()->totalArea();
    const double scale = 1.5 / m_radius;
    const double toPosition = scale * scale * kPositionsPerUnit;
    // The clip rectangle is local to the target while the centre is in window pixels, hence the
    // sector's window offset in dx and dy.
    const double originX = total.x + m_centerX, originY = total.y + m_centerY;
    CLinearBitmap& target = *sector.currentTarget;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
    {
        const double dy = double(sector.windowY + y) - originY;
        uint8_t* p = target.pixels() + size_t(y) * target.stride() + size_t(r.x) * 4;
        for (int32_t x = r.x; x < r.x + r.width; ++x, p += 4)
        {
            const double dx = double(sector.windowX + x) - originX;
            const double q = (dx * dx + dy * dy) * toPosition;
            double v = m_table[kTableSize];
            if (q < double(kTableSize))
            {
                // q is below 100 here, so i + 1 is at most 100, the tail entry. A q of 2.25 mixes
                // entries 2 and 3 in the ratio 3 to 1.
                const int i = int(q);
                v = m_table[i] + (m_table[i + 1] - m_table[i]) * (q - i);
            }
            const int64_t a = int64_t(v);
            // The fourth byte of the pixel is left as it was.
            for (int c = 0; c < 3; ++c)
            {
                const int64_t old = p[c];
                // A brightness above 1 or below 0 overshoots; hold the byte in range.
                const int64_t blended = old + (((k[c] - old) * a) >> 15);
                p[c] = uint8_t(blended < 0 ? 0 : (blended > 255 ? 255 : blended));
            }
        }
    }
}

} // namespace zun
