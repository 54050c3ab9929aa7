// The model of the curve editor ("ui:control-surface"): its settings and links,
// the records of its layers (kept in step with the layers' UI parameters), the
// selection sets, the mapping between parameter values and plot fractions, and
// the write-back of edited points into the parameters. The points themselves
// live in the parameters; the records are their cache. Main thread only.
//
// Files (one class over four levels: Base, Events, Visual, CControlSurface):
// CControlSurfaceBase.cpp: set-up, layer records, parameters to records and
// back, hit tests, selection; CControlSurfacePoints.cpp: adding, removing and
// resetting points, filter types; CControlSurfaceWholeCurve.cpp: simple-XY data;
// CControlSurfaceSync.cpp: simple-XY order and the unhold timer;
// CControlSurfaceGlue.cpp: glue to the graph; CControlSurfaceFreeform.cpp:
// freeform drawing; CControlSurfaceEvents.cpp: attributes and named events;
// CControlSurfaceDrag.cpp: pointer motion and point drags;
// CControlSurfaceMouse.cpp: the left button, zoom; CControlSurfaceButtons.cpp:
// wheel, right and extra buttons; CControlSurfaceCrosshair.cpp: read-outs;
// CControlSurfaceCsv.cpp: curve files; CControlSurfaceAutoScroll.cpp:
// auto-scroll, the popup's choice; CControlSurfaceVisual.cpp: drawing;
// CControlSurfaceShapeDrags.cpp: bandwidth, dynamics, strokes, panning.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "UI/Controls/CurveEditor/CControlSurfaceAxis.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSweep.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Windows/CDragInfo.h"

namespace zun
{

class CAudioInterfaceClient;
class CControlSurfaceSelection;
class CDynamicPalette;
class CGlobalSettings;
class CRuler;

class CControlSurfaceBase : public CControlSurfaceStructs
{
public:
    CControlSurfaceBase() noexcept = default;
    ~CControlSurfaceBase() override;

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name What other displays call
    bool isInSelection(CUIParam* param, int item) override;
    bool isColorizedBandsEnabled() override { return modes.colorizedBandsEnable; }
    double getBandValue(int index) override;
    bool getColorizedBands(int index, CArray<int32_t>& bands, CArray<int32_t>& previous) override;
    [[nodiscard]] CError* updateLayers() override;
    [[nodiscard]] CError* glueToGraph();
    // Finds the snap point under the pointer; a change redraws the snap mark.
    void updateSnapPoint();
    void findSnapPoint();
    // At most one "update-exported-readouts" is outstanding.
    void scheduleExportedReadouts();

    // \name Slots the later layers of the class fill in
    virtual void updateScrollOffsets() {}
    [[nodiscard]] virtual CError* updatePointViews() { return nullptr; }
    // Publishes "current-graph-point": the hovered band, else the current one;
    // -1 when that band is off, unless forced.
    [[nodiscard]] virtual CError* updateCurrentGraphPoint(bool isForced);
    // "curpos-db-delta" of the read-outs, once per frame and after each
    // pointer move.
    [[nodiscard]] virtual CError* updateSpectrumDifference() { return nullptr; }
    // What a change of hover shows: the points' and segments' marks (segment
    // -1: none) and the snap mark. Here the whole view; the drawing layer
    // knows where they are.
    virtual void invalidateHoverMarks(const CArray<CPointRef>& points, const int32_t segments[2],
                                      bool snapMark)
    {
        (void)points;
        (void)segments;
        (void)snapMark;
        invalidate();
    }

    // \name Layers and points
    int addLayer(const CString& name);
    int layerCount() const noexcept { return layers.count(); }
    CControlSurfaceLayerData* layer(int index) noexcept;
    bool isValidRef(const CPointRef& ref) const noexcept;
    // The record of a valid reference (grown from the template), or null.
    CControlSurfacePoint* getPoint(const CPointRef& ref);
    int findLayer(const CString& name) const;
    int getLayerGroup(int layer);
    CString getPointLabel(const CPointRef& ref);
    int getPointFilterMode(const CPointRef& ref);
    void sortPoints(int layer);
    void refreshLayer(int layer);

