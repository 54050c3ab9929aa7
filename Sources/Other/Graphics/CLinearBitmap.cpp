/*
 * Draws into a 32-bit pixel bitmap: lines, curves, brush strokes, rectangles, copies, blends and
 * run-length coded layers. Opacities given as doubles pass through opacityOf into integer steps of
 * 1/32768, and most drawing then splits into an opaque path that overwrites pixels and a
 * translucent one that blends them. Brush strokes go through a coverage buffer that is made on
 * first use and follows the bitmap's size. Pixel access through row is unchecked, so rectangles,
 * line ends and clip rectangles must lie inside the bitmap; copyRect trims its target area itself.
 */
#include "Other/Graphics/CLinearBitmap.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/BlendKernels_p.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCoverageBuffer.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

constexpr uint32_t kWhite = 0xFFFFFFFFu;

void blendRow(uint32_t* dst, int32_t count, uint32_t source, int32_t o) noexcept
{
    gfx::blendWord(dst, count, source, o);
}

void blendRows(uint8_t* dst, const uint8_t* src, int32_t bytes, int32_t o) noexcept
{
    gfx::blendBytes(dst, src, bytes, o);
}

void fillRow(uint32_t* dst, int32_t count, uint32_t word) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = word;
}

// old + floor((source - old) x w / 2^n) on red, green and blue; the fourth byte stays.
inline void floorBlend(uint8_t* d, uint32_t source, int64_t w, int n) noexcept
{
    // The shift rounds down for negative differences too. With w = 255 and n = 8, an old 0 under a
    // source of 255 becomes 254, while an old 255 under a source of 0 becomes 0.
    for (int c = 0; c < 3; ++c)
    {
        const int64_t old = d[c];
        const int64_t s = (source >> (8 * c)) & 255;
        d[c] = uint8_t(old + (((s - old) * w) >> n));
    }
}

inline void roundBlend(uint8_t* d, uint32_t source, int32_t w) noexcept
{
    uint32_t word;
    std::memcpy(&word, d, 4);
    word = blendPixel(word, source, w);
    std::memcpy(d, &word, 4);
}

inline uint32_t word4(const uint8_t* p) noexcept
{
    // Copied bytewise because pixel data follows run headers of one or two bytes and so may start
    // at any address.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Draws count pixels of one run. Kind 1 translucent pixels, 2 opaque pixels, 3
// one opaque pixel repeated; data points at the run's first pixel bytes.
template <int P, bool Translucent>
void drawRun(int kind, const uint8_t* data, uint32_t* dst, int32_t count, int32_t o,
             const uint32_t* ramp) noexcept
{
    auto* d = reinterpret_cast<uint8_t*>(dst);
    if constexpr (P == 1)
    {
        // A mask has no colour of its own: its bytes are alphas, and the colour is the ramp's last
        // entry. Kinds 2 and 3 carry no data bytes here and draw alike.
        const uint32_t top = ramp[255];
        if (kind == 1)
        {
            // The shift of 23 joins 8 bits of alpha and 15 of opacity: alpha 128 with o = 16384
            // gives 2097152 / 2^23, a quarter.
            for (int32_t i = 0; i < count; ++i)
                if constexpr (Translucent)
                    floorBlend(d + 4 * i, top, int64_t(data[i]) * o, 23);
                else
                    floorBlend(d + 4 * i, top, data[i], 8);
        }
        else if constexpr (Translucent)
        {
            for (int32_t i = 0; i < count; ++i)
                floorBlend(d + 4 * i, top, o, 15);
        }
        else
            fillRow(dst, count, top);
    }
    else if constexpr (P == 2)
    {
        if (kind == 1)
        {
            // Pixels are pairs of ramp index and alpha. Translucent weights drop the low eight
            // bits of o to stay in 1/32768 units: alpha 255 with o = 16384 gives 255 x 64 = 16320.
            for (int32_t i = 0; i < count; ++i)
            {
                const uint32_t s = ramp[data[2 * i]];
                const int32_t alpha = data[2 * i + 1];
                if constexpr (Translucent)
                    roundBlend(d + 4 * i, s, alpha * (o >> 8));
                else
                    floorBlend(d + 4 * i, s, alpha, 8);
            }
        }
        else if (kind == 2)
        {
            for (int32_t i = 0; i < count; ++i)
                if constexpr (Translucent)
                    roundBlend(d + 4 * i, ramp[data[i]], o);
                else
                    dst[i] = ramp[data[i]];
        }
        else
        {
            // One index byte serves the whole run, so its colour is looked up once.
            const uint32_t s = ramp[data[0]];
            if constexpr (Translucent)
            {
                for (int32_t i = 0; i < count; ++i)
                    floorBlend(d + 4 * i, s, o, 15);
            }
            else
                fillRow(dst, count, s);
        }
    }
    else
    {
        if (kind == 1)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                // The pixel's own fourth byte is its alpha. Without layer opacity it is scaled by
                // 128, so 255 becomes 32640, a little under the full 32768.
                const int32_t alpha = data[4 * i + 3];
                roundBlend(d + 4 * i, word4(data + 4 * i), Translucent ? alpha * (o >> 8) : alpha * 128);
            }
        }
        else if (kind == 2)
        {
            // The opaque copy takes the fourth byte as stored, whereas the repeated pixel below
            // has it forced to 255.
            if constexpr (Translucent)
                blendRows(d, data, 4 * count, o);
            else
                std::memcpy(d, data, size_t(count) * 4);
        }
        else
        {
            if constexpr (Translucent)
                blendRow(dst, count, word4(data), o);
            else
                fillRow(dst, count, word4(data) | 0xFF000000u);
        }
    }
}

