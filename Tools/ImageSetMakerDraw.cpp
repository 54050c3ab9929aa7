/*
 * Turns an XML description into the layers of a zun::CImageSet. drawImageSetFile reads the text,
 * drawImageSet parses it, and a Drawer walks the elements in document order, reading each one's
 * attributes through Attrs. For a layer, the shapes become polygons that Transform moves onto a
 * canvas four times finer than the stored picture; reduce brings that down to the 2.0 raster, the
 * "late" shapes are painted there, and the result is stored with straight alpha. A nine-part frame
 * takes the same fill and reduce steps, then is cut into images. Ranges are checked and set after
 * all elements are drawn, since they may name images that come later. The first failure stops the
 * walk, its line and message travel back through the Drawer's one Failure, and the set is cleared.
 */
#include "ImageSetMakerDraw.h"

#include "XMLCompiler.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Other/CLayerResampleWork.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageResampler.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace imagesetmaker
{

namespace
{

using zun::CXMLNode;

// Three sizes are in play: design units, raster pixels (2 per unit) and canvas pixels (4 per
// raster pixel on each axis, so 8 per unit). An image 14 units wide is 28 raster pixels and 112
// canvas pixels wide.
constexpr double kScale = 2.0;
constexpr int kSuper = 4;
constexpr double kUnitPx = kScale * kSuper; // supersampled pixels per design unit
// Bounds the coordinates and lengths of shapes, in units. The sides of images are bounded by
// DrawLimits instead.
constexpr int kMaxUnits = 1024;
constexpr double kPi = 3.14159265358979323846;

// The text of an error chain, which it takes over.
std::string errorText(zun::CError* e)
{
    zun::CString text;
    zun::takeErrorText(e, text, false);
    return zun::CUTF8Buffer(text).c_str();
}

std::string q(const char* name)
{
    std::string out = "\"";
    out += name;
    out += '"';
    return out;
}

// Where and why a description was refused. The line is that of the XML element or attribute;
// drawImageSet adds the file's name in front.
struct Failure
{
    int line = 0;
    std::string message;
};

struct Pt
{
    double x, y;
};
using Polygon = std::vector<Pt>;

// The attributes of one element: each read at most once and checked; anything
// left unread is refused, so a misspelt attribute cannot pass unseen.
class Attrs
{
public:
    // Keeps references, so the node and the failure must outlive this object. The Drawer passes
    // its own m_failure, which is how an attribute's error reaches drawImageSet.
    Attrs(const CXMLNode& node, Failure& failure)
        : m_node(node)
        , m_failure(failure)
    {
    }

    bool has(const char* name) const { return find(name) != nullptr; }
    // Marks a name as read without looking at it. drawShapeOnce needs this for "repeat" and
    // "step", which drawShape has already read through a separate Attrs; without it done() would
    // refuse them.
    void skip(const char* name) { m_read.insert(name); }

    // Both bounds are inclusive. A missing optional attribute yields the fallback, which is not
    // checked against the bounds. Since fail() returns false, "!required || fail(...)" records the
    // error and gives the result in one expression.
    bool number(const char* name, double& out, double lo, double hi, bool required, double fallback = 0.0)
    {
        const CXMLNode::Attribute* a = take(name);
        if (!a)
        {
            out = fallback;
            return !required || fail(m_node.line, "<" + m_node.tag + "> needs \"" + name + "\"");
        }
        const char* text = a->value.c_str();
        char* end = nullptr;
        // strtod sets errno on a range error but does not reset it on success, so a stale value
        // from an earlier call would otherwise refuse a good number. "1e999" is refused this way,
        // and "12px" because the text is not used up.
        errno = 0;
        out = std::strtod(text, &end);
        if (a->value.empty() || *end != 0 || errno != 0 || !std::isfinite(out))
            return fail(a->line, q(name) + " is not a number: \"" + a->value + "\"");
        if (out < lo || out > hi)
            return fail(a->line, q(name) + " = " + a->value + " lies outside " + fmt(lo) + " to " + fmt(hi));
        return true;
    }

    // Reads through number(), so "3.0" and "1e2" pass as whole numbers while "3.5" is refused. The
    // bounds are ints and are checked before the conversion, so the conversion cannot overflow.
    bool integer(const char* name, int& out, int lo, int hi, bool required, int fallback = 0)
    {
        double v;
        if (!number(name, v, lo, hi, required, fallback))
            return false;
        if (v != std::floor(v))
            return fail(lineOf(name), q(name) + " must be a whole number");
        out = int(v);
        return true;
    }

    // A missing optional attribute leaves the output untouched, so callers pass in a string that
    // is already empty and test for that.
    bool text(const char* name, std::string& out, bool required)
    {
        const CXMLNode::Attribute* a = take(name);
        if (!a)
            return !required || fail(m_node.line, "<" + m_node.tag + "> needs \"" + name + "\"");
        out = a->value;
        return true;
    }

    // Reads pairs such as "0,0 14,7 0,14" into points in design units. The comma must follow the
    // first number directly, and each coordinate must be finite and within kMaxUnits on either
    // side of zero. The old content of the output is dropped first.
    bool points(const char* name, Polygon& out, size_t minCount)
    {
        std::string s;
        if (!text(name, s, true))
            return false;
        out.clear();
        const char* p = s.c_str();
        while (true)
        {
            while (*p == ' ' || *p == '\n' || *p == '\t')
                ++p;
            if (!*p)
                break;
            char* end = nullptr;
            const double x = std::strtod(p, &end);
            if (end == p || *end != ',')
                return fail(lineOf(name), q(name) + " must be pairs \"x,y\" apart by spaces");
            p = end + 1;
            const double y = std::strtod(p, &end);
            if (end == p || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxUnits ||
                std::fabs(y) > kMaxUnits)
                return fail(lineOf(name), q(name) + " holds a bad point");
            p = end;
            out.push_back({x, y});
        }
        if (out.size() < minCount)
            return fail(lineOf(name), q(name) + " needs at least " + std::to_string(minCount) + " points");
        return true;
    }

    // Refuses attributes nobody read.
    bool done()
    {
        // Judges by what has been read so far, so it must come after every read of the element.
        // Callers put it last in their "||" chain, which also means a bad value is reported before
        // an unknown attribute.
        for (const CXMLNode::Attribute& a : m_node.attributes)
            if (!m_read.count(a.name))
                return fail(a.line, "<" + m_node.tag + "> has no attribute \"" + a.name + "\"");
        if (!m_node.name.empty())
            return fail(m_node.line, "<" + m_node.tag + "> takes no \"_name\"");
        if (m_node.isData)
            return fail(m_node.line, "<" + m_node.tag + "> takes no \"_data\"");
        return true;
    }

    // Returns false so that callers can write "return fail(...)". A later call overwrites an
    // earlier message, so callers must stop at the first false to keep the one that matters.
    bool fail(int line, std::string message)
    {
        m_failure = {line, std::move(message)};
        return false;
    }

private:
    static std::string fmt(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
    const CXMLNode::Attribute* find(const char* name) const
    {
        for (const CXMLNode::Attribute& a : m_node.attributes)
            if (a.name == name)
                return &a;
        return nullptr;
    }
    // Records the name even when the attribute is missing. That does no harm, as done() looks at
    // the attributes that are present.
    const CXMLNode::Attribute* take(const char* name)
    {
        m_read.insert(name);
        return find(name);
    }
    // The attribute's own line where it is present, else the element's, so a message about an
    // element spread over several lines points at the right one.
    int lineOf(const char* name) const
    {
        const CXMLNode::Attribute* a = find(name);
        return a ? a->line : m_node.line;
    }

    const CXMLNode& m_node;
    Failure& m_failure;
    std::set<std::string> m_read;
};

/// \name Geometry
/// Shapes become polygons in design units, then move by the frame's rotation and
/// are scaled to the supersampled raster. Circles have a multiple of 72 vertices
/// so that a turn by a multiple of 5 degrees maps their vertices onto each other.

int circleSegments(double radius)
{
    // A radius under 5 units (40 canvas pixels) gets a vertex every 2.5 degrees, a larger one
    // every 1.25. Both counts must also divide by 4, because roundRect gives each corner a quarter
    // of them.
    return radius * kUnitPx < 40.0 ? 144 : 288;
}

// Angle 0 points right and angles grow counter-clockwise on the screen, since y runs down and the
// sine is subtracted: around (7, 7) with radius 5, 90 degrees is (7, 2), the top. Transform turns
// the other way, clockwise.
Pt onCircle(double cx, double cy, double r, double degrees)
{
    const double a = degrees * kPi / 180.0;
    return {cx + r * std::cos(a), cy - r * std::sin(a)};
}

// The first vertex is not repeated at the end, because fillPolygons joins the last vertex to the
// first itself.
Polygon circle(double cx, double cy, double r)
{
    const int n = circleSegments(r);
    Polygon p;
    p.reserve(size_t(n));
    for (int k = 0; k < n; ++k)
        p.push_back(onCircle(cx, cy, r, 360.0 * k / n));
    return p;
}

// The radius is cut to half the shorter side, so 10 by 4 units with radius 5 gets 2 and becomes a
// capsule. The corners follow in counter-clockwise order from the top right, each a quarter turn
// with both ends included; the straight sides come from joining one corner's last point to the
// next one's first.
Polygon roundRect(double x, double y, double w, double h, double r)
{
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    if (r <= 0.0)
        return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const int quarter = circleSegments(r) / 4;
    Polygon p;
    const Pt centres[4] = {{x + w - r, y + r}, {x + r, y + r}, {x + r, y + h - r}, {x + w - r, y + h - r}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k <= quarter; ++k)
            p.push_back(onCircle(centres[c].x, centres[c].y, r, 90.0 * c + 90.0 * k / quarter));
    return p;
}

// Goes along the outer arc and back along the inner one at r - w, which closes the band. The steps
// are the arc's share of a full circle, at least 2: 90 degrees at radius 7 gives 72 steps and 146
// vertices. With w equal to r the inner points all fall on the centre and the band is a sector.
Polygon arcBand(double cx, double cy, double r, double w, double from, double to)
{
    const int n = std::max(2, int(std::ceil(std::fabs(to - from) / 360.0 * circleSegments(r))));
    Polygon p;
    for (int k = 0; k <= n; ++k)
        p.push_back(onCircle(cx, cy, r, from + (to - from) * k / n));
    for (int k = n; k >= 0; --k)
        p.push_back(onCircle(cx, cy, r - w, from + (to - from) * k / n));
    return p;
}

// Maps design units to canvas pixels with a turn about (cx, cy). The default one does not turn but
// still scales: (1, 1) becomes (8, 8). cosA and sinA are worked out once from the angle, so a
// changed angle needs a new Transform.
struct Transform
{
    Transform() = default;
    Transform(double x, double y, double degrees)
        : cx(x)
        , cy(y)
        , angle(degrees)
        , cosA(std::cos(degrees * kPi / 180.0))
        , sinA(std::sin(degrees * kPi / 180.0))
    {
    }

    double cx = 0.0, cy = 0.0, angle = 0.0, cosA = 1.0, sinA = 0.0;
    double sweep = 0.0; // the sequence frame's angle, also in layers that do not turn

    // Clockwise on the screen (y down) by the angle; then to supersampled pixels.
    Pt apply(Pt p) const
    {
        // At 90 degrees a point one unit right of the centre lands one unit below it, which is
        // clockwise with y down.
        const double dx = p.x - cx, dy = p.y - cy;
        return {(cx + dx * cosA - dy * sinA) * kUnitPx, (cy + dx * sinA + dy * cosA) * kUnitPx};
    }
};

/// \name The supersampled canvas
/// A linear bitmap whose red byte is the value times alpha and whose green byte
/// is alpha: blending towards (value, 255) with a weight is then exactly "value
/// over what is there", which is what the bitmap's fills and strokes do.

struct Paint
{
    // What a fill puts down. A flat paint uses v0; the gradients run from v0 to v1, with their
    // ends or centre and radius given in canvas pixels, so they must go through the same Transform
    // as the shape.
    int kind = 0; // 0 flat, 1 linear, 2 radial
    double v0 = 0.0, v1 = 0.0;
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0; // linear ends or radial centre (px)
    double radius = 1.0;
    int alpha = 255;

    // Points beyond the ends keep the end's value because t is held within 0 to 1. A linear paint
    // projects the point on the line from a to b: halfway between v0 = 200 and v1 = 100 gives 150.
    // Ends that coincide give v0 instead of a division by zero.
    int valueAt(double x, double y) const
    {
        double t = 0.0;
        if (kind == 1)
        {
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0;
        }
        else if (kind == 2)
            t = std::hypot(x - ax, y - ay) / radius;
        t = std::clamp(t, 0.0, 1.0);
        return int(std::lround(v0 + (v1 - v0) * t));
    }
};

// Turns alpha 0 to 255 into the bitmap's blending weight; 128 gives 16384. 255 maps to kOpaque
// itself and not to 255 x 128 = 32640, so that fillPolygons can overwrite pixels instead of
// blending them.
int32_t weightOf(int alpha)
{
    return alpha >= 255 ? zun::CLinearBitmap::kOpaque : alpha * 128;
}

// Even-odd fill of the polygons, pixel centres inside.
void fillPolygons(zun::CLinearBitmap& canvas, const std::vector<Polygon>& polygons, const Paint& paint)
{
    // Polygons and paint are in canvas pixels here. A weight below the bitmap's least opacity
    // returns before any row is visited.
    const int32_t o = weightOf(paint.alpha);
    if (o < zun::CLinearBitmap::kMinOpacity)
        return;
    double top = 1e300, bottom = -1e300;
    for (const Polygon& p : polygons)
        for (const Pt& q : p)
        {
            top = std::min(top, q.y);
            bottom = std::max(bottom, q.y);
        }
    const int32_t w = int32_t(canvas.width()), h = int32_t(canvas.height());
    const int32_t y0 = std::max(0, int32_t(std::floor(top))),
                  y1 = std::min(h - 1, int32_t(std::ceil(bottom)));
    std::vector<double> xs;
    for (int32_t y = y0; y <= y1; ++y)
    {
        // Each row is sampled along the line through its pixel centres.
        const double yc = y + 0.5;
        xs.clear();
        for (const Polygon& p : polygons)
            for (size_t i = 0, n = p.size(); i < n; ++i)
            {
                const Pt a = p[i], b = p[(i + 1) % n];
                // An edge counts when one end lies on or above the line and the other strictly
                // below. A vertex exactly on the line is thus not counted twice where two edges
                // pass through it, and a horizontal edge is not counted, which also keeps the
                // division from a zero height. Each closed polygon then gives an even number of
                // crossings.
                if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc))
                    xs.push_back(a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        std::sort(xs.begin(), xs.end());
        // The sorted crossings are taken in pairs, inside between the first and second, outside up
        // to the third. A ring crossed at 10, 14, 30 and 34 is filled from 10 to 14 and from 30 to
        // 34, which leaves its hole.
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
        {
            // Takes the pixels whose centres lie at or after the left crossing and before the
            // right one. Crossings 2.3 and 5.5 give pixels 2 to 4: the centre 5.5 belongs to the
            // next span, so shapes sharing an edge neither overlap nor leave a gap.
            const int32_t x1 = std::max(0, int32_t(std::ceil(xs[i] - 0.5)));
            const int32_t x2 = std::min(w, int32_t(std::ceil(xs[i + 1] - 0.5))) - 1;
            if (x2 < x1)
                continue;
            if (paint.kind == 0)
            {
                canvas.drawHLine(x1, x2, y, uint32_t(std::clamp(int(std::lround(paint.v0)), 0, 255)), 255, 0,
                                 o);
                continue;
            }
            uint32_t* row = canvas.row(y);
            for (int32_t x = x1; x <= x2; ++x)
            {
                // The gradient is sampled at the pixel's centre, in the same canvas pixels as the
                // paint's ends.
                const uint32_t v = uint32_t(std::clamp(paint.valueAt(x + 0.5, yc), 0, 255));
                row[x] = o >= zun::CLinearBitmap::kOpaque
                             ? zun::packPixel(v, 255, 0, 255)
                             : zun::blendPixel(row[x], zun::packPixel(v, 255, 0, 255), o);
            }
        }
    }
}

// Expects points already moved to canvas pixels, and the width in canvas pixels too. The colour
// follows the canvas's convention, the value in red and 255 in green, so that coverage builds up
// in green.
void strokePolyline(zun::CLinearBitmap& canvas, const Polygon& points, double widthPx, int value, int alpha)
{
    std::vector<double> xy;
    // The brush centres its disc on a point's pixel centre.
    for (const Pt& p : points)
    {
        xy.push_back(p.x - 0.5);
        xy.push_back(p.y - 0.5);
    }
    zun::CColor colour;
    colour.setLinear(value, 255, 0);
    zun::CCurveDraw record;
    // The record gets plain pointers to xy and colour, so both must stay alive and unchanged until
    // run() has returned.
    record.points = xy.data();
    record.count = int32_t(points.size());
    record.colour = &colour;
    record.colourIndex = 255;
    record.opacity = alpha / 255.0;
    record.brush = &zun::CBrushCache::getBrush(widthPx);
    record.choose(false, false, false);
    record.run(canvas, 0, 0, {0, 0, int32_t(canvas.width()), int32_t(canvas.height())});
}

// Three box passes per axis approximate a Gaussian of that deviation; outside
// the canvas is transparent.
int blurRadius(double sigmaPx)
{
    // Picks the half width of the box whose three passes have about the wanted deviation. One unit
    // of blur is 8 canvas pixels: sqrt(12 x 64 / 3 + 1) = 16.03, halved and rounded to 8, which
    // gives a box 17 pixels wide.
    return std::max(1, int(std::lround(std::sqrt(12.0 * sigmaPx * sigmaPx / 3.0 + 1.0) / 2.0)));
}

// Blurs all rows, then all columns, over the whole canvas. The first two bytes of a pixel are
// treated, the value times alpha and the alpha; because the value is already multiplied by alpha,
// transparent surroundings fade a shape out without darkening its colour.
void blurCanvas(zun::CLinearBitmap& canvas, double sigmaPx)
{
    const int radius = blurRadius(sigmaPx);
    const int w = int(canvas.width()), h = int(canvas.height());
    std::vector<int> line, out;
    // One line of n pixels, a row or a column as get and set decide. The three box passes swap
    // between line and out, and the canvas is written after the last, so no pass reads pixels that
    // are half done.
    const auto pass = [&](int n, auto get, auto set)
    {
        line.assign(size_t(n), 0);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < n; ++i)
                line[size_t(i)] = get(i, channel);
            for (int repeat = 0; repeat < 3; ++repeat)
            {
                out.assign(size_t(n), 0);
                // The window's sum for pixel 0, with places outside the line counted as 0. From
                // there it slides, so the cost for each pixel does not depend on the radius.
                long sum = 0;
                for (int i = -radius; i <= radius; ++i)
                    sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
                for (int i = 0; i < n; ++i)
                {
                    // Adding the radius, half of the box's width rounded down, rounds to the
                    // nearest: with radius 8 a sum of 100 gives 108 / 17 = 6.
                    out[size_t(i)] = int((sum + radius) / (2 * radius + 1));
                    // The sum must stand for the window around i + 1 when the loop goes on. At i =
                    // 0 with radius 8, pixel 9 enters and pixel -8, outside the line, leaves
                    // nothing to subtract.
                    const int add = i + radius + 1, drop = i - radius;
                    sum += (add < n ? line[size_t(add)] : 0) - (drop >= 0 ? line[size_t(drop)] : 0);
                }
                line.swap(out);
            }
            for (int i = 0; i < n; ++i)
                set(i, channel, line[size_t(i)]);
        }
    };
    const auto byteAt = [&](int x, int y, int c) -> uint8_t&
    {
        return canvas.pixels()[size_t(y) * canvas.stride() + size_t(x) * 4 + size_t(c)];
    };
    for (int y = 0; y < h; ++y)
        pass(
            w, [&](int i, int c) { return int(byteAt(i, y, c)); },
            [&](int i, int c, int v) { byteAt(i, y, c) = uint8_t(std::clamp(v, 0, 255)); });
    for (int x = 0; x < w; ++x)
        pass(
            h, [&](int i, int c) { return int(byteAt(x, i, c)); },
            [&](int i, int c, int v) { byteAt(x, i, c) = uint8_t(std::clamp(v, 0, 255)); });
}

/// \name The 2.0 raster
/// Premultiplied red, green, blue and alpha per pixel; kind-2 layers use red.

struct Raster
{
    // The layer at its stored resolution. Kept in doubles so that several late shapes can be laid
    // over each other without rounding at each step.
    int width = 0, height = 0;
    std::vector<double> rgba; // premultiplied, 0..255, rounded once at the end

    // Does not check its arguments; over() does before it calls this.
    double* at(int x, int y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }

    // Straight colour over what is there.
    void over(int x, int y, double r, double g, double b, double a)
    {
        // Pixels outside the raster are dropped, so glyphs may run over the picture's edge. The
        // colour is 0 to 255 but a is 0 to 1: 200 at 0.5 over an opaque 100 gives 150, still
        // opaque.
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0.0)
            return;
        double* p = at(x, y);
        const double k = 1.0 - a;
        p[0] = r * a + p[0] * k;
        p[1] = g * a + p[1] * k;
        p[2] = b * a + p[2] * k;
        p[3] = 255.0 * a + p[3] * k;
    }
};