    // \name Layer record setters (the layer objects call these)
    void setLayerColorSwatch(int layer, CColorSwatch* swatch);
    void setLayerFreeformThreshold(int layer, double value);
    void setLayerFreeformPointCount(int layer, uint32_t value);
    void setLayerDragSegments(int layer, bool value);
    void setLayerEditable(int layer, bool value);
    void setLayerSorted(int layer, bool value);
    void setLayerVertical(int layer, bool value);
    void setLayerVisible(int layer, bool value);
    // Binds an axis; 0 x, 1 y, 2 alternative y (not listened to).
    void setLayerMinMax(int layer, int axis, CMinMax* minMax);
    void setLayerMinDistance(int layer, double value);
    [[nodiscard]] CError* setLayerPointCount(int layer, int count);
    void applyLayerPoints(int layer, const CObjArray<CControlSurfacePoint>& list);

    // \name Parameters to records
    // Virtual so that a test can watch the dispatch order.
    [[nodiscard]] virtual CError* onLayerUIParamChange(int layer, CUIParam* param, int first, int count);
    void readPointFromParams(const CPointRef& ref, CUIParam* param, bool& xChanged);
    // Simple XY mode: the points are the (x, y) pairs of the XY bridge's first
    // non-empty data item, plain doubles in the units of the layer's axes
    // (plot fractions on an axis without a range object).
    void readWholeCurve(int layer);
    // Writes the layer's points back as that item, in the same form.
    void writeWholeCurve(int layer);
    bool isWholeCurveLayer(int layer) const noexcept;
    // Files a new point (plot fractions, y upwards) among a whole curve's by x.
    void insertWholeCurvePoint(int layer, double fx, double fy);
    // Between a value in an axis' own units and a plot fraction.
    double axisValueToFraction(bool yAxis, int layer, double value);
    double fractionToAxisValue(bool yAxis, int layer, double fraction);
    void updateLayerParamActivity(int layer);
    void setLayerParamInactive(int layer);

    // \name Records to parameters
    void flagPointDirty(const CPointRef& ref);
    void flagLayerDirty(int layer);
    // Offsets of a linked layer's point, in normalised parameter units.
    void queueLinkedOffset(int layer, int point, double dx, double dy, bool movesX, bool movesY);
    [[nodiscard]] CError* flushPointEdits();
    // Keeps a simple-XY layer's items in x order (a new position, when given,
    // joins them) and renumbers every reference into the layer; writes the
    // parameter only when the order changed. group -1: the current one.
    [[nodiscard]] CError* sortSimpleXYPoints(int layer, int group, const double* newPosition);
    // The parameters collect their changes from the press until the batch ends.
    void beginParamBatch();
    // After a release: the batch ends "unhold-time" seconds later.
    [[nodiscard]] CError* startUnholdTimer();
    [[nodiscard]] CError* endParamBatch();

    // \name Conversions (axis false: x, true: y)
    CControlSurfaceAxis getAxis(bool yAxis, int layer, bool& mapped);
    double viewToNorm(bool yAxis, int layer, double fraction);
    double normToView(bool yAxis, int layer, double norm);
    double clampToUnit(double v) const noexcept;
    static bool positionsDiffer(double ax, double ay, double bx, double by) noexcept;

    // \name Hit testing and point geometry (view pixels)
    int hitTestPoint(bool onlyEditable, bool horizontalOnly, bool ignoreHitRect, double x, double y,
                     double radius);
    int hitTestSegment(bool onlyEditable, double x, double y);
    // Relative position 0..1 along the segment; nearest is in view pixels.
    double projectOntoSegment(const CControlSurfaceSegment& segment, double x, double y, double nearest[2]);
    bool isInSelectionArea(double x, double y) const noexcept;
    void updatePointerTarget(double x, double y);
    void invalidateChangedPoints();
    // Layers with an inactive parameter, hidden points or no editing are left out.
    bool isEligibleLayer(int layer) const noexcept;

