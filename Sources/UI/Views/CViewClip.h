// One clip area of a view in whole window pixels: the rectangle asked for, the
// part of it left inside the parent clip, and for the view's own rectangle the
// part its drawing covers completely. Main thread only.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CSector;
struct CRectI;

struct CPixelRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const CPixelRect&) const = default;
};

// Rounds each edge (first to 1/128, then to a whole pixel, halves away from zero)
// so that neighbouring areas share their edge pixel. Edges are clamped to +-1e9
// first: a huge area stays representable, and an area with any non-finite value
// gives the empty rectangle.
CPixelRect toPixelRect(const CAreaRect& rect) noexcept;

// a cut to b; a rectangle without overlap keeps its corner and has size 0.
CPixelRect intersectPixelRect(const CPixelRect& a, const CPixelRect& b) noexcept;

class CViewClip : public CZunMemAllocator
{
public:
    // Sets the requested rectangle and cuts the visible one to the parent's.
    void setRequested(const CPixelRect& rect) noexcept
    {
        requestedArea = rect;
        updateVisible();
    }
    void updateVisible() noexcept
    {
        visibleArea = parent ? intersectPixelRect(requestedArea, parent->visibleArea) : requestedArea;
    }

    uint8_t hasOpaqueArea = 0;
    CViewClip* parent = nullptr;
    CPixelRect opaqueArea;
    CPixelRect visibleArea;
    CPixelRect requestedArea;
};

// \name Sector clipping (any thread; reads only)
// The area (window pixels) moved into the sector and cut to the sector's clip
// rectangle; false, with out untouched, when nothing is left.
bool getClipInSector(const CPixelRect& area, const CSector& sector, CRectI& out) noexcept;
// The clip's opaque flag; when set, out is its opaque rectangle in sector
// coordinates, whole (not cut to the sector).
uint32_t getOpaqueRectInSector(const CViewClip& clip, const CSector& sector, CRectI& out) noexcept;

} // namespace zun

namespace zun
{

// What a scrollable view with an automatic ratio shows of its content on one axis.
struct CAutoScrollRatio
{
    double ratio = 1.0;  // shown part of the content, 1.0 when nearly all is shown
    double offset = 0.0; // the offset, lowered so that the shown part stays inside
    bool offsetChanged = false;
};

// clip / compact extent, 1.0 for a compact extent below 1; a ratio above 0.99
// snaps to 1.0; an offset beyond 1 - ratio is lowered to it. Non-finite extents
// give 1.0.
CAutoScrollRatio autoScrollRatio(double clipExtent, double compactExtent, double offset) noexcept;

} // namespace zun