// The canvas pixels drawn so far (exclusive ends); outside it the canvas is
// still transparent.
struct Box
{
    // A box with all zeros counts as empty; drawLayer resets m_drawn to this for each layer.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(double ax, double ay, double bx, double by, int w, int h)
    {
        const int nx0 = std::clamp(int(std::floor(ax)) - 1, 0, w),
                  ny0 = std::clamp(int(std::floor(ay)) - 1, 0, h);
        const int nx1 = std::clamp(int(std::ceil(bx)) + 1, 0, w),
                  ny1 = std::clamp(int(std::ceil(by)) + 1, 0, h);
        if (nx1 <= nx0 || ny1 <= ny0)
            return;
        // An empty box is replaced, not merged, because its zeros would pull the result out to the
        // canvas's top left corner.
        if (empty())
            *this = {nx0, ny0, nx1, ny1};
        else
            *this = {std::min(x0, nx0), std::min(y0, ny0), std::max(x1, nx1), std::max(y1, ny1)};
    }
};

// The canvas reduced to the 2.0 raster: Lanczos, then each pixel held within the
// values of the 16 canvas pixels it covers. Only the drawn box and the kernel's
// reach around it are resampled: the rest stays transparent.
void reduce(const zun::CLinearBitmap& canvas, int width, int height, const Box& drawn,
            std::vector<uint8_t>& out)
{
    // The result has two bytes per raster pixel, the value times alpha and the alpha, and starts
    // out transparent. Pixels outside the resampled part keep that.
    out.assign(size_t(width) * size_t(height) * 2, 0);
    if (drawn.empty())
        return;
    const int cw = int(canvas.width()), ch = int(canvas.height());
    // Output pixels whose kernel reaches the box (three output pixels at step 4).
    const int reach = 3;
    // A box from 40 to 72 in x covers raster pixels 10 to 17; with the reach, pixels 7 to 20 are
    // computed. The upper ends are exclusive and rounded up, so a partly covered pixel is
    // included.
    const int ox0 = std::max(0, drawn.x0 / kSuper - reach), oy0 = std::max(0, drawn.y0 / kSuper - reach);
    const int ox1 = std::min(width, (drawn.x1 + kSuper - 1) / kSuper + reach);
    const int oy1 = std::min(height, (drawn.y1 + kSuper - 1) / kSuper + reach);
    // The source crop, wide enough that every tap of those pixels lies inside it
    // or beyond the canvas (where both replicate the same transparent edge).
    const int margin = reach * kSuper + kSuper;
    // With a margin of 16, raster pixels 7 to 20 need canvas columns 12 to 99. Everything below is
    // indexed relative to this crop.
    const int sx0 = std::max(0, ox0 * kSuper - margin), sy0 = std::max(0, oy0 * kSuper - margin);
    const int sx1 = std::min(cw, ox1 * kSuper + margin), sy1 = std::min(ch, oy1 * kSuper + margin);
    const int sw = sx1 - sx0, sh = sy1 - sy0, ow = ox1 - ox0, oh = oy1 - oy0;
    std::vector<uint8_t> source(size_t(sw) * size_t(sh) * 2);
    for (int y = 0; y < sh; ++y)
    {
        const uint8_t* row = canvas.pixels() + size_t(y + sy0) * canvas.stride() + size_t(sx0) * 4;
        for (int x = 0; x < sw; ++x)
        {
            // Packs the two used bytes of each four-byte canvas pixel together, since the
            // resampler is asked for two channels.
            source[(size_t(y) * size_t(sw) + size_t(x)) * 2] = row[x * 4];
            source[(size_t(y) * size_t(sw) + size_t(x)) * 2 + 1] = row[x * 4 + 1];
        }
    }
    std::vector<uint8_t> part(size_t(ow) * size_t(oh) * 2, 0);
    zun::CLayerResampleWork work;
    zun::CImageResampler resampler(work);
    zun::CResampleParams params;
    params.xStep = params.yStep = kSuper;
    // The start is measured inside the crop: 7 x 4 - 12 = 16 in the example above.
    params.xStart = ox0 * kSuper - sx0; // a positive step adds the half-block itself
    params.yStart = oy0 * kSuper - sy0;
    resampler.resample(source.data(), sw, sh, part.data(), ow, oh, 2, &params);
    work.freeArrays();
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 2; ++c)
            {
                // Lanczos has negative lobes and overshoots beside hard edges, which would show as
                // halos. Holding the result between the least and greatest of the block's 16
                // pixels removes that, and a block that is 200 throughout comes out as exactly
                // 200. Value and alpha are held separately, so the later division by alpha has to
                // be capped.
                int lo = 255, hi = 0;
                for (int dy = 0; dy < kSuper; ++dy)
                {
                    const uint8_t* s = source.data() +
                                       (size_t((y + oy0) * kSuper + dy - sy0) * size_t(sw) +
                                        size_t((x + ox0) * kSuper - sx0)) *
                                           2 +
                                       size_t(c);
                    for (int dx = 0; dx < kSuper; ++dx)
                    {
                        lo = std::min(lo, int(s[2 * dx]));
                        hi = std::max(hi, int(s[2 * dx]));
                    }
                }
                const uint8_t v = part[(size_t(y) * size_t(ow) + size_t(x)) * 2 + size_t(c)];
                out[(size_t(y + oy0) * size_t(width) + size_t(x + ox0)) * 2 + size_t(c)] =
                    uint8_t(std::clamp(int(v), lo, hi));
            }
}