using RunFunction = void (*)(int, const uint8_t*, uint32_t*, int32_t, int32_t, const uint32_t*);

} // namespace

int32_t CLinearBitmap::opacityOf(double opacity) noexcept
{
    // Rounds to the nearest step, halves away from zero: 0.5 gives 16384. The negated comparison
    // also catches NaN, which becomes 0, and the two limits keep the final conversion within
    // int32_t. Small negative values stay negative, so callers have to test for them.
    const double v = opacity * 32768.0;
    if (!(v > -1e9))
        return 0;
    if (v > 1e9)
        return 1 << 30;
    return int32_t(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

CLinearBitmap::~CLinearBitmap()
{
    if (m_pixels)
        CZunMemAllocator::free(m_pixels);
    delete m_coverage;
}

CCoverageBuffer& CLinearBitmap::coverage() noexcept
{
    // Bitmaps that are never stroked never pay for a buffer. It is set up again only when it has
    // no rows or its size differs from the bitmap's, so setSize need not touch it.
    if (!m_coverage)
        m_coverage = new CCoverageBuffer;
    if (!m_coverage->hasRows() || m_coverage->width() != m_width || m_coverage->height() != m_height)
        m_coverage->init(m_width, m_height);
    return *m_coverage;
}

void CLinearBitmap::drawNothing(const CCurveDraw&, int32_t, int32_t, const CRectI&) noexcept {}

template <typename Plot>
void CLinearBitmap::walkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) noexcept
{
    // The start is always plotted and the end usually left out, so that joined segments do not
    // both draw their common point.
    plot(x1, y1);
    const int32_t adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    // Steps along the major axis (a) from a1 to a2, the minor one (b) following;
    // the end is drawn only on the bitmap's first and last rows (columns).
    auto walk = [](int32_t a1, int32_t a2, int32_t b1, int32_t da, int32_t db, int32_t sa, int32_t sb,
                   int32_t extent, auto at)
    {
        const bool includeEnd = a2 == 0 || a2 == extent - 1;
        if (a1 == a2 || (!includeEnd && a1 + sa == a2))
            return;
        // Integer error stepping: the minor axis moves whenever err is not negative. From (0,0) to
        // (4,2) in a bitmap 10 wide, err starts at 0 and the pixels are (0,0), (1,1), (2,1) and
        // (3,2); the end (4,2) is left out.
        int32_t err = 2 * db - da, b = b1;
        for (int32_t a = a1 + sa;; a += sa)
        {
            if (!includeEnd && a == a2)
                break;
            const bool step = err >= 0;
            if (step)
                b += sb;
            at(a, b);
            err += 2 * db - (step ? 2 * da : 0);
            if (a == a2)
                break;
        }
    };
    // The longer axis leads, so each step along it gives one pixel and the line has no gaps. Exact
    // diagonals go by rows, which makes the height decide about their end pixel.
    if (adx <= ady)
        walk(y1, y2, x1, ady, adx, sy, sx, int32_t(m_height), [&](int32_t y, int32_t x) { plot(x, y); });
    else
        walk(x1, x2, y1, adx, ady, sx, sy, int32_t(m_width), [&](int32_t x, int32_t y) { plot(x, y); });
}

namespace
{

void floorBlendPixel(uint32_t* p, uint32_t red, uint32_t green, uint32_t blue, int64_t o) noexcept
{
    // Same rounding as floorBlend with n = 15, but the colour comes as separate parts, each cut to
    // eight bits. The fourth byte is not touched.
    auto* b = reinterpret_cast<uint8_t*>(p);
    const int64_t c[3] = {red & 255, green & 255, blue & 255};
    for (int i = 0; i < 3; ++i)
        b[i] = uint8_t(b[i] + (((c[i] - b[i]) * o) >> 15));
}

} // namespace

void CLinearBitmap::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t red, uint32_t green,
                             uint32_t blue) noexcept
{
    const uint32_t word = packPixel(red, green, blue, 255);
    // Replaces whole pixels, setting the fourth byte to 255; blendLine leaves that byte alone.
    walkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { row(y)[x] = word; });
}

