// The prepared drawing of a curve: points (window pixels), colour, opacity,
// optional brush and fill gradient, and the bitmap member that draws it, chosen
// once per frame. Run into each sector with the sector's offsets and clip; only
// read while it runs, so several threads may run one record into their bitmaps.
#pragma once

#include "Other/Graphics/CLinearBitmap.h"

#include <cstdint>

namespace zun
{

class CBrush;
class CColor;

struct CCurveDraw
{
    using DrawMember = void (CLinearBitmap::*)(const CCurveDraw&, int32_t, int32_t, const CRectI&) noexcept;

    void run(CLinearBitmap& bitmap, int32_t x, int32_t y, const CRectI& clip) const noexcept
    {
        if (draw)
            (bitmap.*draw)(*this, x, y, clip);
    }

    // Chooses the member, once per frame: fewer than 2 points or a thick curve
    // without a brush draw nothing; thin curves are polylines, sampled lines or
    // sampled fills, thick ones brush-stroked polylines or sampled curves.
    void choose(bool thin, bool sampled, bool filled) noexcept
    {
        if (count < 2 || (!thin && !brush))
            draw = &CLinearBitmap::drawNothing;
        else if (thin)
            draw = !sampled ? &CLinearBitmap::drawPolyline
                            : (filled ? &CLinearBitmap::fillSampledCurve : &CLinearBitmap::drawSampledCurve);
        else
            draw = sampled ? &CLinearBitmap::strokeSampledCurve : &CLinearBitmap::strokePolyline;
    }

    DrawMember draw = nullptr;
    const double* points = nullptr; // x, y pairs
    const double* secondPoints = nullptr;
    int32_t count = 0;
    const CColor* colour = nullptr;
    double opacity = 1.0;
    double gradient[5] = {}; // height, origin, edge value, split value, split position
    bool perRowOpacity = false;
    const CBrush* brush = nullptr;
    uint32_t colourIndex = 255;
    bool softEdge = false;
    bool twoCurves = false;
};

} // namespace zun
