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

class CColor;
class CImage;
class CImageLayer;
class CImageSet;
class CSector;
struct CCurveDraw;
struct CLayerDraw;
struct CRectI;
class CSectorMap;
class CViewColors;
class CViewSharedServices;
class CViewWindowRenderer;

// An image of the view's image set prepared for one frame: one pooled draw
// record per layer (null where the view has no window shared data), and the
// first layer's canvas in window pixels.
struct CImageList
{
    int32_t size[2] = {0, 0};
    CArray<CLayerDraw*> blits;
    int32_t count = 0;
};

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
    // Main thread, once per frame before any sector is painted: settles the
    // colour rows the frame draws with (both states of a cross-fade), resolves
    // the colour record, then runs prepareDraw. False leaves the view out.
    bool prepareFrame();
    // Paints the view into one sector: straight, through the opacity layer when
    // translucent, and as a cross-fade of two passes while its colour target
    // morphs. Any drawing thread; several sectors of one view may be painted at
    // once. It writes only the sector and its bitmaps.
    void drawSector(CSector& sector);
    // Paints the view into one sector's current target; the base draws nothing.
    virtual void draw(CSector& sector) { (void)sector; }
    // Once per frame before any sector of the view; false leaves it out.
    virtual bool prepareDraw() { return true; }

    // \name Clips (main thread; an index outside the list does nothing)
    // Adds a clip cut to clip 0 (clip 0 itself has no parent); returns its index.
    int addClip();
    // Clips from index 2: a rectangle in layout units relative to the corner of
    // the total area, cut to clip 0.
    void setClipRect(int32_t index, double x, double y, double width, double height);
    void resetClip(int32_t index);

    // \name Drawing services (drawing threads, into the sector's current target)
    void highlightClip(CSector& sector, int32_t index);
    // At the effective draw opacity; a disabled view fills with its disabled colour.
    void fillClipArea(CSector& sector, int32_t index, const CColor& colour, uint32_t rampIndex);
    // Position in window pixels; tiles repeat the image over the sector.
    void drawImageList(CSector& sector, const CImageList& list, int32_t x, int32_t y, int32_t clipIndex,
                       bool tileAcross, bool tileDown);
    void runFill(CSector& sector, const CCurveDraw& record);
    // A horizontal (x1 != x2, on row y1) or vertical one-pixel line in window pixels.
    void drawLine(CSector& sector, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CColor& colour,
                  uint32_t rampIndex, double opacity);

    // \name Preparation services (main thread, in prepareDraw)
    void prepareImageList(CImageList& list, int32_t image, bool stateOffset, bool ignoreColorOpacity,
                          CColor* firstLayerColor, double opacity);
    void prepareImageBlit(CLayerDraw*& out, CImageLayer& layer, CColor* colour, bool textVariant,
                          bool ignoreColorOpacity, double opacity);
    void prepareFill(CCurveDraw& record, bool thin, bool sampled, bool filled, bool perRowOpacity,
                     double edgeValue, double splitValue, double splitPosition);
    void getAlignedImageCoords(int32_t image, bool stateOffset, int32_t alignH, int32_t alignV,
                               int32_t clipIndex, int32_t position[2]);
    void getImageSize(int32_t image, bool stateOffset, double& width, double& height, bool windowScale);
    void getImageColor(int32_t image, bool stateOffset, CColor*& colour, uint32_t& value);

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
    // The set the "image-set" attribute names (or the one setImageSet gave).
    CImageSet* imageSet() const noexcept { return m_imageSet; }
    // For controls that build their images at run time; "image-set" replaces it.
    void setImageSet(CImageSet* set) noexcept { m_imageSet = set; }
    double gradientStartTime() const noexcept { return m_gradientStartTime; }
    bool isGradientAnimated() const noexcept { return m_isGradientAnimated; }
    bool hasLocalPopup() const noexcept { return m_hasLocalPopup; }
    // The local popup's window name (null: none).
    const CString* localPopupName() const noexcept { return m_localPopupName; }
    // The open popup windows by tag, kept on the outermost window's root view.
    const CString* popupWindowFor(const CString& tag) const;
    void setPopupWindow(const CString& tag, const CString& window);
    // Drops the tag's entry when it names that window (a newer popup keeps its own).
    void removePopupWindow(const CString& tag, const CString& window);
    int popupWindowCount() const noexcept { return m_popupWindows.count(); }
    // Shows the chain's first line in the error popup ("win-error-message-tag");
    // returns whether there was an error. The chain is consumed.
    bool showError(CError* error, const CString& title, bool copyAllowed);
    // A size in points other than the popup's own for a long message (0: its own).
    void showErrorMessage(const CString& text, const CString& title, bool copyAllowed, double width = 0.0,
                          double height = 0.0);
    // Answers a window closer's "pre-close-window" ("queue-id", "window-closer")
    // with "confirm-close-window" or "deny-close-window", posted or at once.
    [[nodiscard]] CError* replyToWindowCloser(CAttrMap& args, bool confirm, bool post);
    // Written and read by the renderer before and during a frame.
    bool isEffectivelyDisabled = false;
    bool isPrepared = false;

    // \name Attributes and events of the view layer
    [[nodiscard]] virtual CError* attrColor(CAttrValue& v);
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
    CView* sectorView() noexcept override { return this; }
    // The object as a child view in this view's window; null for another
    // window's root (a popup under its opener) or a non-view.
    const CView* sectorChildView(const CObject* object) const noexcept;

    // The member of a tab group that follows this view (precedes it, backwards), wrapping,
    // that is shown and enabled and is not skip; null when this view is no member or none is.
    CView* nextUsableInTabGroup(const CObjArray<CString>& members, bool backwards,
                                const CObject* skip = nullptr) const;

    // \name CSharedDataView
    CObject* sharedParentView() const noexcept override { return m_parentCView; }
    bool sharedIsDisabled() const noexcept override;
    CObject* sharedWindow() const noexcept override;

private:
    CError* initColors();
    // The image of the set (offset by the current range), or null.
    CImage* findImage(int32_t image, bool stateOffset) const;
    // The clip's part of the sector (index 1 with sectorClip: the sector's clip).
    bool clipInSector(const CSector& sector, int32_t index, bool sectorClip, CRectI& out) const;
    double pixelScale() const noexcept;
    int32_t drawRowOf(const CString& colorState) const noexcept;
    CError* updateScrollRatio(bool horizontal, const CAreaRect& clip);
    CViewWindowRenderer* renderer() const;
    CSectorMap* rootSectorMap() const noexcept;
    void dumpLine(const char* format, const CString& a, const CString& b) const;

    bool m_debugArea = false; // "debug-area"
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
    bool m_handlingPopupResult = false;
};

} // namespace zun
