// A layer prepared for drawing: geometry, tint ramp, pixel kind and the opacity
// folded into one integer, so that drawing it into each sector costs no set-up.
// Valid while its layer and its colour's ramp live; read-only once set, so one
// record may be drawn into several bitmaps by several threads.
#pragma once

#include <cstdint>

namespace zun
{

class CColor;
class CImageLayer;

struct CLayerDraw
{
    // Opacity 0 (an invisible record) below an effective opacity of 0.005, for an
    // empty layer, and for a mask or value layer with a colour without a ramp
    // (never set).
    void set(const CImageLayer& layer, const CColor& colour, bool ignoreColorOpacity,
             double opacity) noexcept;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0; // the layer's offsets, as stored (negative ones wrap)
    uint32_t offsetY = 0;
    const uint32_t* ramp = nullptr;
    const CImageLayer* layer = nullptr;
    uint32_t pixelKind = 1;
    int32_t opacity = 0; // 1/32768
    bool translucent = false;
};

} // namespace zun