    // \name Adding and removing points (group -1: the parameter's current group)
    // How many points a layer has in a group and how many it may hold: the
    // count parameter's value and maximum (NaN or negative: 0), else in simple
    // XY mode the items of its first position parameter and 999. An unknown
    // layer gives 0 and 0; a count-mode layer without UIParamCount is an error.
    [[nodiscard]] CError* getPointCount(int layer, uint32_t& count, uint32_t& maximum, int group);
    // The most points a layer can hold: its count parameter's maximum, 999 in
    // simple XY mode without one, 0 for no such layer or no way to count.
    uint32_t getMaxPointCount(int layer);
    // A band at a view position; sets newPoint. Refused without error at the
    // layer's maximum and on a simple-XY layer without points. Programmatic
    // (the sweep): no undo entry, the sweep's type and bandwidth.
    [[nodiscard]] CError* addPoint(int layer, bool isProgrammatic, int group, double x, double y);
    // groups, when given, replaces group. commitUndo names the entry; a user
    // action removing several points passes it with the last only.
    [[nodiscard]] CError* removePoint(const CPointRef& ref, bool isProgrammatic, int group, bool commitUndo,
                                      const CArray<int32_t>* groups);
    // Before a point of the layer comes or goes: no drag, hover or selection keeps an
    // index that is about to move, and a whole curve's pending edits land first.
    [[nodiscard]] CError* prepareCountChange(int layerIndex);
    // Octaves to the nearest band that is on, within 0.25..2.5; def without one.
    double getAutoBandwidth(int layer, double fraction, double def);
    // The type "add-band-auto-types" gives the frequency at normalised x; 0 for none.
    double getAutoFilterType(int layer, double normX);
    [[nodiscard]] CError* resetSimpleXYEndpoint(const CPointRef& ref);
    void resetPointAt(bool includeLinkedLayer, double x, double y);
    void resetPoint(const CPointRef& ref);

    // \name Filter types
    // Off -> on restores the type it had; a band never typed gets the automatic type.
    [[nodiscard]] CError* toggleFilterType(const CPointRef& ref, bool isOnlyEnable, bool isCommitUndo,
                                           bool& changed);
    // Asks for the filter-type popup of the point under a view position.
    [[nodiscard]] CError* openPointPopup(double x, double y);

    // \name Selection
    void switchSelection();
    CControlSurfaceSelection* currentSelection() const noexcept { return selection; }
    // The current point a UIParamSel change asked for, made current by the next
    // drawing preparation; errors go to the log.
    void applyPendingCurrentPoint();
    // Makes ref the current point (none: {-1, -1}) and publishes its index.
    [[nodiscard]] CError* setCurrentPoint(const CPointRef& ref, bool clearPending);

    // \name Freeform drawing
    // Enabling resamples the layer's points onto an even row of
    // "freeform-drawing-point-count" points; disabling thins them out again. One
    // undo entry per switch; a layer without its XY or mode parameter is left alone.
    // Without commitUndo the changes stay in the change group for the caller's entry.
    [[nodiscard]] CError* setFreeformDrawing(int layer, bool enable, bool commitUndo = true);

    struct CBandAutoType
    {
        int32_t type;
        int32_t low;
        int32_t high;
    };
    // Parses "add-band-auto-types": triples low, high, type.
    static void parseBandAutoTypes(const CString& text, CArray<CBandAutoType>& out);