void CLinearBitmap::blendLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t red, uint32_t green,
                              uint32_t blue, uint32_t o) noexcept
{
    walkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { floorBlendPixel(row(y) + x, red, green, blue, o); });
}

void CLinearBitmap::drawPolyline(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept
{
    if (record.count < 2 || !record.points)
        return;
    // White stands in when there is no colour, no ramp or an index past the ramp's 256 entries.
    uint32_t source = 0xFFFFFFFFu;
    if (record.colour && record.colourIndex < 256 && record.colour->ramp())
        source = record.colour->ramp()[record.colourIndex];
    const uint32_t red = source & 255, green = (source >> 8) & 255, blue = (source >> 16) & 255;
    const int32_t o = opacityOf(record.opacity);
    // The clip is drawn in by 1e-5 so that flooring a trimmed end stays inside it: for a clip from
    // 0 to 100 the right limit 99.99999 floors to column 99, where 100 would be one past the edge.
    const double xmin = clip.x + 1e-5, ymin = clip.y + 1e-5;
    const double xmax = clip.x + clip.width - 1e-5, ymax = clip.y + clip.height - 1e-5;
    bool lastKept = false;
    int32_t endX = 0, endY = 0;
    for (int32_t i = 0; i + 1 < record.count; ++i)
    {
        double x1 = record.points[2 * i] + x, y1 = record.points[2 * i + 1] + y;
        double x2 = record.points[2 * i + 2] + x, y2 = record.points[2 * i + 3] + y;
        // One NaN or infinite coordinate makes the sum non-finite, so a bad point drops just the
        // segments that touch it and leaves a gap in the curve. The variable ends up describing
        // the last segment, which the code after the loop relies on.
        lastKept =
            std::isfinite(x1 + y1 + x2 + y2) && clipSegment(xmin, ymin, xmax, ymax, x1, y1, x2, y2) == 0;
        if (!lastKept)
            continue;
        endX = int32_t(std::floor(x2));
        endY = int32_t(std::floor(y2));
        // A negative opacity is raised to 0 before the conversion to unsigned, which would
        // otherwise turn it into a huge weight.
        if (o >= kOpaque)
            drawLine(int32_t(std::floor(x1)), int32_t(std::floor(y1)), endX, endY, red, green, blue);
        else
            blendLine(int32_t(std::floor(x1)), int32_t(std::floor(y1)), endX, endY, red, green, blue,
                      uint32_t(o < 0 ? 0 : o));
    }
    if (!lastKept)
        return;
    // walkLine leaves out a segment's end unless it lies on an outer row or column, and no further
    // segment starts here, so the curve's last pixel is added by hand. The opaque case writes
    // three bytes and keeps the fourth.
    uint32_t* p = row(endY) + endX;
    if (o >= kOpaque)
    {
        auto* b = reinterpret_cast<uint8_t*>(p);
        b[0] = uint8_t(red);
        b[1] = uint8_t(green);
        b[2] = uint8_t(blue);
    }
    else
        floorBlendPixel(p, red, green, blue, o < 0 ? 0 : o);
}

void CLinearBitmap::strokePoints(const CCurveDraw& record, const double* points, int32_t count, int32_t x,
                                 int32_t y, const CRectI& clip) noexcept
{
    if (!record.brush || !record.colour)
        return;
    // The stroke must be in the buffer before composite puts it on the bitmap; both get the same
    // clip.
    CCoverageBuffer& buffer = coverage();
    buffer.stroke(points, count, *record.brush, x, y, clip);
    buffer.composite(*this, clip, *record.colour, record.colourIndex, record.opacity);
}

void CLinearBitmap::strokePolyline(const CCurveDraw& record, int32_t x, int32_t y,
                                   const CRectI& clip) noexcept
{
    strokePoints(record, record.points, record.count, x, y, clip);
}

void CLinearBitmap::strokeSampledCurve(const CCurveDraw& record, int32_t x, int32_t y,
                                       const CRectI& clip) noexcept
{
    if (record.count < 2 || !record.brush)
        return;
    // Relies on the points being one pixel apart in x, so that a distance in columns is also a
    // number of points. Only those within the clip, widened by the brush's cell on both sides, are
    // stroked. With x = 0, x0 = 0, cell 4, 1000 points and a clip from 100 to 150, left is 96 and
    // right is 154, leaving points 96 to 153.
    const int32_t cell = int32_t(record.brush->cell);
    const int32_t x0 = int32_t(std::floor(record.points[0]));
    const int32_t right = clip.x + clip.width - x + cell;
    if (right <= x0)
        return;
    const int32_t left = clip.x - (cell + x);
    int32_t first = 0, count = record.count;
    if (left > x0)
    {
        first = left - x0;
        count -= first;
        if (count < 2)
            return;
    }
    const int32_t start = left > x0 ? left : x0;
    if (start + count > right)
    {
        count -= start + count - right;
        if (count < 2)
            return;
    }
    strokePoints(record, record.points + 2 * size_t(first), count, x, y, clip);
}

CError* CLinearBitmap::setSize(uint32_t width, uint32_t height, bool clear)
{
    // An unchanged size keeps the pixels as they are, even when clear is set. Any other size
    // discards the old content, and a zero width or height leaves the bitmap without pixels.
    if (width == m_width && height == m_height)
        return nullptr;
    if (m_pixels)
        CZunMemAllocator::free(m_pixels);
    if (width == 0 || height == 0)
    {
        m_pixels = nullptr;
        m_width = m_height = m_stride = 0;
        return nullptr;
    }
    m_width = width;
    m_height = height;
    m_stride = width * 4;
    // Widened to size_t before multiplying, so that the byte count of a large bitmap is not cut to
    // 32 bits.
    const size_t bytes = size_t(m_stride) * height;
    m_pixels = static_cast<uint8_t*>(CZunMemAllocator::alloc(bytes));
    if (clear)
        std::memset(m_pixels, 0, bytes);
    return nullptr;
}

void CLinearBitmap::fillRect(const CRectI& rect, const CColor& colour, uint32_t index,
                             double opacity) noexcept
{
    // The colour's own opacity multiplies the one passed in: 0.5 and 0.5 give 8192.
    const int32_t o = opacityOf(opacity * colour.opacity);
    if (o < kMinOpacity)
        return;
    const uint32_t source = index < 256 && colour.ramp() ? colour.ramp()[index] : kWhite;
    if (rect.width < 1 || rect.height < 1)
        return;
    // The opaque branch stores the ramp word as it is, fourth byte included.
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        if (o < kOpaque)
            blendRow(row(y) + rect.x, rect.width, source, o);
        else
            fillRow(row(y) + rect.x, rect.width, source);
}

void CLinearBitmap::xorRect(const CRectI& rect, uint32_t alpha, uint32_t red, uint32_t green,
                            uint32_t blue) noexcept
{
    if (rect.width < 1 || rect.height < 1)
        return;
    // Each part is cut to eight bits so that none spills into its neighbour. Applying the same
    // call twice restores the pixels.
    const uint32_t word = packPixel(red & 255, green & 255, blue & 255, alpha & 255);
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
    {
        uint32_t* p = row(y) + rect.x;
        for (int32_t x = 0; x < rect.width; ++x)
            p[x] ^= word;
    }
}

void CLinearBitmap::drawHLine(int32_t x1, int32_t x2, int32_t y, uint32_t red, uint32_t green, uint32_t blue,
                              int32_t o) noexcept
{
    // Both ends are included: x1 = 2 and x2 = 5 cover four pixels.
    if (x2 < x1)
        return;
    const uint32_t source = packPixel(red, green, blue, 255);
    if (o >= kOpaque)
        fillRow(row(y) + x1, x2 - x1 + 1, source);
    else
        blendRow(row(y) + x1, x2 - x1 + 1, source, o);
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y1, int32_t y2, uint32_t red, uint32_t green, uint32_t blue,
                              int32_t o) noexcept
{
    const uint32_t source = packPixel(red, green, blue, 255);
    // Both ends are included here too; with y2 above y1 the loop does not run.
    for (int32_t y = y1; y <= y2; ++y)
    {
        uint32_t* p = row(y) + x;
        *p = o >= kOpaque ? source : blendPixel(*p, source, o);
    }
}

namespace
{

// Gives target the size of source for a copy; false when either has no pixels
// afterwards (a size that could not be had leaves target as it was).
bool takeSizeOf(CLinearBitmap& target, const CLinearBitmap& source) noexcept
{
    if (source.width() != target.width() || source.height() != target.height())
    {
        // The copying methods return nothing, so the error is released here and the copy is
        // skipped.
        if (CError* e = target.setSize(source.width(), source.height(), false))
        {
            deleteError(e);
            return false;
        }
    }
    // An empty source has just emptied the target through setSize, so this also stops the copy
    // from reading null.
    return target.pixels() && source.pixels();
}

} // namespace

void CLinearBitmap::assign(const CLinearBitmap& source) noexcept
{
    if (!takeSizeOf(*this, source))
        return;
    // Equal strides allow one copy of the whole block; otherwise the rows are copied singly,
    // without any padding.
    if (m_stride == source.m_stride)
        std::memcpy(m_pixels, source.m_pixels, size_t(m_height) * m_stride);
    else
        for (uint32_t y = 0; y < m_height; ++y)
            std::memcpy(row(int32_t(y)), source.row(int32_t(y)), size_t(m_width) * 4);
}

void CLinearBitmap::assignRect(const CLinearBitmap& source, const CRectI& rect) noexcept
{
    // If the size has to change, the old picture is lost and the pixels outside rect are not
    // filled in here.
    if (!takeSizeOf(*this, source))
        return;
    // Only the rectangle's size is compared, because one as large as the bitmap can lie inside it
    // only at the origin.
    if (m_stride == source.m_stride && uint32_t(rect.width) == m_width && uint32_t(rect.height) == m_height)
    {
        std::memcpy(m_pixels, source.m_pixels, size_t(m_height) * m_stride);
        return;
    }
    if (rect.width < 1)
        return;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        std::memcpy(row(y) + rect.x, source.row(y) + rect.x, size_t(rect.width) * 4);
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, int32_t offsetX, int32_t offsetY,
                             const CRectI& sourceRect) noexcept
{
    int32_t sx = sourceRect.x, sy = sourceRect.y, w = sourceRect.width, h = sourceRect.height;
    int32_t dx = sx + offsetX, dy = sy + offsetY;
    // What sticks out on the left or top is cut from the source start and the size alike. A source
    // x of 10, width 20 and offset -15 give dx = -5, which becomes sx = 15, w = 15 and dx = 0.
    // Only the target is trimmed, so the rectangle must lie inside the source.
    if (dx < 0)
    {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0)
    {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    if (dx + w > int32_t(m_width))
        w = int32_t(m_width) - dx;
    if (dy + h > int32_t(m_height))
        h = int32_t(m_height) - dy;
    if (w < 1 || h < 1)
        return;
    // memmove lets source and target overlap within a row when both are the same bitmap.
    for (int32_t y = 0; y < h; ++y)
        std::memmove(row(dy + y) + dx, source.row(sy + y) + sx, size_t(w) * 4);
}

void CLinearBitmap::blend(const CLinearBitmap& source, double opacity) noexcept
{
    // Unlike assign, a blend never resizes: differing sizes leave the target alone.
    if (m_width < 1 || source.m_width != m_width || source.m_height != m_height)
        return;
    const int32_t o = opacityOf(opacity);
    if (o < kMinOpacity)
        return;
    if (o >= kOpaque)
    {
        assign(source);
        return;
    }
    // Works on bytes, four per pixel, so the fourth byte is blended along with the colours.
    for (uint32_t y = 0; y < m_height; ++y)
        blendRows(reinterpret_cast<uint8_t*>(row(int32_t(y))),
                  reinterpret_cast<const uint8_t*>(source.row(int32_t(y))), int32_t(m_width) * 4, o);
}

void CLinearBitmap::blendRect(const CLinearBitmap& source, const CRectI& rect, double opacity) noexcept
{
    if (rect.width < 1 || source.m_width != m_width || source.m_height != m_height)
        return;
    const int32_t o = opacityOf(opacity);
    if (o < kMinOpacity)
        return;
    // The sizes are known to match here, so assignRect does not reallocate and the pixels outside
    // rect survive.
    if (o >= kOpaque)
    {
        assignRect(source, rect);
        return;
    }
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        blendRows(reinterpret_cast<uint8_t*>(row(y) + rect.x),
                  reinterpret_cast<const uint8_t*>(source.row(y) + rect.x), rect.width * 4, o);
}

void CLinearBitmap::lighten() noexcept
{
    const size_t bytes = size_t(m_height) * m_stride;
    // The limit of 240 prevents wrapping: 239 becomes 255, and higher values stay. The fourth byte
    // is raised as well.
    for (size_t i = 0; i < bytes; ++i)
        if (m_pixels[i] < 240)
            m_pixels[i] = uint8_t(m_pixels[i] + 16);
}

void CLinearBitmap::drawLayer(const CLayerDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept
{
    // Must come before any use of the layer or ramp, which CLayerDraw::set may leave null in an
    // invisible record.
    if (record.opacity < 1)
        return;
    // Converting the wrapped offsets back to signed restores negative ones.
    const int32_t left = x + int32_t(record.offsetX);
    const int32_t top = y + int32_t(record.offsetY);
    const int32_t visLeft = clip.x > left ? clip.x : left;
    const int32_t visRight = std::min(left + int32_t(record.width), clip.x + clip.width);
    const int32_t visTop = clip.y > top ? clip.y : top;
    const int32_t visBottom = std::min(top + int32_t(record.height), clip.y + clip.height);
    if (visRight <= visLeft || visBottom <= visTop)
        return;

    // P is the number of bytes per pixel in translucent runs, Q in opaque ones: 1 and 0 for masks,
    // 2 and 1 for values with alpha, 4 and 4 for direct colour. The run function is picked once,
    // outside the row loop.
    const int P = record.pixelKind == 1 ? 1 : record.pixelKind == 2 ? 2 : 4;
    const int Q = P == 4 ? 4 : P - 1;
    RunFunction run;
    if (P == 1)
        run = record.translucent ? drawRun<1, true> : drawRun<1, false>;
    else if (P == 2)
        run = record.translucent ? drawRun<2, true> : drawRun<2, false>;
    else
        run = record.translucent ? drawRun<4, true> : drawRun<4, false>;

    const uint8_t* data = record.layer->pixelData();
    for (int32_t rowY = visTop; rowY < visBottom; ++rowY)
    {
        const int32_t r = rowY - top;
        uint32_t offset;
        // A table of 32-bit row offsets, counted from the start of the data, begins two bytes in.
        // An offset of 0 marks a row with nothing to draw.
        std::memcpy(&offset, data + 2 + 4 * size_t(r), 4);
        if (offset == 0)
            continue;
        const uint8_t* p = data + offset;
        // skip counts the layer pixels still to pass before the visible part, remain the visible
        // ones still to cover. The loop ends only when remain reaches 0, so a row's runs must
        // extend at least to visRight.
        int32_t skip = visLeft - left;
        int32_t remain = visRight - visLeft;
        uint32_t* dst = row(rowY) + visLeft;
        for (;;)
        {
            uint32_t header = p[0];
            // The low two bits are the kind, bit 2 announces a second byte, and the rest is the
            // length. A byte 0x2A is five pixels of kind 2; the bytes 0x0E 0x01 form 0x010E, 33
            // pixels of kind 2. Kind 0 is a gap without data.
            if (header & 4)
            {
                header |= uint32_t(p[1]) << 8;
                p += 2;
            }
            else
                p += 1;
            int32_t length = int32_t(header >> 3);
            const int kind = int(header & 3);
            const int32_t perPixel = kind == 1 ? P : kind == 2 ? Q : 0;
            const int32_t once = kind == 3 ? Q : 0;
            if (skip > 0)
            {
                if (skip >= length)
                {
                    p += length * perPixel + once;
                    skip -= length;
                    continue;
                }
                // The run straddles the left edge. With skip = 10 and runs of 4 and 8, the first
                // is passed whole and the second entered after 6 pixels, leaving 2. For kind 3
                // perPixel is 0, so p stays on the repeated pixel.
                p += skip * perPixel;
                length -= skip;
                skip = 0;
            }
            const int32_t n = remain < length ? remain : length;
            if (kind != 0)
                run(kind, p, dst, n, record.opacity, record.ramp);
            remain -= n;
            if (remain == 0)
                break;
            dst += n;
            // length already excludes the skipped pixels, so this lands exactly on the next
            // header.
            p += length * perPixel + once;
        }
    }
}

} // namespace zun
