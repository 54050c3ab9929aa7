// "ui:scroller-bar": the scroll bar of a scrollable or zoomable view. The bar
// sits in a scroller container whose "scrolled-view" names the view; the view's
// "offset-x"/"ratio-x" (or the y pair) are the values that count, and the bar
// keeps a copy, writes the user's changes back, takes the view's result on its
// "update-scroller" and mirrors both into ".ui-param-offset" and
// ".ui-param-ratio". With "is-resizeable" the bar also zooms: its grips, a
// right-drag of the thumb, the wheel and "change-ratio-by" change the ratio.
//
// Offset and ratio are fractions of the content; the thumb (thumbOffset,
// thumbRatio) is a fraction of the track and never shorter than 40 pixels at
// scale 1, so a small window is drawn as an enlarged thumb that follows it.
// Main thread, but for draw, which the renderer's threads run per sector on
// what prepareDraw left.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CDragInfo.h"

#include <cstdint>

namespace zun
{

class CUpdateTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler
{
public:
    // Parts of the thumb, as hit zones and in hoverPart / dragPart.
    enum EPart
    {
        kPartNone = -1,
        kPartBody = 0,
        kPartEndGrip = 1,
        kPartStartGrip = 2,
    };

    struct CRect
    {
        double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    };

    CScrollerBar() noexcept = default;
    ~CScrollerBar() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name Model (all do nothing without a scrolled view; non-finite values change nothing)
    // With notify the scrolled view's attribute and the UI parameter follow.
    [[nodiscard]] CError* setOffset(bool notify, bool adjustThumb, double value);
    // Mode 1 keeps the window's end, -1 its start, 0 its centre.
    [[nodiscard]] CError* setRatio(int32_t mode, bool notify, double value);
    [[nodiscard]] CError* refreshFromView();
    [[nodiscard]] CError* switchSnapshot();
    void layoutParts();

    // \name View operations
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* onChangeRatioBy(CAttrMap& args);
    [[nodiscard]] virtual CError* onScrollStart(CAttrMap& args);
    [[nodiscard]] virtual CError* onScrollStop();
    [[nodiscard]] virtual CError* onScrollTimer();
    [[nodiscard]] virtual CError* onScrolledViewChanged();
    [[nodiscard]] virtual CError* onSwitchSnapshot();
    [[nodiscard]] virtual CError* onUpdateScroller();
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    // \name State (for the document's tests and tools)
    double offset() const noexcept { return m_offset; }
    double ratio() const noexcept { return m_ratio; }
    double thumbOffset() const noexcept { return m_thumbOffset; }
    double thumbRatio() const noexcept { return m_thumbRatio; }
    int32_t hoverPart() const noexcept { return m_hoverPart; }
    int32_t dragPart() const noexcept { return m_dragPart; }
    bool isAutoScrollActive() const noexcept { return m_autoScrollActive; }
    const CRect& partRect(int32_t part) const noexcept { return m_partRects[part]; }
    int32_t imageClip(int32_t image) const noexcept { return m_clipIndex[image]; }
    int32_t realRangeClip() const noexcept { return m_realRangeClip; }
    CView* scrolledView() { return m_viewLink.get(); }

private:
    [[nodiscard]] CError* beginPartDrag(bool right, bool pan, bool allowTrackPress, double x, double y);
    [[nodiscard]] CError* startAutoScroll(bool trackPress, double direction, double target);
    // The scrolled view's offset and ratio along the bar's axis (0 and 1 without layout values).
    void readViewValues(CView* view, double& offset, double& ratio) const;
    [[nodiscard]] CError* writeViewOffset(CView* view, double value);
    [[nodiscard]] CError* writeViewRatio(CView* view, double value);
    void writeParam(int32_t slot, double value);
    double trackLength() const noexcept;
    double windowScale() const noexcept;
    double minThumbFraction() const noexcept;
    void invalidateBoth(CView* view);
    void endPopupDrag();

    int32_t m_clipIndex[5] = {};
    double m_autoScrollRate = 0.0;
    double m_autoScrollStep = 0.0;
    double m_autoScrollTarget = 0.0;
    double m_autoScrollNext = 0.0;
    int32_t m_imagePositions[5][2] = {};
    uint32_t m_snapshotIndex = 0;
    CImageList m_imageLists[5];
    uint32_t m_moveCounter = 0;
    int32_t m_hoverPart = kPartNone;
    CDragInfo m_dragInfo;
    bool m_autoScrollActive = false;
    bool m_warpPointer = false;
    bool m_popupDrag = false;
    bool m_pressed = false;
    bool m_isResizeable = false;
    bool m_isShowRealRange = false;
    bool m_isSnapshotsEnabled = false; // "is-snapshots-enabled"
    bool m_isVertical = false;
    // The bar's own parameter writes come back as whole changes; they must not
    // set the view from a half-written pair.
    bool m_writingParams = false;
    bool m_stepSizeLogged = false;
    int32_t m_dragPart = kPartNone;
    CRect m_partRects[3];
    int32_t m_realRangeClip = -1;
    CTarget<CView*> m_viewLink;
    // "scroll-fast-fps", "scroll-frame-size", "scroll-hold-time",
    // "scroll-screens-per-second": how a press on the track scrolls.
    double m_scrollFastFps = 0.0;
    double m_scrollFrameSize = 0.0;
    double m_scrollHoldTime = 0.0;
    double m_offset = 0.0;
    double m_ratio = 1.0;
    double m_scrollScreensPerSecond = 0.0; // see m_scrollFastFps
    double m_scrollStepSize = 0.0;         // "scroll-step-size"
    CTarget<CUpdateTimer*> m_timerLink;
    struct CSnapshot
    {
        double offset = 0.0, ratio = 1.0;
    };
    CSnapshot m_snapshots[2];
    double m_initTime = 0.0;
    int32_t m_offsetSlot = -1;
    int32_t m_ratioSlot = -1;
    double m_thumbOffset = 0.0;
    double m_thumbRatio = 1.0;
};

} // namespace zun