    // \name Settings (read at init)
    // How points, segments and their numbers are drawn.
    struct CDisplaySettings
    {
        double brushSizeHorizonSegment = 0.0;
        double brushSizeHoveredSegment = 0.0;
        double brushSizeSegment = 0.0;
        bool isDrawSegments = false;
        int32_t maxPointNumberShown = 0;
        int32_t maxPointNumberShownGroups = 0;
    };
    // What the crosshair read-outs export and where they stand.
    struct CReadoutSettings
    {
        bool copyFreqToClipboard = false;
        bool isExportX = false;
        bool isExportY = false;
        bool isExportBw = false;
        bool isExportDyn = false;
        bool isGainShown = false;
        bool isReadoutPositionFixed = false;
    };
    // Which edits the pointer may make, and how near it must be.
    struct CEditSettings
    {
        double freehandRightButtonDelta = 0.0;
        bool isDblclickAddPoint = false;
        bool isFreehandModeAllowed = false;
        bool isScaleMultiplePoints = false;
        bool isSelectionAreaEnabled = false;
        bool isSimpleXyIgnoreMinmax = false;
        bool isSimpleXyParamMode = false;
        bool isSnapAddBand = false;
        bool isSnapAddBandToCurrent = false;
        bool isSweepingEnabled = false;
        bool isZoomingEnabled = false;
        double maxDistToSegment = 0.0;
        double minDistToSegmentVertex = 0.0;
        CArray<CBandAutoType> addBandAutoTypes;
    };
    CDisplaySettings displaySettings;
    CReadoutSettings readoutSettings;
    CEditSettings editSettings;

    // \name Modes: the attributes' switches (their setters come with the input
    // layer), then what the bound data turned out to be
    struct CModes
    {
        bool colorizedBandsEnable = false;
        bool isBandHidingEnabled = false;
        bool isCrosshairShown = false;
        bool isGluedMode = false;
        bool isSliderMode = false;
        bool uiStyleShadowHidden = true;
        int32_t updateFps = 0;
        uint8_t isGlueApplied = 0;
        uint8_t isWholeCurveData = 0;
    };
    CModes modes;

    // \name The model
    CObjArray<CControlSurfaceLayerData> layers;
    int32_t activeLayer = 0;
    CString selectionKey;
    CString selectionKeyCurrent;
    CUIParamChangeGroup changeGroup;
    CControlSurfaceSweep sweep;

    // \name Links to other objects, resolved at init
    struct CLinkTargets
    {
        CTarget<CColorSwatch*> colorSwatch;
        CTarget<CObject*> graph;
        CTarget<CAudioInterfaceClient*> interfaceClient;
        CTarget<CDynamicPalette*> palette;
        CTarget<CGlobalSettings*> globalSettings;
        // The rulers of "ruler", then two per hairline child in slider mode.
        CObjArray<CTarget<CRuler*>> rulers;
        CTarget<CView*> scrollerBaseViewX;
        CTarget<CView*> scrollerBaseViewY;
        CTarget<CView*> scrollerBaseViewYAlt;
        CTarget<CObject*> spectrumContainer;
        CTarget<CView*> zoomInLabel;
        CTarget<CObject*> unholdTimer;
        CTarget<CObject*> updateTimer;
        CTarget<CObject*> freqNotifyObject;
        CTarget<CObject*> freqNotifyTimer;
    };
    CLinkTargets linkTargets;

    // \name The display model the drawing layer builds (view pixels unless noted)
    struct CDisplayModel
    {
        double plotRect[4] = {0.0, 0.0, 0.0, 0.0};
        CObjArray<CControlSurfaceDisplayPoint> displayPoints;
        CObjArray<CControlSurfaceSegment> segments;
        // Grows with the editable points; the first sliderCount are in use.
        CObjArray<CControlSurfaceSlider> sliders;
        int32_t sliderCount = 0;
        CPointRef sliderTargetPoint;
        uint8_t isSliderInvalidated = 0;
        // Clip areas added at init: the crosshair's two lines.
        int32_t crosshairClips[2] = {0, 0};
    };
    CDisplayModel displayModel;