/// \name The description

struct LayerSpec
{
    // Points into the parsed document, which must outlive the spec; drawLayer reads the shapes
    // from its children.
    const CXMLNode* node = nullptr;
    // The kind is also the number of bytes per stored pixel: 2 for value and alpha, 4 for blue,
    // green, red and alpha.
    int colour = 0, kind = 2, align = 0;
    // Where the image's anchor lies inside it, in design units from its top
    // left, negated: "-7" centres a 14-unit image on the position it is drawn at.
    int offsetX = 0, offsetY = 0;
    // Multiplies the values as tint / 255, so the default white changes nothing. For fills it
    // applies to layers of kind 4; noise and text use it in both kinds.
    double tint[3] = {255, 255, 255};
    // When false, a sequence draws the layer unturned in every frame, though its sweeping arcs
    // still follow the frame's angle.
    bool rotate = true;
};

struct ImageSpec
{
    // The line is kept for store(), which reports an index drawn twice.
    int index = 0;
    int line = 0;
    int width = 0, height = 0; // units
};

// Draws one description into the caller's set. Images go into the set as soon as each is finished,
// so after a failure it holds a part of them until drawImageSet clears it. Ranges are collected
// aside and reach the set at the end of run().
class Drawer
{
public:
    Drawer(std::string_view fileName, const std::string& fontDir, zun::CImageSet& set,
           const DrawLimits& limits)
        : m_fileName(fileName)
        , m_fontDir(fontDir)
        , m_set(set)
        , m_limits(limits)
    {
    }

