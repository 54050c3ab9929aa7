// The base class of every visual element of the editor. Over its layers
// (placement, states, input events) it keeps the view's clip areas in window
// pixels and its place in the root view's sector map in step with the layout,
// holds its colour record, and offers the services through which views reach
// their window: the renderer, the pointer, the hover and the frame time. A root
// view owns its window's sector map. The window shared data, the renderer and the
// palette live above this library and are reached through CViewWindowServices.h
// and CViewPalette.h. Main thread only; the renderer's drawing threads read the
// fields it settled before a frame.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "UI/Layout/CSectorMapView.h"
#include "UI/Views/CSharedDataView.h"
#include "UI/Views/CViewBaseCtlEvents.h"
#include "UI/Views/CViewClip.h"

#include <cstdint>

namespace zun
{

class CImageSet;
class CSector;
class CSectorMap;
class CViewColors;
class CViewSharedServices;
class CViewWindowRenderer;

// The layer between the input events and the view; it adds nothing.
class CViewBase : public CViewBaseCtlEvents
{
};

class CView : public CViewBase, public CSectorMapView, public CSharedDataView
{
public:
    CView() noexcept = default;
    ~CView() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // Links the view into its window (sector map, shared data, palette for a
    // root) and sets up its colour record and its clips 0 and 1.
    [[nodiscard]] CError* init() override;
    // The attributes, then the content measure.
    [[nodiscard]] CError* initAttrs() override;
    // A root view lays out its tree and reports "content-ready"; every view
    // then sends "view-ready".
    [[nodiscard]] CError* initChilds() override;
    // Lets go of the colour record and leaves the sector map.
    void detachFromParent() override;

    // \name Layer operations
    void invalidateChildArea(const CAreaRect& rect, CViewBasePlacement* child) override;
    [[nodiscard]] CError* updateMouseHover() override;
    double getCurrentTime() const override;
    // New clips and rectangles in window pixels; moves the sector-map entry,
    // announces changes and keeps automatic scroll ratios.
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;

    // \name Drawing (the renderer calls these; subclasses draw)
    // Paints the view into one sector; the base draws nothing.
    virtual void draw(CSector& sector) { (void)sector; }
    // Once per frame before any sector of the view; false leaves it out.
    virtual bool prepareDraw() { return true; }
    // Adds a clip cut to clip 0 (clip 0 itself has no parent); returns its index.
    int addClip();

    // \name Diagnosis
    // Writes the node (null: this view), its attributes, its area and its
    // subtree to the log; extra lines come first in the node's block.
    [[nodiscard]] virtual CError* dumpTree(CObject* node, int32_t depth, const CObjArray<CString>* extra);

    // \name Window services (a view without a renderer gets the stated defaults)
    // The object named by the root view's "window" when it is a renderer, or null.
    CObject* getWindowRenderer() const;
    void setCursorVisible(bool visible);
    // The pointer in window pixels, or relative to the clip or total area; false
    // outside. Without a renderer or native window: (-1, -1) and false.
    bool getMousePosition(double position[2], bool useClipArea, bool relative);
    void moveMouseCursor(const double position[2]);
    void moveMouseCursorLocal(const double position[2]);
    double getDragSpeedFactor() const;
    CView* getTopWindowRootView() const;
    void getWindowOrigin(double origin[2]) const;
    void listenWindowRender(const CString& handlerEvent);
    [[nodiscard]] CError* requestScrollerUpdate();
    [[nodiscard]] CError* forwardMouseWheel(CAttrMap& args);
    bool isMouseInWindow() const;
    void moveMouseCursorInWindow(const double position[2]);
    void* getNativeWindow() const;
    void** getNativeWindowRef() const;

