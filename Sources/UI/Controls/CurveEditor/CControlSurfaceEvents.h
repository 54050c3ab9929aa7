// The input layer of the curve editor: its attribute setters and named events.
// Handlers whose behaviour comes with the gesture, CSV and event layers
// succeed without doing anything until then. Main thread only.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

namespace zun
{

class CControlSurfaceEvents : public CControlSurfaceBase
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // \name Attributes
    [[nodiscard]] virtual CError* attrColorizedBandsEnable(CAttrValue& v);
    [[nodiscard]] virtual CError* attrIsGluedMode(CAttrValue& v);
    [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& v);

    // \name Events
    [[nodiscard]] virtual CError* onAutoScrollTimer();
    [[nodiscard]] virtual CError* onCopyGroup(CAttrMap& args);
    [[nodiscard]] virtual CError* onCsvLoad();
    [[nodiscard]] virtual CError* onCsvSave();
    [[nodiscard]] virtual CError* onDisableFreeformDrawing();
    [[nodiscard]] CError* onDynamicPaletteUpdated() override;
    [[nodiscard]] virtual CError* onFreqNotifyTimer();
    [[nodiscard]] virtual CError* onMinMaxUpdate(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onReset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSelNext();
    [[nodiscard]] virtual CError* onSelPrev();
    [[nodiscard]] virtual CError* onToggleFreeformDrawing(CAttrMap& args);
    [[nodiscard]] virtual CError* onUnholdTimer();
    [[nodiscard]] virtual CError* onUpdateExportedReadouts();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // Once loaded: the scrollers' offsets become the auto-scroll's start.
    void updateScrollOffsets() override;

    // \name Pointer presence and motion
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;

    // \name Point drags (view pixels)
    // Starts as if the pointer had been pressed at (grabX, grabY); grabbed none:
    // the point or segment under (x, y).
    [[nodiscard]] CError* beginPointDrag(const CPointRef& grabbed, double x, double y, double grabX,
                                         double grabY);
    [[nodiscard]] CError* pointDragStep(bool isLinked, bool isFine);
    void prepareDragValues(bool withCursorOffset);
    void endPointDrag();
    void addActivePoint(const CPointRef& ref);
    // Where the dragged point or the grabbed place of the dragged segment is.
    bool getHoverAnchor(double out[2]);
    // A press on empty space with a snap position, once the pointer moved.
    // \name Left button
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    // The button came up somewhere else (outside the window, over another
    // view): the gesture ends where the pointer is, as a release would end it.
    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* handleDoubleClick(bool isCtrl, bool& handled, double x, double y);
    [[nodiscard]] CError* pressOutsideSelection(bool isShift, double x, double y);
    [[nodiscard]] CError* resetZoom();
    // end: x / plot width, y / plot height.
    [[nodiscard]] CError* zoomToRectangle(double endX, double endY);
    // The update timer's ticks flush the edits while a button is held.
    void listenUpdateTimer(bool listen);
    // Both buttons start a freeform stroke so; isReset: touched bands go back to default.
    [[nodiscard]] CError* startStroke(bool isReset, double x, double y);

    // \name Wheel, right and extra buttons
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    // As the right release, without selecting every point.
    [[nodiscard]] CError* onMouseCancelR() override;
    // The ending steps both right-button ends share; the first error is returned.
    [[nodiscard]] CError* endRightGesture();
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    // The active layer's frequency at a view x (1.0 without an x axis), inside the plot.
    double frequencyAt(double viewX);
    // The frequency under the pointer to the clipboard, with its notification.
    [[nodiscard]] CError* copyFrequency(CAttrMap& args);
    [[nodiscard]] CError* snapAdd(double x, double y, bool isLinked, bool isFine);

    // \name Gestures the motion continues (their behaviour comes later)
    [[nodiscard]] virtual CError* bandwidthDragStep(bool) { return nullptr; }
    [[nodiscard]] virtual CError* dynamicsDragStep(bool) { return nullptr; }
    [[nodiscard]] virtual CError* endBandwidthDrag() { return nullptr; }
    [[nodiscard]] virtual CError* endDynamicsDrag() { return nullptr; }
    [[nodiscard]] virtual CError* freeformStrokeTo(bool, double, double) { return nullptr; }
    [[nodiscard]] virtual CError* panScrollerViews(double, double) { return nullptr; }
    // The rubber band from its start to a view position, with its clip and edges.
    [[nodiscard]] CError* updateSelectionArea(double x, double y);

    // \name Crosshair read-outs
    // The "curpos-" attributes and the crosshair lines from the pointer, the
    // point in focus and the selection; the first attribute that fails ends it.
    [[nodiscard]] CError* updateExportedReadouts();
    // "curpos-db-delta": the second (or underlay) spectrum minus the first under the pointer.
    [[nodiscard]] CError* updateSpectrumDifference() override;
    // The nearest note with its octave (A4, C#5) and the detune in cents;
    // false, an empty name and 0 cents for a frequency without a note (0 Hz or below).
    static bool noteName(double frequency, CString& name, int32_t& cents);
    // Components clamped to 0..1, to 0..255 rounded half away from zero.
    static void colorToBytes(const double rgb[3], int32_t bytes[3]) noexcept;
    // Rectangles in view pixels (x, y, width, height); null empties a line.
    void setCrosshairLines(const double horizontal[4], const double vertical[4]);

    // \name Auto-scroll (scroll offsets 0 .. 1 - ratio of the base views)
    // Moves autoScrollTarget so that the normalised position (x, y upwards)
    // ends 20 pixels inside the visible part; first starts from the offsets.
    void extendScrollTarget(bool first, double x, double y);
    // 15 % of the way to the target; the pass ends when no offset changes.
    [[nodiscard]] CError* stepAutoScroll();

    // The filter-type popup's choice for every selected band.
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    // \name Keys
    // Delete and the arrows while bands are selected and no gesture runs.
    bool takesKey(int32_t code, bool ctrl) const noexcept override;
    [[nodiscard]] CError* onKeyPress(CAttrMap& args) override;
    // Every selected band, one undo entry.
    [[nodiscard]] CError* removeSelectedPoints();
    // Moves the selected bands by fractions of the plot (y upwards), one undo entry.
    [[nodiscard]] CError* moveSelectedPoints(double dx, double dy);
};

} // namespace zun