    bool run(const CXMLNode& top);
    const Failure& failure() const { return m_failure; }

private:
    // Writes the same m_failure that each Attrs writes, so failure() gives the message no matter
    // which of them refused.
    bool fail(int line, std::string message)
    {
        m_failure = {line, std::move(message)};
        return false;
    }

    bool readRange(const CXMLNode& node);
    bool readImage(const CXMLNode& node);
    bool readSequence(const CXMLNode& node);
    bool readFrame(const CXMLNode& node);
    bool readLayer(const CXMLNode& node, LayerSpec& spec);
    bool drawLayer(const LayerSpec& spec, const ImageSpec& image, const Transform& transform,
                   std::unique_ptr<zun::CImageLayer>& out);
    bool drawShape(const CXMLNode& shape, const Transform& transform, zun::CLinearBitmap& canvas,
                   std::vector<const CXMLNode*>& late);
    bool drawShapeOnce(const CXMLNode& shape, const Transform& transform, zun::CLinearBitmap& canvas,
                       std::vector<const CXMLNode*>& late);
    bool drawLate(const CXMLNode& shape, const LayerSpec& spec, Raster& raster);
    bool store(const ImageSpec& image, std::vector<std::unique_ptr<zun::CImageLayer>>& layers);
    bool shapeValue(Attrs& a, Paint& paint);
    const zun::CFont* font(const std::string& name, int line);

    std::string m_fileName;
    std::string m_fontDir;
    zun::CImageSet& m_set;
    DrawLimits m_limits;
    Box m_drawn; // of the layer being drawn
    Failure m_failure;
    std::map<std::string, std::pair<int, std::pair<uint32_t, uint32_t>>> m_ranges; // name: line, range
    // Each font is loaded once for the whole description. font() returns plain pointers to these
    // objects, which stay valid as long as the Drawer.
    std::map<std::string, std::unique_ptr<zun::CFont>> m_fonts;
};

bool Drawer::run(const CXMLNode& top)
{
    if (top.tag != "imageset")
        return fail(top.line, "the top element must be <imageset>, not <" + top.tag + ">");
    Attrs a(top, m_failure);
    // No attribute has been read at this point, so this refuses every attribute on the top
    // element.
    if (!a.done())
        return false;
    for (const CXMLNode& child : top.children)
    {
        bool ok;
        if (child.tag == "range")
            ok = readRange(child);
        else if (child.tag == "image")
            ok = readImage(child);
        else if (child.tag == "sequence")
            ok = readSequence(child);
        else if (child.tag == "frame")
            ok = readFrame(child);
        else
            return fail(child.line, "unknown element <" + child.tag + "> in <imageset>");
        if (!ok)
            return false;
    }
    // Runs after all elements, so a range may stand before the images it names. Each index from
    // first to last must have an image; a gap is reported at the line that declared the range.
    for (const auto& [name, entry] : m_ranges)
        for (uint32_t i = entry.second.first; i <= entry.second.second; ++i)
            if (!m_set.image(int(i)))
                return fail(entry.first, "range \"" + name + "\" names image " + std::to_string(i) +
                                             ", which the description does not draw");
    // A separate loop, so that no range is set unless all of them passed the check.
    for (const auto& [name, entry] : m_ranges)
        m_set.setRange(zun::CString(name.c_str()), {entry.second.first, entry.second.second});
    return true;
}

bool Drawer::readRange(const CXMLNode& node)
{
    Attrs a(node, m_failure);
    std::string name;
    int first, last;
    // The chain runs from left to right, so first is already read when it serves as the lower
    // bound of last. Equal values make a range of one image.
    if (!a.text("name", name, true) || !a.integer("first", first, 0, zun::CImageSet::kMaxImageIndex, true) ||
        !a.integer("last", last, first, zun::CImageSet::kMaxImageIndex, true) || !a.done())
        return false;
    if (m_ranges.count(name))
        return fail(node.line, "range \"" + name + "\" is declared twice");
    m_ranges[name] = {node.line, {uint32_t(first), uint32_t(last)}};
    return true;
}

// Reads the layer's own attributes; its shapes are checked when they are drawn. A sequence can
// therefore read a layer once and draw it for many frames.
bool Drawer::readLayer(const CXMLNode& node, LayerSpec& spec)
{
    if (node.tag != "layer")
        return fail(node.line, "unknown element <" + node.tag + ">; expected <layer>");
    Attrs a(node, m_failure);
    std::string tint;
    int rotate;
    spec.node = &node;
    // Slots above 4 serve views whose lower slots name fixed colours (the curve editor).
    if (!a.integer("colour", spec.colour, 0, 7, false, 0) || !a.integer("kind", spec.kind, 2, 4, false, 2) ||
        !a.integer("align", spec.align, 0, 15, false, 0) || !a.text("tint", tint, false) ||
        !a.integer("offset-x", spec.offsetX, -4096, 4096, false, 0) ||
        !a.integer("offset-y", spec.offsetY, -4096, 4096, false, 0) ||
        !a.integer("rotate", rotate, 0, 1, false, 1) || !a.done())
        return false;
    // The bounds above let 3 through, so it is refused here.
    if (spec.kind == 3)
        return fail(node.line, "a layer's kind is 2 or 4");
    spec.rotate = rotate != 0;
    if (!tint.empty())
    {
        int r, g, b;
        char end;
        // The extra %c catches trailing text: "10,20,30" converts three items, "10,20,30x" four.
        // Testing the count first also makes sure that r, g and b have been set before they are
        // compared.
        if (std::sscanf(tint.c_str(), "%d,%d,%d%c", &r, &g, &b, &end) != 3 || r < 0 || g < 0 || b < 0 ||
            r > 255 || g > 255 || b > 255)
            return fail(node.line, "\"tint\" must be \"r,g,b\" with each 0 to 255");
        spec.tint[0] = r;
        spec.tint[1] = g;
        spec.tint[2] = b;
    }
    return true;
}

// Draws all layers before store() sees them, so a refused layer puts no half-made image into the
// set. The shapes are centred on the image's middle with no turn, though "repeat" may still turn
// them about it.
bool Drawer::readImage(const CXMLNode& node)
{
    Attrs a(node, m_failure);
    ImageSpec image;
    image.line = node.line;
    if (!a.integer("index", image.index, 0, zun::CImageSet::kMaxImageIndex, true) ||
        !a.integer("width", image.width, 1, m_limits.maxSide, true) ||
        !a.integer("height", image.height, 1, m_limits.maxSide, true) || !a.done())
        return false;
    if (node.children.empty() || node.children.size() > 2)
        return fail(node.line, "an image has one or two layers");
    std::vector<std::unique_ptr<zun::CImageLayer>> layers;
    for (const CXMLNode& child : node.children)
    {
        LayerSpec spec;
        std::unique_ptr<zun::CImageLayer> layer;
        if (!readLayer(child, spec) ||
            !drawLayer(spec, image, Transform(image.width / 2.0, image.height / 2.0, 0.0), layer))
            return false;
        layers.push_back(std::move(layer));
    }
    return store(image, layers);
}