    // \name State
    CObject* windowSharedData() const noexcept { return m_windowSharedData; }
    CSectorMap* sectorMap() const noexcept { return m_sectorMap; }
    CViewColors* colors() const noexcept { return m_colors; }
    bool usesSharedColor() const noexcept { return m_usesSharedColor; }
    int clipCount() const noexcept { return m_clips.count(); }
    CViewClip* clip(int index) const noexcept { return m_clips[index]; }
    CView* getParentView() const noexcept { return m_parentCView; }
    CView* getRootView() const noexcept { return m_rootCView; }
    const CAreaRect& lastClipArea() const noexcept { return m_lastClipArea; }
    const CAreaRect& lastTotalArea() const noexcept { return m_lastTotalArea; }
    bool debugArea() const noexcept { return m_debugArea; }
    bool areViewAreaUpdatesRequested() const noexcept { return m_areViewAreaUpdatesRequested; }
    bool isAutoRatioX() const noexcept { return m_isAutoRatioX; }
    bool isAutoRatioY() const noexcept { return m_isAutoRatioY; }
    // Set by the drawing and popup code that comes with the later layers.
    CImageSet* imageSet() const noexcept { return m_imageSet; }
    double gradientStartTime() const noexcept { return m_gradientStartTime; }
    bool isGradientAnimated() const noexcept { return m_isGradientAnimated; }
    bool hasLocalPopup() const noexcept { return m_hasLocalPopup; }
    // Written and read by the renderer before and during a frame.
    bool isEffectivelyDisabled = false;
    bool isPrepared = false;

    // \name Attributes and events of the view layer
    [[nodiscard]] virtual CError* attrColor(CAttrValue& v);
    [[nodiscard]] virtual CError* attrDebugArea(CAttrValue& v);
    [[nodiscard]] virtual CError* attrImageSet(CAttrValue& v);
    [[nodiscard]] virtual CError* attrImageSetRange(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsGradientAnimated(CAttrValue& v);
    [[nodiscard]] virtual CError* onCloseWindow();
    [[nodiscard]] virtual CError* onDropFiles(CAttrMap& args);
    [[nodiscard]] virtual CError* onDynamicPaletteUpdated();
    [[nodiscard]] virtual CError* onGradientTimer();
    [[nodiscard]] virtual CError* onMinimizeWindow();
    [[nodiscard]] virtual CError* onPreCloseWindow(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupClosed();
    [[nodiscard]] virtual CError* onPopupCreated(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupToggle(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupResult(CAttrMap& args);
    [[nodiscard]] virtual CError* onRequestViewAreaUpdates();

    // \name CSectorMapView
    int32_t sectorZIndex() const noexcept override { return zIndex(); }
    bool sectorIsDynamic() const noexcept override { return isDynamic(); }
    bool sectorIsDecorative() const noexcept override { return isDecorative(); }
    double sectorOpacity() const noexcept override { return effectiveOpacity(); }
    bool sectorIsClickThrough() const noexcept override { return isClickThrough(); }
    bool sectorHasHint() const noexcept override;
    const CViewArea* sectorArea() const noexcept override { return viewArea(); }
    CSectorMapView* sectorParent() const noexcept override { return m_parentCView; }
    int sectorChildCount() const noexcept override;
    CSectorMapView* sectorChild(int index) const noexcept override;

    // \name CSharedDataView
    CObject* sharedParentView() const noexcept override { return m_parentCView; }
    bool sharedIsDisabled() const noexcept override;
    CObject* sharedWindow() const noexcept override;

private:
    CError* initColors();
    CError* updateScrollRatio(bool horizontal, const CAreaRect& clip);
    CViewWindowRenderer* renderer() const;
    CSectorMap* rootSectorMap() const noexcept;
    void dumpLine(const char* format, const CString& a, const CString& b) const;

    bool m_debugArea = false;
    CObject* m_windowSharedData = nullptr;
    CViewSharedServices* m_services = nullptr;
    CSectorMap* m_sectorMap = nullptr;
    CArray<CViewClip*> m_clips;
    CViewColors* m_colors = nullptr;
    double m_gradientStartTime = 0.0;
    CImageSet* m_imageSet = nullptr;
    bool m_isAutoRatioX = false;
    bool m_isAutoRatioY = false;
    bool m_usesSharedColor = false;
    bool m_isGradientAnimated = false;
    bool m_hasLocalPopup = false;
    bool m_areViewAreaUpdatesRequested = false;
    CAreaRect m_lastClipArea;
    CAreaRect m_lastTotalArea;
    CTreeMap<CString, CString> m_popupWindows;
    CView* m_parentCView = nullptr;
    CString* m_localPopupName = nullptr;
    CView* m_rootCView = nullptr;
};

} // namespace zun
