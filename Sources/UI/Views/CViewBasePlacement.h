// The first layer of every view: ties it into the view tree (parent and root
// view), owns its view area, fixes its z-index, holds its redraw, opacity and
// disabled state, and turns the placement attributes of the UI document into
// calls on the area. The area does the layout; this layer only parses and scales.
// Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CViewArea;

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler
{
public:
    CViewBasePlacement() noexcept = default;
    ~CViewBasePlacement() override;

    static void initHandlerTable(CClassDesc& desc);

    // Creates the view area and fixes parent, root, the dynamic flag and the z-index.
    [[nodiscard]] CError* init() override;

    // \name Layer operations
    virtual double getOpaqueLevel() const { return 0.0; }
    [[nodiscard]] virtual CError* setDisabled(bool disabled);
    // Marks the rectangle (window coordinates) of a child for repaint.
    virtual void invalidateChildArea(const CAreaRect& rect, CViewBasePlacement* child) = 0;
    [[nodiscard]] virtual CError* updateMouseHover() = 0;
    // Passes a change of the disabled flag on to the child views.
    [[nodiscard]] virtual CError* onDisabledChanged();

    // \name Redraw requests (ignored while the frame stamp is negative)
    void invalidate();
    // x and y relative to the view area's origin.
    void invalidateRect(double x, double y, double width, double height);
    void invalidateSubtree();

    // Runs the tree's pending layout, area-update and measure work.
    [[nodiscard]] CError* updateLayout();

    // \name Opacity (not clamped here; the attribute setters clamp)
    void setOpacity(double opacity);
    void setDrawOpacity(double opacity);
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();

    // \name Grammars
    // Four sides from the border language; bad syntax is logged, never returned.
    void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom,
                     bool round, bool scale) const;
    // "50%" -> 0.5; 0 when the text before the '%' is no number.
    static double parsePercent(const CString& text) noexcept;
    // The tree's scale factor (window pixel scale times visual scale).
    double scaleFactor() const noexcept;

    // \name State read by the renderer, the sector map and the window
    CViewArea* viewArea() const noexcept { return m_area; }
    CViewBasePlacement* parentView() const noexcept { return m_parentView; }
    CViewBasePlacement* rootView() const noexcept { return m_rootView; }
    int32_t zIndex() const noexcept { return m_zIndex; }
    bool isDynamic() const noexcept { return m_isDynamic; }
    bool isDecorative() const noexcept { return m_isDecorative; }
    bool isScrollable() const noexcept { return m_isScrollable; }
    bool isDisabledSelf() const noexcept { return m_disabled; }
    bool isDirty() const noexcept { return m_dirty; }
    double opacity() const noexcept { return m_opacity; }
    double drawOpacity() const noexcept { return m_drawOpacity; }
    double effectiveOpacity() const noexcept { return m_effectiveOpacity; }
    double effectiveDrawOpacity() const noexcept { return m_effectiveDrawOpacity; }
    int32_t frameStamp() const noexcept { return m_frameStamp; }
    void setFrameStamp(int32_t stamp) noexcept { m_frameStamp = stamp; }
    const CArray<CAreaRect>& dirtyRects() const noexcept { return m_dirtyRects; }
    // The renderer's hand-over after a paint.
    void clearRedraw() noexcept
    {
        m_dirty = false;
        m_dirtyRects.clear();
    }

    // \name Attribute setters
    [[nodiscard]] virtual CError* attrAlignmentH(CAttrValue& v);
    [[nodiscard]] virtual CError* attrAlignmentV(CAttrValue& v);
    [[nodiscard]] virtual CError* attrInlineAlignmentH(CAttrValue& v);
    [[nodiscard]] virtual CError* attrInlineAlignmentV(CAttrValue& v);
    [[nodiscard]] virtual CError* attrInnerBorder(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsDisabled(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsHidden(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsVisible(CAttrValue& v);
    [[nodiscard]] virtual CError* attrOpaqueBorder(CAttrValue& v);
    [[nodiscard]] virtual CError* attrOuterBorder(CAttrValue& v);
    [[nodiscard]] virtual CError* attrPlacement(CAttrValue& v);
    [[nodiscard]] virtual CError* attrScrollerWidth(CAttrValue& v);
    [[nodiscard]] virtual CError* attrScrollerHeight(CAttrValue& v);
    [[nodiscard]] virtual CError* attrSpread(CAttrValue& v);

protected:
    // One chain line at the caller's location with the view's full name.
    CError* viewError(const char* message, const CString& arg,
                      CSourceLocation where = CSourceLocation::current()) const;

private:
    CError* initArea(bool isRoot);
    void computeZIndex();
    // The size attributes of one axis (true: the width).
    template <bool horizontal>
    CError* setSize(const CString& text);
    template <bool horizontal>
    void setMinSize(const CString& text);
    template <bool horizontal>
    void setMaxSize(const CString& text);
    template <bool horizontal>
    void setCompactSize(const CString& text);

    int32_t m_frameStamp = 0;
    CArray<CAreaRect> m_dirtyRects;
    double m_drawOpacity = 1.0;
    double m_effectiveDrawOpacity = 1.0;
    bool m_isDecorative = false;
    bool m_disabled = false;
    bool m_isDynamic = false;
    bool m_dirty = false;
    bool m_isScrollable = false;
    double m_opacity = 1.0;
    double m_effectiveOpacity = 1.0;
    CViewBasePlacement* m_parentView = nullptr;
    CViewBasePlacement* m_rootView = nullptr;
    CViewArea* m_area = nullptr;
    int32_t m_zIndex = 0;
};

} // namespace zun
