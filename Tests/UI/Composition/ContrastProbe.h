// Measures on painted pixels what a user must tell apart: medians of areas in
// luma, and the contrast ratio of text against its field.
#pragma once

#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace contrastprobe
{

using zun::CAreaRect;
using zun::CView;

struct Picture
{
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
};

// Surface pixels hold red in the low byte.
inline double channel(uint32_t p, int shift)
{
    return double((p >> shift) & 255);
}

// Rec. 709 luma on the stored (gamma-encoded) bytes, 0 to 255.
inline double luma(uint32_t p)
{
    return 0.2126 * channel(p, 0) + 0.7152 * channel(p, 8) + 0.0722 * channel(p, 16);
}

// Relative luminance as contrast ratios are defined on (sRGB decoded), 0 to 1.
inline double luminance(uint32_t p)
{
    auto lin = [](double c)
    {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(channel(p, 0)) + 0.7152 * lin(channel(p, 8)) + 0.0722 * lin(channel(p, 16));
}

inline bool inside(const CAreaRect& a, int x, int y)
{
    return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
}

// The pixels of an area shrunk by inset, leaving out the holes.
inline std::vector<uint32_t> pixelsOf(const Picture& pic, const CAreaRect& a, int inset,
                                      const std::vector<CAreaRect>& holes = {})
{
    std::vector<uint32_t> r;
    const int x0 = std::max(0, int(std::ceil(a.x)) + inset);
    const int y0 = std::max(0, int(std::ceil(a.y)) + inset);
    const int x1 = std::min(pic.width, int(std::floor(a.x + a.width)) - inset);
    const int y1 = std::min(pic.height, int(std::floor(a.y + a.height)) - inset);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (std::none_of(holes.begin(), holes.end(), [&](const CAreaRect& h) { return inside(h, x, y); }))
                r.push_back(pic.pixels[size_t(y) * size_t(pic.width) + size_t(x)]);
    return r;
}

// The median luma: a caption's glyphs on a face, or controls' rims on a panel,
// do not move it.
inline double medianLuma(std::vector<uint32_t> pixels)
{
    if (pixels.empty())
        return -1000.0;
    std::vector<double> l;
    l.reserve(pixels.size());
    for (uint32_t p : pixels)
        l.push_back(luma(p));
    std::nth_element(l.begin(), l.begin() + long(l.size() / 2), l.end());
    return l[l.size() / 2];
}

// The panel behind a control: its parent's area without the parent's visible
// child views.
inline double panelLuma(const Picture& pic, CView* control)
{
    auto* parent = dynamic_cast<CView*>(control->parent());
    if (!parent)
        return -1000.0;
    std::vector<CAreaRect> holes;
    for (int i = 0; i < parent->childCount(); ++i)
        if (auto* v = dynamic_cast<CView*>(parent->child(i)); v && v->viewArea()->isVisible())
            holes.push_back(v->viewArea()->totalArea());
    return medianLuma(pixelsOf(pic, parent->viewArea()->totalArea(), 0, holes));
}

inline double faceLuma(const Picture& pic, CView* control)
{
    // Inside the rim, which has a tone of its own.
    return medianLuma(pixelsOf(pic, control->viewArea()->totalArea(), 2));
}

// Luma steps a user sees at a glance on a dark theme.
constexpr double kFaceStep = 10.0;
constexpr double kActiveStep = 24.0;
// Body text on panels.
constexpr double kTextRatio = 4.5;

// The contrast ratio of the text in an area shrunk by inset: its field is the
// median pixel, its text the pixel farthest from that in luma (the core of a
// glyph).
inline double textRatioIn(const Picture& pic, const CAreaRect& area, int inset = 0)
{
    const std::vector<uint32_t> px = pixelsOf(pic, area, inset);
    if (px.empty())
        return 0.0;
    const double field = medianLuma(px);
    uint32_t fieldPixel = px[0], textPixel = px[0];
    double nearest = 1e9, farthest = -1.0;
    for (uint32_t p : px)
    {
        const double d = std::fabs(luma(p) - field);
        if (d < nearest)
            nearest = d, fieldPixel = p;
        if (d > farthest)
            farthest = d, textPixel = p;
    }
    const double l1 = luminance(fieldPixel), l2 = luminance(textPixel);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// The same over a read-out's area.
inline double textRatio(const Picture& pic, CView* readout)
{
    return textRatioIn(pic, readout->viewArea()->totalArea());
}

} // namespace contrastprobe