// Draws the same layers once per frame while the angle goes from "from" to "to". Images get
// consecutive indices starting at "first", and the optional range covers exactly these.
bool Drawer::readSequence(const CXMLNode& node)
{
    Attrs a(node, m_failure);
    int first, count, width, height;
    double from, to;
    std::string range;
    if (!a.integer("first", first, 0, zun::CImageSet::kMaxImageIndex, true) ||
        !a.integer("count", count, 1, m_limits.maxFrames, true) ||
        !a.integer("width", width, 1, m_limits.maxSide, true) ||
        !a.integer("height", height, 1, m_limits.maxSide, true) ||
        !a.number("from", from, -3600, 3600, true) || !a.number("to", to, -3600, 3600, true) ||
        !a.text("range", range, false) || !a.done())
        return false;
    if (node.children.empty() || node.children.size() > 2)
        return fail(node.line, "a sequence's frames have one or two layers");
    std::vector<LayerSpec> specs(node.children.size());
    for (size_t i = 0; i < specs.size(); ++i)
        if (!readLayer(node.children[i], specs[i]))
            return false;
    for (int f = 0; f < count; ++f)
    {
        // Both ends are included: from -150 to 150 in 61 frames steps by 5 degrees, and the last
        // frame stands at 150. A single frame uses "from", as the division would be by zero.
        const double angle = count > 1 ? from + (to - from) * f / (count - 1) : from;
        ImageSpec image{first + f, node.line, width, height};
        std::vector<std::unique_ptr<zun::CImageLayer>> layers;
        for (const LayerSpec& spec : specs)
        {
            Transform t(width / 2.0, height / 2.0, spec.rotate ? angle : 0.0);
            // Set apart from the turn, so that a layer with rotate="0" can still hold an arc that
            // grows with the frame.
            t.sweep = angle;
            std::unique_ptr<zun::CImageLayer> layer;
            if (!drawLayer(spec, image, t, layer))
                return false;
            layers.push_back(std::move(layer));
        }
        if (!store(image, layers))
            return false;
    }
    if (!range.empty())
    {
        if (m_ranges.count(range))
            return fail(node.line, "range \"" + range + "\" is declared twice");
        // The end is inclusive: first 10 and count 61 give 10 to 70.
        m_ranges[range] = {node.line, {uint32_t(first), uint32_t(first + count - 1)}};
    }
    return true;
}

// Hands the finished layers over to a new image in the set. The test for a used index comes first,
// so on a refusal the layers still belong to the caller's unique_ptrs and are freed there.
bool Drawer::store(const ImageSpec& image, std::vector<std::unique_ptr<zun::CImageLayer>>& layers)
{
    if (m_set.image(image.index))
        return fail(image.line, "image " + std::to_string(image.index) + " is drawn twice");
    auto* result = new zun::CImage;
    for (auto& layer : layers)
        result->addLayer(layer.release());
    m_set.setImage(image.index, result);
    return true;
}

// Reads the two attributes that flat shapes share, both 255 when missing. Setting v0 and v1 alike
// keeps the paint flat. The gradient shapes read their own values and do not call this.
bool Drawer::shapeValue(Attrs& a, Paint& paint)
{
    int value, alpha;
    if (!a.integer("value", value, 0, 255, false, 255) || !a.integer("alpha", alpha, 0, 255, false, 255))
        return false;
    paint.v0 = paint.v1 = value;
    paint.alpha = alpha;
    return true;
}

// "repeat" draws a shape that many times, each turned clockwise by "step" degrees
// (360 / repeat by default) about the image's centre.
bool Drawer::drawShape(const CXMLNode& s, const Transform& t, zun::CLinearBitmap& canvas,
                       std::vector<const CXMLNode*>& late)
{
    int repeat = 1;
    double step = 0.0;
    {
        // Looks at the two repeat attributes alone and leaves out done(), since the shape's other
        // attributes are still unread; drawShapeOnce checks the whole element. The step's fallback
        // uses the repeat read just before: 12 copies stand 30 degrees apart.
        Attrs a(s, m_failure);
        if (!a.integer("repeat", repeat, 1, m_limits.maxRepeat, false, 1) ||
            !a.number("step", step, -360, 360, false, 360.0 / repeat))
            return false;
    }
    // These elements do not use the transform, so each copy would do the same thing in the same
    // place.
    if (repeat > 1 &&
        (s.tag == "blur" || s.tag == "noise" || s.tag == "text" || s.tag == "satval" || s.tag == "huestrip"))
        return fail(s.line, "<" + s.tag + "> cannot repeat");
    for (int k = 0; k < repeat; ++k)
    {
        // The copy's turn is added to the frame's. The constructor leaves sweep at 0, so it has to
        // be carried over by hand.
        Transform turned(t.cx, t.cy, t.angle + k * step);
        turned.sweep = t.sweep;
        if (!drawShapeOnce(s, turned, canvas, late))
            return false;
    }
    return true;
}

// Reads and checks one shape, then fills it. Most shapes set paint and polygons and meet at the
// fill at the end; polyline and blur work on the canvas and return early, and the late shapes are
// put aside. Order matters for what is on the canvas: later shapes cover earlier ones, and a blur
// softens what was drawn before it.
bool Drawer::drawShapeOnce(const CXMLNode& s, const Transform& t, zun::CLinearBitmap& canvas,
                           std::vector<const CXMLNode*>& late)
{
    Attrs a(s, m_failure);
    a.skip("repeat");
    a.skip("step");
    Paint paint;
    std::vector<Polygon> polygons;
    // Takes a polygon in design units and keeps it in canvas pixels. All polygons gathered for one
    // shape are filled together, so a second one inside the first cuts a hole.
    const auto move = [&](Polygon p)
    {
        for (Pt& q : p)
            q = t.apply(q);
        polygons.push_back(std::move(p));
    };
    const double U = kMaxUnits;
    double x, y, w, h, r, cx, cy, from, to;
    if (s.tag == "rect" || s.tag == "roundrect")
    {
        // A "rect" goes through roundRect with radius 0. Its "r" is not read, so giving one is
        // refused by done().
        r = 0.0;
        if (!a.number("x", x, -U, U, true) || !a.number("y", y, -U, U, true) ||
            !a.number("w", w, 0, U, true) || !a.number("h", h, 0, U, true) ||
            (s.tag == "roundrect" && !a.number("r", r, 0, U, true)) || !shapeValue(a, paint) || !a.done())
            return false;
        move(roundRect(x, y, w, h, r));
    }
    else if (s.tag == "disc" || s.tag == "ring" || s.tag == "arc")
    {
        if (!a.number("cx", cx, -U, U, true) || !a.number("cy", cy, -U, U, true) ||
            !a.number("r", r, 0, U, true))
            return false;
        // The bound is the radius just read, so the inner radius r - w cannot be negative.
        if (s.tag != "disc" && !a.number("w", w, 0, r, true))
            return false;
        int sweep = 0;
        if (s.tag == "arc" &&
            (!a.number("from", from, -720, 720, true) || !a.number("to", to, -720, 720, true) ||
             !a.integer("sweep", sweep, 0, 1, false, 0)))
            return false;
        // A sweeping arc grows clockwise from its end by the sequence frame's angle.
        if (sweep)
            to -= t.sweep;
        if (!shapeValue(a, paint) || !a.done())
            return false;
        if (s.tag == "arc")
            move(arcBand(cx, cy, r, w, from, to));
        else
        {
            move(circle(cx, cy, r));
            // The smaller circle becomes the hole by the even-odd rule. At w = r there is no hole,
            // and the ring is a plain disc.
            if (s.tag == "ring" && w < r)
                move(circle(cx, cy, r - w));
        }
    }
    else if (s.tag == "polygon")
    {
        Polygon p;
        if (!a.points("points", p, 3) || !shapeValue(a, paint) || !a.done())
            return false;
        move(std::move(p));
    }
    else if (s.tag == "polyline")
    {
        Polygon p;
        if (!a.points("points", p, 2) || !a.number("width", w, 0.5, 2.0, true) || !shapeValue(a, paint) ||
            !a.done())
            return false;
        // Polylines are stroked with a brush, not filled, so they skip move() and the fill below.
        // The width of 0.5 to 2 units becomes 4 to 16 canvas pixels.
        for (Pt& q : p)
            q = t.apply(q);
        strokePolyline(canvas, p, w * kUnitPx, int(paint.v0), paint.alpha);
        for (const Pt& q : p)
            m_drawn.add(q.x - w * kUnitPx, q.y - w * kUnitPx, q.x + w * kUnitPx, q.y + w * kUnitPx,
                        int(canvas.width()), int(canvas.height()));
        return true;
    }
    else if (s.tag == "linear")
    {
        int v0, v1, vertical, alpha;
        if (!a.number("x", x, -U, U, true) || !a.number("y", y, -U, U, true) ||
            !a.number("w", w, 0, U, true) || !a.number("h", h, 0, U, true) ||
            !a.integer("v0", v0, 0, 255, true) || !a.integer("v1", v1, 0, 255, true) ||
            !a.integer("vertical", vertical, 0, 1, false, 1) ||
            !a.integer("alpha", alpha, 0, 255, false, 255) || !a.done())
            return false;
        paint = {1, double(v0), double(v1), 0, 0, 0, 0, 1.0, alpha};
        // The ends go through the same transform as the rectangle, so the gradient turns with it.
        // It runs from top to bottom by default, and from left to right with vertical="0".
        const Pt p0 = t.apply({x, y}), p1 = t.apply(vertical ? Pt{x, y + h} : Pt{x + w, y});
        paint.ax = p0.x;
        paint.ay = p0.y;
        paint.bx = p1.x;
        paint.by = p1.y;
        move(roundRect(x, y, w, h, 0));
    }
    else if (s.tag == "radial")
    {
        int v0, v1, alpha;
        if (!a.number("cx", cx, -U, U, true) || !a.number("cy", cy, -U, U, true) ||
            !a.number("r", r, 0.1, U, true) || !a.integer("v0", v0, 0, 255, true) ||
            !a.integer("v1", v1, 0, 255, true) || !a.integer("alpha", alpha, 0, 255, false, 255) || !a.done())
            return false;
        const Pt c = t.apply({cx, cy});
        // A turn does not change lengths, so the radius is just scaled to canvas pixels. The lower
        // bound of 0.1 on "r" keeps valueAt from dividing by zero.
        paint = {2, double(v0), double(v1), c.x, c.y, 0, 0, r * kUnitPx, alpha};
        move(circle(cx, cy, r));
    }
    else if (s.tag == "blur")
    {
        if (!a.number("radius", r, 0.1, 64, true) || !a.done())
            return false;
        blurCanvas(canvas, r * kUnitPx);
        // Each of the three passes carries ink one box radius further. For a blur of 1 unit that
        // is 3 x 8 + 1 = 25 canvas pixels on each side, so reduce() takes in the faded rim.
        const int spread = 3 * blurRadius(r * kUnitPx) + 1;
        if (!m_drawn.empty())
            m_drawn.add(m_drawn.x0 - spread, m_drawn.y0 - spread, m_drawn.x1 + spread, m_drawn.y1 + spread,
                        int(canvas.width()), int(canvas.height()));
        return true;
    }
    else if (s.tag == "noise" || s.tag == "text" || s.tag == "satval" || s.tag == "huestrip")
    {
        // Keeps a pointer into the parsed document. These shapes end up over all fills of the
        // layer, wherever they stand in the description.
        late.push_back(&s); // drawn on the 2.0 raster; checked there
        return true;
    }
    else
        return fail(s.line, "unknown element <" + s.tag + "> in <layer>");
    fillPolygons(canvas, polygons, paint);
    for (const Polygon& p : polygons)
        for (const Pt& q : p)
            m_drawn.add(q.x, q.y, q.x, q.y, int(canvas.width()), int(canvas.height()));
    return true;
}

