/*
 * Paints a top-centre-bottom gradient row by row, either as solid colours or by scaling the pixels
 * already in the sector's bitmap. draw picks the mode, and both modes let forEachRow turn a sector
 * row into a position t in the whole view, so neighbouring sectors continue the same gradient. The
 * colours and multipliers come from init and are not written again, and each call writes only
 * inside its own sector's clip.
 */
#include "UI/Controls/Panels/CGradientBase.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>

namespace zun
{

namespace
{

// Calls paint(t, y) for each row y of the sector's clip, t its place in the
// view's height (0 at the top, 1 at the bottom).
template <typename Paint>
void forEachRow(const CAreaRect& total, const CSector& sector, Paint paint)
{
    const CRectI& r = sector.clipRect;
    // Besides skipping empty clips, this keeps a view without height from being divided by below.
    if (r.width < 1 || r.height < 1 || total.height <= 0.0)
        return;
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        paint((double(sector.windowY + y) - total.y) / total.height, y);
}

void readRgb(int32_t value, uint8_t out[3])
{
    // Red is the high byte of the three and anything above it is masked off: 0xFF8000 gives 255,
    // 128, 0.
    out[0] = uint8_t((value >> 16) & 255);
    out[1] = uint8_t((value >> 8) & 255);
    out[2] = uint8_t(value & 255);
}

// Past 2^24 every byte above 0 saturates, so larger factors change nothing.
constexpr double kMaxFactor = 16777216.0;

} // namespace

CError* CGradientBase::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_isRgbMode = getAttrBool("is-rgb-mode");
    m_multTop = getAttrDouble("mult-top");
    m_multCenter = getAttrDouble("mult-center");
    m_multBottom = getAttrDouble("mult-bottom");
    readRgb(getAttrInt("color-top"), m_top);
    readRgb(getAttrInt("color-center"), m_center);
    readRgb(getAttrInt("color-bottom"), m_bottom);
    return nullptr;
}

int32_t CGradientBase::shadingFactor(double multiplier, double drawOpacity) noexcept
{
    // Opacity blends the multiplier towards 1, which is 65536 here: 1.5 at opacity 0.5 gives
    // 81920, or 1.25.
    const double f = (multiplier - 1.0) * drawOpacity * 65536.0 + 65536.0;
    // Written as a negation so that NaN also ends up as 0 and never reaches the integer
    // conversion.
    if (!(f > 0.0))
        return 0;
    return int32_t(std::trunc(f < kMaxFactor ? f : kMaxFactor));
}

void CGradientBase::draw(CSector& sector)
{
    const double d = effectiveDrawOpacity();
    // At opacity 0 shading would leave each pixel as it is. In RGB mode opacity matters only in
    // this test, since the colours are written opaque.
    if (d == 0.0 || !viewArea() || !sector.currentTarget)
        return;
    if (m_isRgbMode)
        drawColors(sector);
    else
        drawShading(sector, d);
}

void CGradientBase::drawShading(CSector& sector, double d) const
{
    const CRectI& r = sector.clipRect;
    forEachRow(viewArea()->totalArea(), sector,
               [&](double t, int32_t y)
               {
                   CLinearBitmap& target = *sector.currentTarget;
                   // Two straight lines that meet in m_multCenter at t = 0.5. From 0.5 at the top
                   // to 1 in the centre, t = 0.25 gives 0.75.
                   const double m = t < 0.5 ? m_multTop + 2.0 * t * (m_multCenter - m_multTop)
                                            : m_multCenter * (2.0 - 2.0 * t) + m_multBottom * (2.0 * t - 1.0);
                   // Held in 64 bits because 255 times the largest factor, 2^24, doesn't fit into
                   // a signed 32-bit integer.
                   const int64_t f = shadingFactor(m, d);
                   // Four bytes per pixel, of which the loop scales the first three and leaves the
                   // fourth alone.
                   uint8_t* p = target.pixels() + size_t(y) * target.stride() + size_t(r.x) * 4;
                   for (int32_t x = 0; x < r.width; ++x, p += 4)
                       for (int c = 0; c < 3; ++c)
                       {
                           // With factor 81920 a byte of 200 becomes 250, while 250 becomes 312
                           // and is held at 255 instead of wrapping round.
                           const int64_t v = (int64_t(p[c]) * f) >> 16;
                           p[c] = uint8_t(v > 254 ? 255 : v);
                       }
               });
}

void CGradientBase::drawColors(CSector& sector) const
{
    const CRectI& r = sector.clipRect;
    forEachRow(viewArea()->totalArea(), sector,
               [&](double t, int32_t y)
               {
                   CLinearBitmap& target = *sector.currentTarget;
                   const uint8_t* from = t < 0.5 ? m_top : m_center;
                   const uint8_t* to = t < 0.5 ? m_center : m_bottom;
                   // The weights a and b add up to 1, so a mix can't leave the byte range: at t =
                   // 0.25, 0 and 255 mix to 127.5, which rounds to 128.
                   const double a = t < 0.5 ? 1.0 - 2.0 * t : 2.0 - 2.0 * t;
                   const double b = t < 0.5 ? 2.0 * t : 2.0 * t - 1.0;
                   uint32_t channel[3];
                   for (int c = 0; c < 3; ++c)
                       channel[c] = uint32_t(std::round(from[c] * a + to[c] * b));
                   const uint32_t word = packPixel(channel[0], channel[1], channel[2], 255);
                   // r.x is added after the cast and so counts whole pixels, unlike the byte
                   // offset in drawShading.
                   uint32_t* p =
                       reinterpret_cast<uint32_t*>(target.pixels() + size_t(y) * target.stride()) + r.x;
                   for (int32_t x = 0; x < r.width; ++x)
                       p[x] = word;
               });
}

} // namespace zun