    // \name Gesture state the drawing reads (the pointer handling sets it)
    // The point in focus and the read-outs that follow it.
    struct CPointFocus
    {
        CPointRef hoveredPoint;
        int32_t hoveredSegment = -1;
        // The point the last addPoint made; {-1, -1} before and during an add.
        CPointRef newPoint;
        CPointRef pendingCurrentPoint;
        uint8_t isCurrentGraphPointPending = 0;
        uint8_t isCurrentGraphPointHeld = 0;
        uint8_t exportedReadoutsPending = 0;
    };
    // The drag of points; a click on a segment locks its x axis.
    struct CDragStart
    {
        double x;
        double y;
    };
    struct CDragState
    {
        CDragInfo pointDrag;
        CPointRef draggedPoint;
        int32_t draggedSegment = -1;
        double draggedSegmentParam = 0.0;
        CArray<CPointRef> activePoints;
        uint32_t dragAxisVertical = 0;
        uint8_t isButtonHeld = 0;
        uint8_t isDragMoved = 0;
        uint8_t isDraggedSegmentRemapped = 0;
        uint8_t isPointDragActive = 0;
        double cursorToPointOffset[2] = {0.0, 0.0};
        CArray<CDragStart> dragStarts;
        CArray<CUIParam*> gestureParams;
    };
    // What the press of the left button found.
    struct CPressState
    {
        uint8_t isPointerOutside = 1;
        double pressPosition[2] = {0.0, 0.0};
        uint8_t isShiftAtPress = 0;
        uint8_t isDoubleClickPress = 0;
        uint8_t hadSelectionAtPress = 0;
        uint8_t isReleaseConsumed = 0;
    };
    // The gestures other than point drags: freeform strokes, panning, snap adds, zoom.
    struct CGestureState
    {
        uint8_t isFreeformStroke = 0;
        double strokeLastPoint[2] = {0.0, 0.0};
        double strokeLength = 0.0;
        uint8_t isPanning = 0;
        uint8_t isPendingSnapAdd = 0;
        double snapPoint[2] = {0.0, 0.0};
        uint8_t isZoomRectangle = 0;
        double zoomRectStart[2] = {0.0, 0.0};
    };
    // The rubber band.
    struct CSelectionArea
    {
        uint8_t isSelectionArea = 0;
        double selectionAreaRect[4] = {0.0, 0.0, 0.0, 0.0};
        double selectionAreaStart[2] = {0.0, 0.0};
        // Its clip area, added at init.
        int32_t selectionAreaClip = 0;
        // Positions (window pixels) of its top, bottom, left, right edges.
        int32_t selectionAreaEdges[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    };
    // The bandwidth and dynamics drags by horizontal travel.
    struct CShapeDrags
    {
        CDragInfo bandwidthDrag;
        CDragInfo dynamicsDrag;
        uint8_t isBandwidthDragging = 0;
        uint8_t isDynamicsDragging = 0;
        CArray<double> bandwidthStartValues;
        CArray<double> dynamicsStartValues;
        CPointRef scaleReferencePoint;
        double scaleSign = 1.0;
    };
    // Auto-scroll: the offsets the scrollers move towards (x, y).
    struct CAutoScroll
    {
        double autoScrollTarget[2] = {0.0, 0.0};
        uint8_t isAutoScrollPending = 0;
    };
    CPointFocus pointFocus;
    CDragState dragState;
    CPressState pressState;
    CGestureState gestureState;
    CSelectionArea selectionArea;
    CShapeDrags shapeDrags;
    CAutoScroll autoScroll;

protected:
    struct CLinkedOffset
    {
        double dx;
        double dy;
        uint8_t movesX;
        uint8_t movesY;
        int32_t layer;
        int32_t point;
    };
    struct CPending
    {
        CUIParam* param;
        int32_t point;
        CUIParamValue value;
    };

    void collectPointValues(int layer, int point, CArray<CPending>& pending);
    static void addPending(CArray<CPending>& pending, CUIParam* param, int point, const CUIParamValue& value);

    CControlSurfaceSelection* selection = nullptr;
    CTreeMap<CString, CControlSurfaceSelection*> selections;
    // Edited points waiting for flushPointEdits.
    struct CWriteBack
    {
        CTreeMap<int32_t, bool> dirtyLayers;
        CTreeMap<int32_t, CTreeMap<int32_t, bool>> dirtyPoints;
        CArray<CLinkedOffset> linkedLayerOffsets;
    };
    CWriteBack writeBack;
    struct CRedrawEntry
    {
        double x;
        double y;
        CPointRef ref;
        uint8_t isInDragList;
        uint8_t isSelected;
    };
    CArray<CRedrawEntry> pointRedrawCache;
};

} // namespace zun