// Returns null after recording the failure, so callers just return false. A font enters the cache
// after it has loaded, and later uses of its name skip the file.
const zun::CFont* Drawer::font(const std::string& name, int line)
{
    auto it = m_fonts.find(name);
    if (it != m_fonts.end())
        return it->second.get();
    // The name is joined to the font folder, so a slash or ".." would lead out of it.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    {
        fail(line, "\"font\" must name a font file of the font folder, not \"" + name + "\"");
        return nullptr;
    }
    const std::string path = m_fontDir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading through the stream's buffer does not change the stream's state, so !in means that
    // the file could not be opened; an empty file is caught by the second test.
    if (!in || bytes.empty())
    {
        fail(line, "cannot read the font \"" + path + "\"");
        return nullptr;
    }
    auto result = std::make_unique<zun::CFont>();
    zun::CByteBuffer buffer;
    buffer.setSize(int(bytes.size()));
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    if (zun::CError* e = result->loadFromBuffer(buffer))
    {
        fail(line, "cannot load the font \"" + path + "\": " + errorText(e));
        return nullptr;
    }
    return (m_fonts[name] = std::move(result)).get();
}

// Smooth value noise on a lattice that wraps at the area's size, so the area tiles.
double latticeNoise(uint32_t seed, int cellsX, int cellsY, double u, double v)
{
    // Gives a lattice point a fixed number from 0 to 1 that depends on the seed alone. The double
    // remainder wraps negative indices too: with 8 cells, 8 becomes 0 and -1 becomes 7, so the
    // right edge meets the left one.
    const auto hash = [&](int i, int j)
    {
        uint32_t h = seed ^ (uint32_t(((i % cellsX) + cellsX) % cellsX) * 0x9E3779B1u) ^
                     (uint32_t(((j % cellsY) + cellsY) % cellsY) * 0x85EBCA77u);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        h *= 0x297A2D39u;
        h ^= h >> 15;
        return (h & 0xFFFFFF) / double(0xFFFFFF);
    };
    const int i = int(std::floor(u)), j = int(std::floor(v));
    const double fx = u - i, fy = v - j;
    // This curve has no slope at either end, so the noise passes from cell to cell without a
    // visible crease.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = hash(i, j) + (hash(i + 1, j) - hash(i, j)) * sx;
    const double bottom = hash(i, j + 1) + (hash(i + 1, j + 1) - hash(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Paints one late shape on the 2.0 raster, after the fills have been reduced. Positions are scaled
// by 2 and not turned, so in a rotating sequence these shapes stand still. Noise and text are laid
// over what is there; the two colour fields replace it.
bool Drawer::drawLate(const CXMLNode& s, const LayerSpec& spec, Raster& raster)
{
    Attrs a(s, m_failure);
    const double tint[3] = {spec.tint[0], spec.tint[1], spec.tint[2]};
    if (s.tag == "noise")
    {
        int seed, value;
        double cell, amount;
        if (!a.integer("seed", seed, 0, 1 << 30, true) || !a.number("cell", cell, 0.5, 256, true) ||
            !a.number("amount", amount, 0, 255, true) || !a.integer("value", value, 0, 255, true) ||
            !a.done())
            return false;
        // Whole cells per side in pixels, so the lattice wraps with the picture.
        const int cellsX = std::max(1, int(std::lround(raster.width / (cell * kScale))));
        const int cellsY = std::max(1, int(std::lround(raster.height / (cell * kScale))));
        for (int y = 0; y < raster.height; ++y)
            for (int x = 0; x < raster.width; ++x)
            {
                // A coarse noise and one with cells half as large, under a different seed. The
                // weights add up to 1, so n stays within 0 to 1.
                const double n =
                    latticeNoise(uint32_t(seed), cellsX, cellsY, (x + 0.5) * cellsX / raster.width,
                                 (y + 0.5) * cellsY / raster.height) *
                        0.65 +
                    latticeNoise(uint32_t(seed) * 31u + 7u, 2 * cellsX, 2 * cellsY,
                                 (x + 0.5) * 2 * cellsX / raster.width,
                                 (y + 0.5) * 2 * cellsY / raster.height) *
                        0.35;
                // Spreads the noise around the value: 128 with an amount of 20 runs from 108 to
                // 148.
                const double v = std::clamp(value + (n - 0.5) * 2.0 * amount, 0.0, 255.0);
                // Opacity 1 over the whole raster, so noise hides everything drawn before it in
                // the layer; text on top of it must come later.
                raster.over(x, y, v * tint[0] / 255, v * tint[1] / 255, v * tint[2] / 255, 1.0);
            }
        return true;
    }
    if (s.tag == "text")
    {
        std::string fontName, text, anchor;
        double x, y;
        int value;
        if (!a.number("x", x, -kMaxUnits, kMaxUnits, true) ||
            !a.number("y", y, -kMaxUnits, kMaxUnits, true) || !a.text("font", fontName, true) ||
            !a.text("text", text, true) || !a.text("anchor", anchor, false) ||
            !a.integer("value", value, 0, 255, false, 255) || !a.done())
            return false;
        if (!anchor.empty() && anchor != "left" && anchor != "centre")
            return fail(s.line, "\"anchor\" is \"left\" or \"centre\"");
        const zun::CFont* f = font(fontName, s.line);
        if (!f)
            return false;
        std::vector<uint32_t> codes;
        // Read as unsigned, because a plain char may be negative and would then slip past the test
        // for bytes beyond ASCII.
        for (unsigned char c : text)
        {
            if (c >= 0x80)
                return fail(s.line, "text shapes take ASCII text");
            codes.push_back(c);
        }
        double pen = x * kScale;
        // The pen is in raster pixels. Moving it back by half the measured width centres the line
        // on x; without an anchor x is the left end.
        if (anchor == "centre")
            pen -= f->measure(codes.data(), int32_t(codes.size()), kScale) / 2;
        // y names the baseline, not the top. It is rounded to a whole pixel because the glyph
        // masks are copied without resampling.
        const int baseline = int(std::lround(y * kScale));
        for (uint32_t code : codes)
        {
            const zun::CImageLayer* g = f->glyph(code);
            // The loop below reads one coverage byte per pixel, which holds for raw layers of kind
            // 1. Other glyphs are not drawn, but the pen still moves on.
            if (g && g->pixelKind == 1 && !g->isEncoded)
            {
                // Each glyph is rounded on its own while the pen keeps its fraction, so rounding
                // errors do not add up along the line.
                const int gx = int(std::lround(pen)) + g->offsetX, gy = baseline + g->offsetY;
                const uint8_t* alpha = g->pixelData();
                for (int j = 0; j < g->height; ++j)
                    for (int i = 0; i < g->width; ++i)
                        raster.over(gx + i, gy + j, value * tint[0] / 255, value * tint[1] / 255,
                                    value * tint[2] / 255, alpha[j * g->width + i] / 255.0);
            }
            pen += f->advance(code, kScale);
        }
        return true;
    }
    if (!a.done())
        return false;
    // Both fields give colours of their own, and a layer of kind 2 would keep just the red.
    if (spec.kind != 4)
        return fail(s.line, "<" + s.tag + "> draws colours: its layer must be of kind 4");
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x)
        {
            double* p = raster.at(x, y);
            if (s.tag == "satval")
            {
                // Over a fill of the hue this gives value x (s x hue + (1 - s) x white).
                const double sat = (x + 0.5) / raster.width, val = 1.0 - (y + 0.5) / raster.height;
                // At saturation 0.5 and value 1 this gives alpha 0.5 with grey 1, that is, white
                // at half strength over the hue. The raster holds colours multiplied by alpha,
                // hence the grey times alpha below.
                const double alpha = 1.0 - val * sat;
                const double grey = alpha > 0 ? val * (1.0 - sat) / alpha : 0.0;
                p[0] = p[1] = p[2] = grey * alpha * 255;
                p[3] = alpha * 255;
            }
            else
            {
                double rgb[3];
                // The hue falls from near 1 in the top row to near 0 in the bottom row, taken at
                // the pixels' centres. All columns are alike.
                zun::hueToRgb(1.0 - (y + 0.5) / raster.height, rgb);
                for (int c = 0; c < 3; ++c)
                    p[c] = rgb[c] * 255;
                p[3] = 255;
            }
        }
    return true;
}

// Makes one finished layer: fills on the canvas, reduction, late shapes, then straight pixels. The
// output is set on success alone. The transform is the frame's, given by readImage or
// readSequence.
bool Drawer::drawLayer(const LayerSpec& spec, const ImageSpec& image, const Transform& transform,
                       std::unique_ptr<zun::CImageLayer>& out)
{
    const int width = image.width * int(kScale), height = image.height * int(kScale);
    const auto isLate = [](const CXMLNode& shape)
    {
        return shape.tag == "noise" || shape.tag == "text" || shape.tag == "satval" ||
               shape.tag == "huestrip";
    };
    std::vector<const CXMLNode*> late;
    std::vector<uint8_t> reduced;
    // Also true for a layer without any shape, which then comes out fully transparent.
    if (std::all_of(spec.node->children.begin(), spec.node->children.end(), isLate))
    {
        // Nothing to fill at four times the raster (the picker's large square).
        for (const CXMLNode& shape : spec.node->children)
            late.push_back(&shape);
        reduced.assign(size_t(width) * size_t(height) * 2, 0);
    }
    else
    {
        zun::CLinearBitmap canvas;
        if (zun::CError* e = canvas.setSize(uint32_t(width * kSuper), uint32_t(height * kSuper), true))
            return fail(spec.node->line, "cannot make the canvas: " + errorText(e));
        // Transparent is the state the fills blend onto and the blur assumes around the drawing.
        std::memset(canvas.pixels(), 0, size_t(canvas.stride()) * canvas.height());
        // Without the reset the box would still cover what the previous layer drew.
        m_drawn = {};
        for (const CXMLNode& shape : spec.node->children)
            if (!drawShape(shape, transform, canvas, late))
                return false;
        reduce(canvas, width, height, m_drawn, reduced);
    }
    Raster raster{width, height, std::vector<double>(size_t(width) * size_t(height) * 4)};
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
    {
        // The canvas's value is already multiplied by its alpha, which is the form the raster
        // wants, so no further product is needed. Kind 4 spreads it over the three colours by the
        // tint; kind 2 keeps it as it is.
        const double v = reduced[2 * i];
        for (int c = 0; c < 3; ++c)
            raster.rgba[4 * i + size_t(c)] = v * (spec.kind == 4 ? spec.tint[c] / 255 : 1.0);
        raster.rgba[4 * i + 3] = reduced[2 * i + 1];
    }
    for (const CXMLNode* shape : late)
        if (!drawLate(*shape, spec, raster))
            return false;

    const int kind = spec.kind;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(kind));
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
    {
        const double* p = raster.rgba.data() + 4 * i;
        const int alpha = int(std::lround(std::clamp(p[3], 0.0, 255.0)));
        const auto straight = [&](int c)
        {
            // Undoes the product with alpha: 100 at alpha 127.5 gives 200. It divides by the
            // unrounded alpha and caps at 255. Where alpha rounds to 0 the colour is 0, which also
            // keeps the division from zero.
            return alpha ? uint8_t(std::lround(std::clamp(p[c] * 255.0 / p[3], 0.0, 255.0))) : uint8_t(0);
        };
        uint8_t* d = pixels.data() + size_t(kind) * i;
        if (kind == 2)
        {
            d[0] = straight(0);
            d[1] = uint8_t(alpha);
        }
        else
        {
            // Stored order is blue, green, red, so the raster's channels are taken backwards.
            d[0] = straight(2);
            d[1] = straight(1);
            d[2] = straight(0);
            d[3] = uint8_t(alpha);
        }
    }
    out = std::make_unique<zun::CImageLayer>();
    // The offsets go from units to raster pixels: "-7" becomes -14.
    out->init(spec.colour, width, height, int32_t(std::lround(spec.offsetX * kScale)),
              int32_t(std::lround(spec.offsetY * kScale)), 0, 0, spec.align, kind, -1, pixels.data(),
              kind * 8, kScale, 0.0);
    // Gives the layer its own copy of the bytes, as the local vector ends with this function.
    out->data.setSize(int(pixels.size()));
    std::memcpy(out->data.data(), pixels.data(), pixels.size());
    return true;
}

/// \name The nine-part frame

struct FrameSpec
{
    // Lengths are in units, values 0 to 255, and a texture seed of -1 means no texture. readFrame
    // overwrites every member, so the fallbacks passed there are the defaults a description sees,
    // not the numbers written here.
    int first = 0, corner = 4, colour = 0, alpha = 255, textureSeed = -1;
    double radius = 2, border = 1, bevel = 0, fill = 200, rim = 140, light = 230, dark = 120;
    double shadow = 0, inset = 0, textureAmount = 12;
};

// Builds the description of the whole frame (a square of two corners and a
// middle) as one layer, draws it, then cuts the parts out of the raster.
bool Drawer::readFrame(const CXMLNode& node)
{
    Attrs a(node, m_failure);
    FrameSpec f;
    std::string range;
    // The order of the reads matters: rim, light and dark fall back to the fill, which is read
    // before them. The corner's bound keeps two corners and the middle within the largest side
    // allowed.
    if (!a.integer("first", f.first, 0, zun::CImageSet::kMaxImageIndex - 9, true) ||
        !a.integer("corner", f.corner, 1, std::clamp((m_limits.maxSide - 2) / 2, 1, 64), true) ||
        !a.number("radius", f.radius, 0, 64, false, 0) || !a.number("border", f.border, 0, 16, false, 1) ||
        !a.number("bevel", f.bevel, 0, 8, false, 0) || !a.number("fill", f.fill, 0, 255, true) ||
        !a.number("rim", f.rim, 0, 255, false, f.fill) ||
        !a.number("light", f.light, 0, 255, false, f.fill) ||
        !a.number("dark", f.dark, 0, 255, false, f.fill) || !a.integer("colour", f.colour, 0, 4, false, 0) ||
        !a.integer("alpha", f.alpha, 0, 255, false, 255) || !a.number("shadow", f.shadow, 0, 32, false, 0) ||
        !a.number("inset", f.inset, 0, 32, false, 0) ||
        !a.integer("texture-seed", f.textureSeed, -1, 1 << 30, false, -1) ||
        !a.number("texture-amount", f.textureAmount, 0, 128, false, 12) || !a.text("range", range, false) ||
        !a.done())
        return false;
    // How far from the edge the plain fill begins. With border 1, bevel 1 and radius 4 it is 1 + 1
    // + 2 = 4, so the corner must be at least 6. A frame with a shadow is exempt from the test.
    const double inner = f.inset + f.border + f.bevel + std::max(0.0, f.radius - f.border - f.bevel);
    // Two units of plain fill inside every part: at scales that do not land on
    // whole pixels the parts' sizes are truncated and their last pixels resampled,
    // and both must still meet the centre with the fill.
    if (f.shadow == 0 && inner + 2 > f.corner)
        return fail(node.line, "the corner must be two units wider than inset, border, bevel and radius");

    const int middle = 2;
    // A corner of 6 gives a side of 14 units, 28 raster pixels and 112 canvas pixels.
    const int side = 2 * f.corner + middle;
    const int sidePx = side * int(kScale);
    zun::CLinearBitmap canvas;
    if (zun::CError* e = canvas.setSize(uint32_t(sidePx * kSuper), uint32_t(sidePx * kSuper), true))
        return fail(node.line, "cannot make the canvas: " + errorText(e));
    std::memset(canvas.pixels(), 0, size_t(canvas.stride()) * canvas.height());
    // No turn, just the scale to canvas pixels.
    const Transform t;
    // Fills the frame's square less a margin, with the top and bottom margins given apart from the
    // one shared by left and right. That is what lets the bevel show at the top and bottom only.
    const auto fill = [&](double inset, double top, double bottom, double r, double value, int alpha)
    {
        Paint p;
        p.v0 = value;
        p.alpha = alpha;
        fillPolygons(canvas,
                     {[&]
                      {
                          Polygon poly = roundRect(inset, top, side - 2 * inset, side - top - bottom, r);
                          for (Pt& q : poly)
                              q = t.apply(q);
                          return poly;
                      }()},
                     p);
    };
    const double i0 = f.inset;
    if (f.shadow > 0)
    {
        // A shadow frame is one shape in the fill's value, blurred; rim, light and dark play no
        // part in it.
        fill(i0, i0, i0, f.radius, f.fill, f.alpha);
        blurCanvas(canvas, f.shadow * kUnitPx);
    }
    else
    {
        // Painted from the outside in, each fill covering the middle of the last, so this order
        // must stay. The light covers the dark except for a strip at the bottom, and the fill then
        // leaves a strip of light at the top.
        fill(i0, i0, i0, f.radius, f.rim, f.alpha);
        const double b = i0 + f.border, r = std::max(0.0, f.radius - f.border);
        if (f.bevel > 0)
        {
            fill(b, b, b, r, f.dark, f.alpha);
            fill(b, b, b + f.bevel, r, f.light, f.alpha);
        }
        fill(b, b + f.bevel, b + f.bevel, std::max(0.0, r - f.bevel), f.fill, f.alpha);
    }
    std::vector<uint8_t> reduced;
    // Passes the whole canvas as drawn, because the frame's fills bypass drawShape and do not keep
    // m_drawn up to date.
    reduce(canvas, sidePx, sidePx, {0, 0, int(canvas.width()), int(canvas.height())}, reduced);

    // For a corner of 6 units, c is 12 and mid is 14 of 28 pixels, inside the plain middle between
    // the corners.
    const int c = f.corner * int(kScale);
    const int mid = sidePx / 2;
    struct Part
    {
        int image, x, y, w, h;
        bool horizontalEdge, verticalEdge;
    };
    // Edges repeat the frame's middle row or column exactly, so they tile without
    // a seam. They are four units long: a tile is as long as its truncated size at
    // the window's scale, and a one-unit tile would be 0 pixels, so not drawn, at
    // 80 and 90 %.
    const int edge = 4 * int(kScale);
    // The first number is added to "first", so it fixes which image each part becomes: 0 bottom, 1
    // left, 2 right, 3 top, then the corners bottom left, bottom right, top left and top right.
    const Part parts[8] = {
        {0, mid, sidePx - c, edge, c, true, false},
        {1, 0, mid, c, edge, false, true},
        {2, sidePx - c, mid, c, edge, false, true},
        {3, mid, 0, edge, c, true, false},
        {4, 0, sidePx - c, c, c, false, false},
        {5, sidePx - c, sidePx - c, c, c, false, false},
        {6, 0, 0, c, c, false, false},
        {7, sidePx - c, 0, c, c, false, false},
    };
    for (const Part& part : parts)
    {
        std::vector<uint8_t> pixels(size_t(part.w) * size_t(part.h) * 2);
        for (int y = 0; y < part.h; ++y)
            for (int x = 0; x < part.w; ++x)
            {
                // On an edge the coordinate along it is pinned to the middle, so all its columns
                // or rows are copies of one; across it, and in corners, the pixels are copied as
                // they lie.
                const int sx = part.horizontalEdge ? mid : part.x + x,
                          sy = part.verticalEdge ? mid : part.y + y;
                const uint8_t* s = reduced.data() + (size_t(sy) * size_t(sidePx) + size_t(sx)) * 2;
                uint8_t* d = pixels.data() + (size_t(y) * size_t(part.w) + size_t(x)) * 2;
                // Turns the value back to straight alpha. The cap is needed because reduce()
                // rounds and limits value and alpha separately, so the value can come out above
                // its alpha.
                d[0] = s[1] ? uint8_t(std::min(255L, std::lround(s[0] * 255.0 / s[1]))) : 0;
                d[1] = s[1];
            }
        auto layer = std::make_unique<zun::CImageLayer>();
        layer->init(f.colour, part.w, part.h, 0, 0, 0, 0, 0, 2, -1, pixels.data(), 16, kScale, 0.0);
        layer->data.setSize(int(pixels.size()));
        std::memcpy(layer->data.data(), pixels.data(), pixels.size());
        std::vector<std::unique_ptr<zun::CImageLayer>> layers;
        layers.push_back(std::move(layer));
        // The sizes are left at 0, since store() uses the index and the line.
        if (!store({f.first + part.image, node.line, 0, 0}, layers))
            return false;
    }
    // The centre, image 8: a noise tile around the fill that tiles both ways when
    // textured, else a flat tile of the fill.
    {
        const bool textured = f.textureSeed >= 0;
        // A textured tile is 32 units, 64 pixels; a flat one needs just 4 pixels.
        const int tile = (textured ? 32 : 2) * int(kScale);
        const double cells = 8;
        std::vector<uint8_t> pixels(size_t(tile) * tile * 2);
        for (int y = 0; y < tile; ++y)
            for (int x = 0; x < tile; ++x)
            {
                double v = f.fill;
                if (textured)
                {
                    // Over 64 pixels the coarse noise has cells of 8 pixels and the fine one cells
                    // of 2. Both counts are whole, so the lattice wraps and the tile repeats
                    // without a seam.
                    const double n =
                        latticeNoise(uint32_t(f.textureSeed), int(cells), int(cells),
                                     (x + 0.5) * cells / tile, (y + 0.5) * cells / tile) *
                            0.6 +
                        latticeNoise(uint32_t(f.textureSeed) + 1u, int(cells * 4), int(cells * 4),
                                     (x + 0.5) * cells * 4 / tile, (y + 0.5) * cells * 4 / tile) *
                            0.4;
                    v = std::clamp(f.fill + (n - 0.5) * 2 * f.textureAmount, 0.0, 255.0);
                }
                // Written straight, not multiplied by alpha, so unlike the cut parts it needs no
                // division.
                pixels[(size_t(y) * tile + size_t(x)) * 2] = uint8_t(std::lround(v));
                pixels[(size_t(y) * tile + size_t(x)) * 2 + 1] = uint8_t(f.alpha);
            }
        auto layer = std::make_unique<zun::CImageLayer>();
        layer->init(f.colour, tile, tile, 0, 0, 0, 0, 0, 2, -1, pixels.data(), 16, kScale, 0.0);
        layer->data.setSize(int(pixels.size()));
        std::memcpy(layer->data.data(), pixels.data(), pixels.size());
        std::vector<std::unique_ptr<zun::CImageLayer>> layers;
        layers.push_back(std::move(layer));
        if (!store({f.first + 8, node.line, 0, 0}, layers))
            return false;
    }
    // Nine images in all: first 20 gives the range 20 to 28.
    const int last = f.first + 8;
    if (!range.empty())
    {
        if (m_ranges.count(range))
            return fail(node.line, "range \"" + range + "\" is declared twice");
        m_ranges[range] = {node.line, {uint32_t(f.first), uint32_t(last)}};
    }
    return true;
}

} // namespace

bool drawImageSet(std::string_view text, std::string_view fileName, const std::string& fontDir,
                  zun::CImageSet& set, std::string& error, const DrawLimits& limits)
{
    // Must stay alive while the Drawer runs, because layers and late shapes point into its nodes.
    const zun::CXMLParseResult parsed = zun::parseXML(text, fileName);
    if (!parsed.ok)
    {
        // The set has not been touched at this point and keeps what it held.
        error = parsed.error;
        return false;
    }
    Drawer drawer(fileName, fontDir, set, limits);
    if (!drawer.run(parsed.top))
    {
        error = std::string(fileName) + ":" + std::to_string(drawer.failure().line) +
                ": error: " + drawer.failure().message;
        // Removes the images stored before the failure, along with anything the set held before
        // the call, so a caller does not get a half-drawn set.
        set.clear();
        return false;
    }
    return true;
}

// The path also serves as the file's name in messages, giving the form "path:line: error:
// message". The limits are not passed on, so the defaults apply.
bool drawImageSetFile(const std::string& path, const std::string& fontDir, zun::CImageSet& set,
                      std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = path + ": error: cannot open the file";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return drawImageSet(text, path, fontDir, set, error);
}

} // namespace imagesetmaker
