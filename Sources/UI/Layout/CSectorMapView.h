// What the sector map reads of a view: its place in the drawing order, how it is
// drawn and hit, its area, and its links in the view tree. The view base carries
// these fields; the map only reads them. Main thread only.
#pragma once

#include <cstdint>

namespace zun
{

class CViewArea;
class CView;

class CSectorMapView
{
public:
    virtual ~CSectorMapView() = default;

    // Higher values lie in front.
    virtual int32_t sectorZIndex() const noexcept = 0;
    // A dynamic view is drawn every time; a static one may be restored from a cache.
    virtual bool sectorIsDynamic() const noexcept = 0;
    virtual bool sectorIsDecorative() const noexcept = 0;
    // The product of the opacities of the view and all its ancestors.
    virtual double sectorOpacity() const noexcept = 0;
    virtual bool sectorIsClickThrough() const noexcept = 0;
    // Whether the view's "hint" attribute is not empty.
    virtual bool sectorHasHint() const noexcept = 0;
    virtual const CViewArea* sectorArea() const noexcept = 0;
    // The parent view through the placement link; null for a root or a view not attached.
    virtual CSectorMapView* sectorParent() const noexcept = 0;
    // Child views in child order; children that are not views are left out.
    virtual int sectorChildCount() const noexcept = 0;
    virtual CSectorMapView* sectorChild(int index) const noexcept = 0;
    // The entry as the renderer's view, without a cast through the hierarchy
    // for every view of every sector a frame draws; null for another kind.
    virtual CView* sectorView() noexcept { return nullptr; }
};

} // namespace zun
