/*
 * Keeps the curve editor's point records and the UI parameters in step. Parameter changes arrive
 * in onLayerUIParamChange, which adjusts the layer's point count, converts normalised values to
 * plot fractions and sorts again. Edits to records are only flagged as dirty; flushPointEdits
 * converts them back later and writes them in runs. Points are named by layer and index, and
 * isValidRef tells whether such a reference still holds, because a layer's count can shrink under
 * it. Hit tests and hover handling work on the display model, whose entries carry the same
 * references, and init has to run first, as it makes the selection and the links.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColors.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zun
{

namespace
{

CString decimal(int v)
{
    // The longest 32-bit value, -2147483648, needs 11 characters and the terminator, so 16 bytes
    // are enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", v);
    return CString(text);
}

// Rebuilds of a layer read its parameters in this order.
CUIParam* CControlSurfaceLayerData::*const kPositionParams[] = {
    &CControlSurfaceLayerData::UIParamXY,  &CControlSurfaceLayerData::UIParamX,
    &CControlSurfaceLayerData::UIParamY,   &CControlSurfaceLayerData::UIParamBW,
    &CControlSurfaceLayerData::UIParamDyn,
};

// beginParamBatch and endParamBatch walk this same list, so a parameter that starts collecting
// there is also flushed there. The count and selection parameters are not in it.
CUIParam* CControlSurfaceLayerData::*const kBatchParams[] = {
    &CControlSurfaceLayerData::UIParamXY,
    &CControlSurfaceLayerData::UIParamX,
    &CControlSurfaceLayerData::UIParamY,
    &CControlSurfaceLayerData::UIParamBW,
    &CControlSurfaceLayerData::UIParamDyn,
    &CControlSurfaceLayerData::UIParamFilterMode,
    &CControlSurfaceLayerData::UIParamPrevFilterMode,
};

} // namespace

// Grows the storage with copies of pointTemplate until the index exists. Nothing is removed when a
// layer loses points, so points.count() may exceed pointCount, which is the number that counts.
// The index must not be negative.
CControlSurfacePoint& CControlSurfaceLayerData::pointAt(int index)
{
    while (points.count() <= index)
        points.add(pointTemplate);
    return points[index];
}

// The map owns every selection made by switchSelection; the member "selection" only points at one
// of them and is not deleted separately.
CControlSurfaceBase::~CControlSurfaceBase()
{
    for (auto& entry : selections)
        poolDelete(entry.value);
}

CError* CControlSurfaceBase::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    // Makes the first selection before the links and attributes below are set, so that whatever
    // they trigger finds one.
    switchSelection();
    linkTargets.graph.init(this, CString(), CString(), nullptr, CString("graph"));
    linkTargets.interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    linkTargets.colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    linkTargets.colorSwatch.isRequired = true;
    linkTargets.globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    linkTargets.globalSettings.isRequired = true;
    linkTargets.palette.init(this, CString("ui.palette"), CString(), nullptr, CString());
    linkTargets.palette.listen(CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
    // The change group is bound only if the client's link resolves at this moment.
    if (linkTargets.interfaceClient.get())
        changeGroup.init(linkTargets.interfaceClient.get());
    {
        // The attribute is a list of object names separated by spaces, and each name gets its own
        // link: "a b" gives two rulers.
        CObjArray<CString> names;
        getAttrString("ruler").split(names, ' ', true);
        for (int i = 0; i < names.count(); ++i)
            linkTargets.rulers.add().init(this, names[i], CString(), nullptr, CString());
    }

    displaySettings.brushSizeHorizonSegment = getAttrDouble("brush-size-horizon-segment");
    displaySettings.brushSizeHoveredSegment = getAttrDouble("brush-size-hovered-segment");
    displaySettings.brushSizeSegment = getAttrDouble("brush-size-segment");
    editSettings.freehandRightButtonDelta = getAttrDouble("freehand-right-button-delta");
    readoutSettings.copyFreqToClipboard = getAttrBool("copy-freq-to-clipboard");
    editSettings.isDblclickAddPoint = getAttrBool("is-dblclick-add-point");
    displaySettings.isDrawSegments = getAttrBool("is-draw-segments");
    readoutSettings.isExportX = getAttrBool("is-export-x");
    readoutSettings.isExportY = getAttrBool("is-export-y");
    readoutSettings.isExportBw = getAttrBool("is-export-bw");
    readoutSettings.isExportDyn = getAttrBool("is-export-dyn");
    editSettings.isFreehandModeAllowed = getAttrBool("is-freehand-mode-allowed");
    readoutSettings.isGainShown = getAttrBool("is-gain-shown");
    readoutSettings.isReadoutPositionFixed = getAttrBool("is-readout-position-fixed");
    editSettings.isScaleMultiplePoints = getAttrBool("is-scale-multiple-points");
    editSettings.isSelectionAreaEnabled = getAttrBool("is-selection-area-enabled");
    editSettings.isSimpleXyIgnoreMinmax = getAttrBool("is-simple-xy-ignore-minmax");
    editSettings.isSimpleXyParamMode = getAttrBool("is-simple-xy-param-mode");
    editSettings.isSnapAddBand = getAttrBool("is-snap-add-band");
    editSettings.isSnapAddBandToCurrent = getAttrBool("is-snap-add-band-to-current");
    editSettings.isSweepingEnabled = getAttrBool("is-sweeping-enabled");
    editSettings.isZoomingEnabled = getAttrBool("is-zooming-enabled");
    editSettings.maxDistToSegment = getAttrDouble("max-dist-to-segment");
    displaySettings.maxPointNumberShown = getAttrInt("max-point-number-shown");
    displaySettings.maxPointNumberShownGroups = getAttrInt("max-point-number-shown-groups");
    editSettings.minDistToSegmentVertex = getAttrDouble("min-dist-to-segment-vertex");
    // Overrides the attribute read above, so in simple XY mode freehand drawing is allowed
    // whatever the attribute says. It has to follow that read, which would otherwise overwrite it.
    if (editSettings.isSimpleXyParamMode)
        editSettings.isFreehandModeAllowed = true;
    // "colorized-bands-enable" may have been read before the mode was known.
    if (editSettings.isSimpleXyParamMode)
        modes.colorizedBandsEnable = false;

    pointFocus.isCurrentGraphPointPending = 1;
    struct CFirst
    {
        const char* name;
        const char* text;
        int value;
    };
    static const CFirst kFirst[] = {
        {"curpos-active-color", "Default", 0}, {"curpos-alignment", "bottom", 0},
        {"curpos-band-sel", nullptr, -1},      {"curpos-hide-labels", nullptr, 1},
        {"curpos-hide-spectrum", nullptr, 1},  {"curpos-hide-values", nullptr, 1},
        {"curpos-hide-td-values", nullptr, 1},
    };
    for (const CFirst& f : kFirst)
    {
        // An entry with text is set as a string, one with null text as an integer.
        // "curpos-band-sel" thus starts at -1, the value setCurrentPoint also writes when there is
        // no current point.
        CError* e = f.text ? setAttr(CString(f.name), CString(f.text), true)
                           : setAttrInt(CString(f.name), f.value, true);
        if (e)
            return passError(e, getFullName());
    }
    // The plot starts with a tiny width and height instead of zero, so a division by either stays
    // finite until real ones are set.
    displayModel.plotRect[2] = 0.001;
    displayModel.plotRect[3] = 0.001;
    selectionArea.selectionAreaClip = addClip();
    displayModel.crosshairClips[0] = addClip();
    displayModel.crosshairClips[1] = addClip();
    if (CViewColors* c = colors())
    {
        // Slots 3 and 6 take their colour names from attributes, the others have fixed names. A
        // view without a colour table skips all of this.
        c->setSlotName(0, CString("/CSSelectBG"));
        c->setSlotName(1, CString("/CSSelectLine"));
        c->setSlotName(2, CString("/CSSegment"));
        c->setSlotName(3, getAttrString("segment-underlay-color"));
        c->setSlotName(4, CString("/CrosshairLine"));
        c->setSlotName(5, CString("/GraphCurrentLines"));
        c->setSlotName(6, getAttrString("colorized-bands-color-modifier"));
    }
    parseBandAutoTypes(getAttrString("add-band-auto-types"), editSettings.addBandAutoTypes);
    linkTargets.scrollerBaseViewX.init(this, CString(), CString(), nullptr, CString("scroller-base-view-x"));
    linkTargets.scrollerBaseViewY.init(this, CString(), CString(), nullptr, CString("scroller-base-view-y"));
    linkTargets.scrollerBaseViewYAlt.init(this, CString(), CString(), nullptr,
                                          CString("scroller-base-view-y-alt"));
    linkTargets.spectrumContainer.init(this, CString(), CString(), nullptr, CString("spectrum-container"));
    listenObject(getFullName(), CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(getFullName(), CString("on-csv-save"), CString("perform-csv-save"));
    return nullptr;
}

CError* CControlSurfaceBase::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    listenWindowRender(CString("auto-scroll-timer"));
    sweep.init(*this);
    scheduleExportedReadouts();
    // The label's link is marked as required, so it is made only when zooming is enabled; a
    // document without zooming need not have the label.
    if (editSettings.isZoomingEnabled)
    {
        linkTargets.zoomInLabel.init(this, CString(), CString(), nullptr, CString("zoom-in-label"));
        linkTargets.zoomInLabel.isRequired = true;
    }
    // Both events go out last, when the child views, the sweep and the links have been set up, so
    // a listener can already use the editor.
    if (CError* e = sendEvent(CString("control-surface-ready"), false))
        return passError(e, getFullName());
    return passError(sendEvent(CString("colorized-bands-enable-changed"), false), getFullName());
}

void CControlSurfaceBase::parseBandAutoTypes(const CString& text, CArray<CBandAutoType>& out)
{
    out.clear();
    if (text.isEmpty())
        return;
    CObjArray<CString> parts;
    text.split(parts, ',', true);
    // Reads groups of three: low, high, type. "20,100,1,5000,20000,2" gives two ranges; a seventh
    // number would be dropped, because the condition needs two more parts after i.
    for (int i = 0; i + 2 < parts.count(); i += 3)
    {
        CBandAutoType& range = out.add();
        range.low = parts[i].trimmed().toInt(0);
        range.high = parts[i + 1].trimmed().toInt(0);
        range.type = parts[i + 2].trimmed().toInt(0);
    }
}

// \name Layers and points

int CControlSurfaceBase::addLayer(const CString& name)
{
    // New layers go at the end, so the layer indices stored in existing point references keep
    // their meaning.
    CControlSurfaceLayerData& data = layers.add();
    data.name = name;
    return layers.count() - 1;
}

// Returns null for any index outside the list, -1 included. The methods that take a layer index
// rely on this as their range check.
CControlSurfaceLayerData* CControlSurfaceBase::layer(int index) noexcept
{
    return index >= 0 && index < layers.count() ? &layers[index] : nullptr;
}

// Compares with pointCount and not with the stored records, since records beyond the count may
// linger from a time when the layer had more points.
bool CControlSurfaceBase::isValidRef(const CPointRef& ref) const noexcept
{
    return ref.layer >= 0 && ref.layer < layers.count() && ref.point >= 0 &&
           ref.point < layers[ref.layer].pointCount;
}

// Null for a reference that no longer holds. For a valid one the record is created if need be,
// because setLayerPointCount raises the count without adding records itself.
CControlSurfacePoint* CControlSurfaceBase::getPoint(const CPointRef& ref)
{
    return isValidRef(ref) ? &layers[ref.layer].pointAt(ref.point) : nullptr;
}

int CControlSurfaceBase::findLayer(const CString& name) const
{
    for (int i = 0; i < layers.count(); ++i)
        if (layers[i].name == name)
            return i;
    return -1;
}

int CControlSurfaceBase::getLayerGroup(int index)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return -1;
    // The first bound position parameter decides the group. A layer with none of the three has no
    // group, which callers see as -1.
    for (CUIParam* p : {data->UIParamX, data->UIParamY, data->UIParamXY})
        if (p)
            return p->currentGroup();
    return -1;
}

CString CControlSurfaceBase::getPointLabel(const CPointRef& ref)
{
    // A sweep's temporary points get no label, nor do points or groups beyond the configured
    // maximum.
    if (sweep.isTempPoint(ref))
        return CString();
    CControlSurfacePoint* point = getPoint(ref);
    if (!point)
        return CString();
    const int group = getLayerGroup(ref.layer);
    if (group < 0 || group >= displaySettings.maxPointNumberShownGroups ||
        ref.point >= displaySettings.maxPointNumberShown)
        return CString();
    CString label;
    // The label is a single character counted up from basePointNum: with 49 ('1') the point at
    // index 2 gives 51, '3'. The modulo keeps the code within one byte.
    label.appendChar(char((uint32_t(ref.point) + point->basePointNum) % 256u));
    return label;
}

// Asks the parameter itself and not the record's filterMode, so the answer is current even before
// a change has been read into the record. -1 means no such layer or no filter parameter.
int CControlSurfaceBase::getPointFilterMode(const CPointRef& ref)
{
    CControlSurfaceLayerData* data = layer(ref.layer);
    if (!data || !data->UIParamFilterMode)
        return -1;
    return roundToInt(data->UIParamFilterMode->getValue(ref.point, -1).v[0]);
}

void CControlSurfaceBase::sortPoints(int index)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return;
    // Only the list of indices is sorted; the records stay in place, because a point's index is
    // also its item number in the parameters. With x values 0.5, 0.2, 0.8 the order becomes 1, 0,
    // 2. An unsorted layer keeps plain index order.
    data->pointOrder.clear();
    for (int i = 0; i < data->pointCount; ++i)
        data->pointOrder.add(i);
    if (!data->isSorted)
        return;
    // Insertion sort keeps equal keys in index order and is linear on the
    // already ordered lists every echo brings.
    const bool vertical = data->isVertical;
    auto key = [&](int i)
    {
        const CControlSurfacePoint& p = data->pointAt(i);
        return vertical ? p.y : p.x;
    };
    for (int i = 1; i < data->pointOrder.count(); ++i)
    {
        const int moving = data->pointOrder[i];
        const double k = key(moving);
        int j = i;
        while (j > 0 && key(data->pointOrder[j - 1]) > k)
        {
            data->pointOrder[j] = data->pointOrder[j - 1];
            --j;
        }
        data->pointOrder[j] = moving;
    }
}

void CControlSurfaceBase::refreshLayer(int index)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return;
    sortPoints(index);
    // The count parameter comes first, so the others are read for the right number of points. Each
    // call passes a count of 0, which means all items, and an error from one parameter does not
    // keep the rest from being read.
    CUIParam* const params[] = {
        data->UIParamCount, data->UIParamXY,  data->UIParamX,          data->UIParamY,
        data->UIParamBW,    data->UIParamDyn, data->UIParamFilterMode, data->UIParamPrevFilterMode};
    for (CUIParam* p : params)
        if (p)
            if (CError* e = onLayerUIParamChange(index, p, 0, 0))
            {
                reportAndDeleteErrors(e);
            }
    invalidate();
}

// \name Record setters

void CControlSurfaceBase::setLayerColorSwatch(int index, CColorSwatch* swatch)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data || !swatch || data->colorSwatch.get() == swatch)
        return;
    // The link is made by the swatch's full name, and setting the swatch that is already linked
    // changes nothing.
    data->colorSwatch.init(this, swatch->getFullName(), CString(), nullptr, CString());
    data->colorSwatch.isRequired = true;
    invalidate();
}

void CControlSurfaceBase::setLayerFreeformThreshold(int index, double value)
{
    if (CControlSurfaceLayerData* data = layer(index))
        data->freeformDistanceThreshold = value;
}

void CControlSurfaceBase::setLayerFreeformPointCount(int index, uint32_t value)
{
    if (CControlSurfaceLayerData* data = layer(index))
        data->freeformPointCount = value;
}

namespace
{

// Returns whether the field really changed, so the setters below redraw or sort only when there is
// a reason to.
bool store(uint8_t& field, bool value) noexcept
{
    if (field == uint8_t(value))
        return false;
    field = uint8_t(value);
    return true;
}

} // namespace

void CControlSurfaceBase::setLayerDragSegments(int index, bool value)
{
    if (CControlSurfaceLayerData* data = layer(index); data && store(data->isDragSegments, value))
        invalidate();
}

void CControlSurfaceBase::setLayerEditable(int index, bool value)
{
    if (CControlSurfaceLayerData* data = layer(index); data && store(data->isEditable, value))
        invalidate();
}

void CControlSurfaceBase::setLayerVisible(int index, bool value)
{
    if (CControlSurfaceLayerData* data = layer(index); data && store(data->isVisible, value))
        invalidate();
}

void CControlSurfaceBase::setLayerSorted(int index, bool value)
{
    // Sorting is needed only when the flag is switched on. After switching it off, the last order
    // stays until sortPoints runs again and restores index order.
    if (CControlSurfaceLayerData* data = layer(index); data && store(data->isSorted, value) && value)
        sortPoints(index);
}

void CControlSurfaceBase::setLayerVertical(int index, bool value)
{
    // The direction changes the sort key from x to y or back, so a sorted layer has to be ordered
    // anew; an unsorted one has no key.
    if (CControlSurfaceLayerData* data = layer(index);
        data && store(data->isVertical, value) && data->isSorted)
        sortPoints(index);
}

void CControlSurfaceBase::setLayerMinMax(int index, int axis, CMinMax* minMax)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data || !minMax)
        return;
    // Axis 0 is X, 1 is Y and any other value the alternate Y. For X and Y the editor also listens
    // to range updates; the alternate one is marked as required instead.
    CTarget<CMinMax*>& link = axis == 0 ? data->minMaxX : (axis == 1 ? data->minMaxY : data->minMaxYAlt);
    link.init(this, minMax->getFullName(), CString(), nullptr, CString());
    if (axis == 2)
        link.isRequired = true;
    else
        listenObject(minMax->getFullName(), CString("min-max-update"), CString("min-max-update"));
}

void CControlSurfaceBase::setLayerMinDistance(int index, double value)
{
    if (CControlSurfaceLayerData* data = layer(index))
        data->minDistance = value;
}

CError* CControlSurfaceBase::setLayerPointCount(int index, int count)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data || count == data->pointCount)
        return nullptr;
    const int old = data->pointCount;
    // The new count must be in place before the parameters are read, because the range check in
    // onLayerUIParamChange and isValidRef both reject points beyond it. Going from 3 to 5 points
    // reads just items 3 and 4. When the count falls nothing is read, and the surplus records stay
    // in storage.
    data->pointCount = count;
    if (count > old)
        for (auto member : kPositionParams)
            if (CUIParam* p = data->*member)
                if (CError* e = onLayerUIParamChange(index, p, old, count - old))
                    return passError(e, getFullName());
    sortPoints(index);
    invalidate();
    return nullptr;
}

void CControlSurfaceBase::applyLayerPoints(int index, const CObjArray<CControlSurfacePoint>& list)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return;
    // The old records are copied before the new list replaces them, since the loop below carries
    // live values over from them.
    CObjArray<CControlSurfacePoint> old(data->points);
    data->points = list;
    const int n = old.count() < list.count() ? old.count() : list.count();
    for (int i = 0; i < n; ++i)
    {
        CControlSurfacePoint& p = data->points[i];
        // An axis that is not fixed keeps its current position, and only a fixed one takes the
        // position from the new list. Filter mode and drag slot are carried over in either case.
        // Points beyond the shorter of the two lists keep what the new list gave them.
        if (!p.isFixedX)
        {
            p.x = old[i].x;
            p.rawX = old[i].rawX;
        }
        if (!p.isFixedY)
        {
            p.y = old[i].y;
            p.rawY = old[i].rawY;
        }
        p.filterMode = old[i].filterMode;
        p.dragSlot = old[i].dragSlot;
    }
    // The drag and hover references were made for the old records, so they are dropped and the
    // current graph point is worked out again.
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    if (selection && isValidRef(selection->currentPoint))
        selection->add(selection->currentPoint, false);
    // Comes last because it reads the parameters into the new records, which brings points without
    // an old counterpart up to date too.
    refreshLayer(index);
}

// \name Parameters to records

CError* CControlSurfaceBase::onLayerUIParamChange(int index, CUIParam* param, int first, int count)
{
    // Parameters with a single purpose are handled first and return early; then the range of
    // changed items is settled, and last the values are read into the records. A count below 1
    // means all items, otherwise the items from first to first + count - 1 have changed.
    CControlSurfaceLayerData* data = layer(index);
    if (!data || !param)
        return nullptr;
    if (param == data->UIParamHover)
        return nullptr;
    if (param == data->UIParamFreeformDrawing)
    {
        data->isFreeformDrawing = param->getValue(0, -1).v[0] > 0.5;
        invalidate();
        return nullptr;
    }
    if (param == data->UIParamHidePoints)
    {
        // Hidden points must not stay selected, so hiding them empties the selection as well.
        data->isPointsHidden = param->getValue(0, -1).v[0] > 0.5;
        if (data->isPointsHidden && selection)
            selection->clear(true);
        invalidate();
        return nullptr;
    }
    // Only the active, editable layer decides which selection applies. The key joins group and
    // bridge, so each such pair has a selection of its own; this merely records the key, and
    // switchSelection acts on it.
    if (data->isEditable && index == activeLayer)
    {
        CUIParam* keyParam = editSettings.isSimpleXyParamMode ? data->UIParamXY : data->UIParamX;
        if (keyParam && keyParam->bridge())
            selectionKey = CString("Group=") + decimal(keyParam->currentGroup()) +
                           ",Bridge=" + keyParam->bridge()->getFullName();
    }
    if (param == data->UIParamCount)
    {
        // A whole curve's pairs give its point count, not the count parameter.
        if (isWholeCurveLayer(index))
            return nullptr;
        // A changed count may bring the point that the selection parameter names into existence,
        // so that parameter is read again afterwards.
        if (CError* e = setLayerPointCount(index, roundToInt(param->getValue(0, -1).v[0])))
            return passError(e, getFullName());
        if (data->UIParamSel)
            return passError(onLayerUIParamChange(index, data->UIParamSel, 0, 0), getFullName());
        return nullptr;
    }
    // In simple XY mode the count is checked on every change, taken from the count parameter or
    // else from the number of items of a position parameter. setLayerPointCount calls back into
    // this method for new points, but the count already matches by then, so the nested call
    // returns at once and the recursion ends.
    if (editSettings.isSimpleXyParamMode && !isWholeCurveLayer(index))
    {
        int n = 0;
        if (data->UIParamCount)
            n = roundToInt(data->UIParamCount->getValue(0, -1).v[0]);
        else if (CUIParam* p =
                     data->UIParamXY ? data->UIParamXY : (data->UIParamX ? data->UIParamX : data->UIParamY))
            n = p->getItemCount(-1);
        if (CError* e = setLayerPointCount(index, n))
            return passError(e, getFullName());
    }
    if (param == data->UIParamSel)
    {
        // Item 0 is the layer's current point + 1; the next frame applies it.
        const int k = roundToInt(param->getValue(0, -1).v[0]);
        // A value of 3 means point 2, and 0 means no point. Zero clears the current point only if
        // it belongs to this layer, so it cannot take away another layer's current point.
        if (k != 0)
            pointFocus.pendingCurrentPoint = CPointRef{index, k - 1};
        else if (selection && selection->currentPoint.layer == index)
            return passError(setCurrentPoint(CPointRef{}, true), getFullName());
        return nullptr;
    }
    int end;
    if (count < 1)
    {
        // Covers the parameter's items and the layer's points, whichever are more;
        // readPointFromParams skips items that have no point.
        const int items = param->getItemCount(-1);
        first = 0;
        end = data->pointCount > items ? data->pointCount : items;
    }
    else if (first < 0 || first + count > data->pointCount)
    {
        // A range that reaches outside the layer is replaced by all its points: with 4 points,
        // first 3 and count 2 would end at 5, so points 0 to 3 are read.
        first = 0;
        end = data->pointCount;
    }
    else
    {
        end = first + count;
    }
    if (param == data->UIParamFilterMode)
    {
        // A full range may go beyond pointCount, and pointAt then creates the records. This
        // matters because setLayerPointCount does not read filter modes for points it adds.
        pointFocus.isCurrentGraphPointPending = 1;
        for (int i = first; i < end; ++i)
            data->pointAt(i).filterMode = roundToInt(param->getValue(i, -1).v[0]);
    }
    if (editSettings.isSimpleXyParamMode && data->UIParamXY && data->UIParamXY->isActive() &&
        data->UIParamXY->bridge() &&
        ((first == 0 && end == 0) || (param == data->UIParamXY && isWholeCurveLayer(index))))
    {
        // The curve's block replaces all points in one go, so the reading item by item below does
        // not apply.
        readWholeCurve(index);
        return nullptr;
    }
    bool xChanged = false;
    // xChanged is only ever raised by the calls, so after the loop it tells whether any of the
    // points had its x read.
    for (int i = first; i < end; ++i)
    {
        modes.isWholeCurveData = 0;
        readPointFromParams(CPointRef{index, i}, param, xChanged);
    }
    scheduleExportedReadouts();
    invalidateChangedPoints();
    sortPoints(index);
    if (xChanged)
        if (CError* e = glueToGraph())
            return passError(e, getFullName());
    // Outside the glued layout nothing else rebuilds the display model when a
    // value changes elsewhere (a knob, a read-out, undo), and the point would
    // stay: the next drawing rebuilds it, as it does for a moved slider.
    if (first < end && !(xChanged && modes.isGlueApplied))
        displayModel.isSliderInvalidated = 1;
    // No items to read, yet the view and its scroll offsets still have to follow, for instance
    // when the last point has gone.
    if (first == end)
    {
        invalidate();
        updateScrollOffsets();
        return nullptr;
    }
    for (int i = first; i < end; ++i)
    {
        CControlSurfacePoint& p = data->pointAt(i);
        if (!p.isPointerPending)
            continue;
        // The flag is cleared before the pointer moves, so one request moves it just once.
        p.isPointerPending = 0;
        const double y = modes.isGlueApplied ? p.glueY : p.y;
        // Turns plot fractions into view coordinates, with y counted from the bottom. In a plot at
        // 10, 0 of 201 by 100, x 0.5 and y 0.25 give 10 + 200 * 0.5 = 110 and 0.75 * 100 = 75. In
        // the glued layout glueY is used, as the point is shown at that height.
        const double position[2] = {displayModel.plotRect[0] + (displayModel.plotRect[2] - 1.0) * p.x,
                                    displayModel.plotRect[1] + (1.0 - y) * displayModel.plotRect[3]};
        moveMouseCursorLocal(position);
        if (selection)
        {
            // The point under the moved pointer becomes the whole selection and the current point,
            // so further input applies to it alone.
            selection->clear(false);
            selection->add(CPointRef{index, i}, true);
            selection->currentPoint = CPointRef{index, i};
        }
    }
    invalidate();
    updateScrollOffsets();
    return nullptr;
}

void CControlSurfaceBase::readWholeCurve(int index)
{
    modes.isWholeCurveData = 1;
    CControlSurfaceLayerData& data = layers[index];
    CParamBridge* bridge = data.UIParamXY->bridge();
    const int group = data.UIParamXY->currentGroup();
    const CByteBuffer* block = nullptr;
    const int items = bridge->getItemCount(group);
    for (int i = 0; i < items && !block; ++i)
    {
        // The first item with room for at least one pair is taken as the curve, and its number is
        // kept in wholeCurveItem. Shorter items are passed over.
        const CByteBuffer& candidate = bridge->getValueData(group, i, 0);
        if (candidate.size() >= int(2 * sizeof(double)))
        {
            block = &candidate;
            data.wholeCurveItem = i;
        }
    }
    // Without such an item the records stay as they were.
    if (!block)
        return;
    // A data parameter has one component and a text converter, so its
    // converters cannot place the pairs: they are values on the layer's axes.
    const int count = block->size() / int(2 * sizeof(double));
    // A pair takes 16 bytes and an incomplete one at the end is ignored: 40 bytes give 2 points.
    // The count is set directly, because setLayerPointCount would read the position parameters for
    // the added points.
    data.pointCount = count;
    for (int i = 0; i < count; ++i)
    {
        double pair[2];
        // Copied out, as a byte buffer need not be aligned for doubles.
        std::memcpy(pair, block->data() + i * sizeof(pair), sizeof(pair));
        CControlSurfacePoint& p = data.pointAt(i);
        p.rawX = axisValueToFraction(false, index, pair[0]);
        p.x = clamp01(p.rawX);
        p.rawY = axisValueToFraction(true, index, pair[1]);
        p.y = clamp01(p.rawY);
    }
    sortPoints(index);
    invalidate();
}

CError* CControlSurfaceBase::setCurrentPoint(const CPointRef& ref, bool clearPending)
{
    if (clearPending)
        pointFocus.pendingCurrentPoint = CPointRef{};
    // Simple XY mode has no current point. A pending one has been dropped by then if the caller
    // asked for that.
    if (editSettings.isSimpleXyParamMode || !selection)
        return nullptr;
    const CPointRef before = selection->currentPoint;
    // A reference that no longer holds is not an error: it is treated as a request for no current
    // point, and the attribute becomes -1.
    if (isValidRef(ref))
    {
        selection->currentPoint = ref;
        if (CError* e = setAttrInt(CString("curpos-band-sel"), ref.point, true))
            return passError(e, getFullName());
        selection->add(ref, false);
    }
    else
    {
        if (CError* e = setAttrInt(CString("curpos-band-sel"), -1, true))
            return passError(e, getFullName());
        selection->currentPoint = CPointRef{};
    }
    if (!(selection->currentPoint == before))
        invalidate();
    return nullptr;
}

void CControlSurfaceBase::applyPendingCurrentPoint()
{
    if (pointFocus.pendingCurrentPoint.layer == -1 || pointFocus.pendingCurrentPoint.point == -1)
        return;
    // A pending point beyond the layer's count ends up as no current point, because
    // setCurrentPoint checks it. Errors are reported and do not stop the steps below, so the
    // pending reference is cleared in any case and the request is not repeated.
    reportAndDeleteErrors(setCurrentPoint(pointFocus.pendingCurrentPoint, false));
    scheduleExportedReadouts();
    reportAndDeleteErrors(updateCurrentGraphPoint(false));
    pointFocus.pendingCurrentPoint = CPointRef{};
}

void CControlSurfaceBase::readPointFromParams(const CPointRef& ref, CUIParam* param, bool& xChanged)
{
    if (!isValidRef(ref))
        return;
    CControlSurfaceLayerData& data = layers[ref.layer];
    CControlSurfacePoint& p = data.pointAt(ref.point);
    // A null parameter asks for all bound values, otherwise only the one that matches is read. An
    // unbound parameter is left out in both cases.
    const auto wants = [param](CUIParam* bound)
    {
        return bound && (!param || param == bound);
    };
    if (wants(data.UIParamXY))
    {
        const CUIParamValue v = data.UIParamXY->getNormValue(ref.point, -1);
        // rawX keeps the position even outside the plot, while x is clamped for display.
        // collectPointValues writes from the raw value, so a band beyond the visible range is not
        // pulled to its edge when something else about it is edited. The same holds for y.
        p.rawX = normToView(false, ref.layer, v.v[0]);
        p.x = clamp01(p.rawX);
        p.rawY = normToView(true, ref.layer, v.v[1]);
        p.y = clamp01(p.rawY);
        xChanged = true;
    }
    if (wants(data.UIParamX))
    {
        p.rawX = normToView(false, ref.layer, data.UIParamX->getNormValue(ref.point, -1).v[0]);
        p.x = clamp01(p.rawX);
        xChanged = true;
    }
    if (wants(data.UIParamY))
    {
        p.rawY = normToView(true, ref.layer, data.UIParamY->getNormValue(ref.point, -1).v[0]);
        p.y = clamp01(p.rawY);
    }
    // Bandwidth and dynamics have no plot axis and stay normalised, so they go back unchanged in
    // collectPointValues.
    if (wants(data.UIParamBW))
        p.bandwidth = data.UIParamBW->getNormValue(ref.point, -1).v[0];
    if (wants(data.UIParamDyn))
        p.dynamics = data.UIParamDyn->getNormValue(ref.point, -1).v[0];
}

void CControlSurfaceBase::updateLayerParamActivity(int index)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return;
    // One inactive parameter is enough: isEligibleLayer then refuses the layer, and its points can
    // no longer be hit for editing. Unbound parameters do not count against it.
    data->hasInactiveParam = 0;
    for (CUIParam* p : {data->UIParamXY, data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn,
                        data->UIParamFilterMode, data->UIParamPrevFilterMode})
        if (p && !p->isActive())
        {
            data->hasInactiveParam = 1;
            break;
        }
    invalidate();
}

void CControlSurfaceBase::setLayerParamInactive(int index)
{
    // Sets the flag without asking the parameters; updateLayerParamActivity works it out afresh
    // the next time it runs.
    if (CControlSurfaceLayerData* data = layer(index))
        data->hasInactiveParam = 1;
    invalidate();
}

// \name Records to parameters

void CControlSurfaceBase::flagPointDirty(const CPointRef& ref)
{
    // A whole curve is stored as one block, so a change to one of its points means writing the
    // whole layer.
    if (editSettings.isSimpleXyParamMode && modes.isWholeCurveData)
    {
        flagLayerDirty(ref.layer);
        return;
    }
    // A layer flagged as a whole already includes all its points, so a single point need not be
    // noted.
    if (writeBack.dirtyLayers.contains(ref.layer))
        return;
    writeBack.dirtyPoints[ref.layer][ref.point] = true;
}

void CControlSurfaceBase::flagLayerDirty(int index)
{
    writeBack.dirtyLayers[index] = true;
    // The layer's entry covers its points, and dropping them keeps flushPointEdits from collecting
    // the same values twice.
    writeBack.dirtyPoints.erase(index);
}

void CControlSurfaceBase::queueLinkedOffset(int index, int point, double dx, double dy, bool movesX,
                                            bool movesY)
{
    // Only the offset is kept, in normalised units. flushPointEdits adds it to whatever value the
    // parameter holds at that time.
    writeBack.linkedLayerOffsets.add(CLinkedOffset{dx, dy, uint8_t(movesX), uint8_t(movesY), index, point});
}

void CControlSurfaceBase::addPending(CArray<CPending>& pending, CUIParam* param, int point,
                                     const CUIParamValue& value)
{
    CPending& entry = pending.add();
    entry.param = param;
    entry.point = point;
    entry.value = value;
}

void CControlSurfaceBase::collectPointValues(int index, int point, CArray<CPending>& pending)
{
    CControlSurfaceLayerData& data = layers[index];
    const CControlSurfacePoint& p = data.pointAt(point);
    // The raw positions are converted, not the clamped ones, so values outside the displayed range
    // survive a write.
    const double xn = viewToNorm(false, index, p.rawX);
    const double yn = viewToNorm(true, index, p.rawY);
    CUIParamValue v;
    // In a whole-curve layer the positions travel in the block that writeWholeCurve makes, so the
    // XY parameter gets no separate values here.
    if (data.UIParamXY && !isWholeCurveLayer(index))
    {
        v.v[0] = xn;
        v.v[1] = yn;
        addPending(pending, data.UIParamXY, point, v);
    }
    // Emptied so that the second component of the XY value does not leak into parameters that use
    // only the first.
    v = CUIParamValue{};
    if (data.UIParamX)
    {
        v.v[0] = xn;
        addPending(pending, data.UIParamX, point, v);
    }
    if (data.UIParamY)
    {
        v.v[0] = yn;
        addPending(pending, data.UIParamY, point, v);
    }
    if (data.UIParamBW)
    {
        v.v[0] = p.bandwidth;
        addPending(pending, data.UIParamBW, point, v);
    }
    if (data.UIParamDyn)
    {
        v.v[0] = p.dynamics;
        addPending(pending, data.UIParamDyn, point, v);
    }
    // A sweep's band moves in every group at once, outside the change group.
    if (!(sweep.mainPoint == CPointRef{index, point}))
        return;
    const int group = getLayerGroup(index);
    for (const auto& entry : sweep.tempPoints)
    {
        // The current group is served by the pending list above; the others are written here at
        // once, each to the item that the sweep uses in that group.
        if (entry.key == group)
            continue;
        const int item = entry.value.point;
        CUIParamValue w;
        if (data.UIParamXY)
        {
            w.v[0] = xn;
            w.v[1] = yn;
            data.UIParamXY->setNormValue(item, entry.key, w);
        }
        const auto one = [&](CUIParam* param, double value)
        {
            if (!param)
                return;
            CUIParamValue u;
            u.v[0] = value;
            param->setNormValue(item, entry.key, u);
        };
        one(data.UIParamX, xn);
        one(data.UIParamY, yn);
        one(data.UIParamBW, p.bandwidth);
        one(data.UIParamDyn, p.dynamics);
    }
}

CError* CControlSurfaceBase::flushPointEdits()
{
    // Works in stages: collect all values, note the layers to sort, clear the flags, then write.
    // Linked offsets are collected before the dirty records, so if both concern the same item of a
    // parameter, the record's value is the one written.
    CArray<CPending> pending;
    for (const CLinkedOffset& o : writeBack.linkedLayerOffsets)
    {
        if (!isValidRef(CPointRef{o.layer, o.point}))
            continue;
        CControlSurfaceLayerData& data = layers[o.layer];
        if ((o.movesX || o.movesY) && data.UIParamXY)
        {
            CUIParamValue v = data.UIParamXY->getNormValue(o.point, -1);
            // Both components are offset as soon as either axis moves, so the offset of an axis
            // that stays put must be 0. The sum is clamped: 0.95 plus 0.1 gives 1.
            v.v[0] = clamp01(v.v[0] + o.dx);
            v.v[1] = clamp01(v.v[1] + o.dy);
            addPending(pending, data.UIParamXY, o.point, v);
        }
        if (o.movesX && data.UIParamX)
        {
            CUIParamValue v = data.UIParamX->getNormValue(o.point, -1);
            v.v[0] = clamp01(v.v[0] + o.dx);
            addPending(pending, data.UIParamX, o.point, v);
        }
        if (o.movesY && data.UIParamY)
        {
            CUIParamValue v = data.UIParamY->getNormValue(o.point, -1);
            v.v[0] = clamp01(v.v[0] + o.dy);
            addPending(pending, data.UIParamY, o.point, v);
        }
    }
    writeBack.linkedLayerOffsets.clear();
    for (const auto& entry : writeBack.dirtyLayers)
        if (entry.key >= 0 && entry.key < layers.count())
        {
            // The block is written at once, ahead of the runs below. The loop still collects the
            // layer's other parameters.
            if (isWholeCurveLayer(entry.key))
                writeWholeCurve(entry.key);
            for (int i = 0; i < layers[entry.key].pointCount; ++i)
                collectPointValues(entry.key, i, pending);
        }
    for (const auto& entry : writeBack.dirtyPoints)
        if (entry.key >= 0 && entry.key < layers.count())
            for (const auto& point : entry.value)
                if (isValidRef(CPointRef{entry.key, point.key}))
                    collectPointValues(entry.key, point.key, pending);
    // Layers whose x order the write may change.
    CTreeMap<int32_t, bool> sortLayers;
    // Has to be worked out before the flags are cleared, as it reads them to find the layers.
    const auto noteSort = [&](int index)
    {
        // A whole curve is written as one block, already in x order.
        if (isWholeCurveLayer(index))
            return;
        if (layers[index].UIParamXY || layers[index].UIParamX)
            sortLayers[index] = true;
    };
    for (const auto& entry : writeBack.dirtyLayers)
        if (entry.key >= 0 && entry.key < layers.count())
            noteSort(entry.key);
    for (const auto& entry : writeBack.dirtyPoints)
        if (entry.key >= 0 && entry.key < layers.count())
            noteSort(entry.key);
    // Cleared before the writes, so an edit flagged while a write is under way is kept for the
    // next flush.
    writeBack.dirtyLayers.clear();
    writeBack.dirtyPoints.clear();

    // Per parameter, in item order, one write per run of consecutive items;
    // a later value for the same item wins.
    CTreeMap<CUIParam*, CTreeMap<int32_t, CUIParamValue>> byParam;
    for (const CPending& entry : pending)
        byParam[entry.param][entry.point] = entry.value;
    CArray<CUIParamValue> run;
    for (const auto& param : byParam)
    {
        int runFirst = -1;
        int next = -1;
        const auto writeRun = [&]
        {
            if (run.count() == 0)
                return;
            // The parameter joins the change group before its values change, so that the write
            // falls within the group.
            changeGroup.addParam(param.key);
            param.key->setNormValues(runFirst, run.count(), run.begin(), false, -1);
            run.clear();
        };
        for (const auto& item : param.value)
        {
            // A gap in the item numbers ends a run: items 2, 3 and 5 give one write of two values
            // from item 2 and one of a single value from item 5. As next starts at -1, which no
            // item has, the first item always opens a run.
            if (item.key != next)
            {
                writeRun();
                runFirst = item.key;
            }
            run.add(item.value);
            next = item.key + 1;
        }
        // The last run has no following gap to trigger it.
        writeRun();
    }
    if (editSettings.isSimpleXyParamMode)
    {
        // Sorting comes after all parameters have been written, since it must see the new x values
        // of every one of them.
        for (const auto& l : sortLayers)
            if (CError* e = sortSimpleXYPoints(l.key, -1, nullptr))
                return passError(e, getFullName());
    }
    return nullptr;
}

void CControlSurfaceBase::beginParamBatch()
{
    for (int i = 0; i < layers.count(); ++i)
        if (layers[i].isEditable)
            for (auto member : kBatchParams)
                if (CUIParam* p = layers[i].*member; p && !p->isCollecting())
                    p->collectChangedItems();
}

CError* CControlSurfaceBase::endParamBatch()
{
    // This runs inside the timer's own "tick": its parent releases it later.
    if (CObject* timer = linkTargets.unholdTimer.get())
    {
        // The link and the subscription go first and the object last, because its name is still
        // needed to end the subscription.
        linkTargets.unholdTimer.release();
        unlistenObject(timer->getFullName(), CString("tick"));
        timer->releaseBridged();
    }
    for (int i = 0; i < layers.count(); ++i)
        if (layers[i].isEditable)
            for (auto member : kBatchParams)
                if (CUIParam* p = layers[i].*member)
                    if (CError* e = p->flushChangedItems())
                        return passError(e, getFullName());
    return nullptr;
}

// \name Conversions

CControlSurfaceAxis CControlSurfaceBase::getAxis(bool yAxis, int index, bool& mapped)
{
    // The default axis with "mapped" false tells the callers to pass values through unchanged.
    // That is the case without a layer, a range object or a bound parameter, and in simple XY mode
    // when ranges are ignored.
    CControlSurfaceAxis axis;
    mapped = false;
    CControlSurfaceLayerData* data = layer(index);
    if (!data || (editSettings.isSimpleXyParamMode && editSettings.isSimpleXyIgnoreMinmax))
        return axis;
    CMinMax* minMax = yAxis ? data->minMaxY.get() : data->minMaxX.get();
    CUIParam* param = data->UIParamXY ? data->UIParamXY : (yAxis ? data->UIParamY : data->UIParamX);
    if (!minMax || !param)
        return axis;
    // An XY parameter carries both axes, with y as component 1; separate X and Y parameters each
    // have a single component 0.
    const int component = data->UIParamXY && yAxis ? 1 : 0;
    axis.lo = param->normToDisplay(component, 0.0);
    axis.hi = param->normToDisplay(component, 1.0);
    axis.min = minMax->minValue();
    axis.max = minMax->maxValue();
    axis.isLog = minMax->isLog();
    axis.power = minMax->scalePower();
    mapped = true;
    return axis;
}

double CControlSurfaceBase::viewToNorm(bool yAxis, int index, double fraction)
{
    // For a linear parameter of 0..100 on an axis showing 0..50 with power 1, fraction 0.5 is
    // display value 25 and hence 0.25 normalised. Without a mapping the fraction is the normalised
    // value.
    bool mapped = false;
    const CControlSurfaceAxis axis = getAxis(yAxis, index, mapped);
    return mapped ? axis.fractionToNorm(fraction) : fraction;
}

double CControlSurfaceBase::normToView(bool yAxis, int index, double norm)
{
    bool mapped = false;
    const CControlSurfaceAxis axis = getAxis(yAxis, index, mapped);
    // A parameter whose converter has no normalised value for what it holds
    // gives not-a-number: the point sits at the axis' start instead.
    const double fraction = mapped ? axis.normToFraction(norm) : norm;
    return std::isfinite(fraction) ? fraction : 0.0;
}

double CControlSurfaceBase::clampToUnit(double v) const noexcept
{
    // In the glued layout values may lie outside 0..1 and are passed on as they are.
    return modes.isGlueApplied ? v : clamp01(v);
}

bool CControlSurfaceBase::positionsDiffer(double ax, double ay, double bx, double by) noexcept
{
    // The tolerance is relative and about one rounding step wide, so only practically identical
    // positions count as equal. Near zero it shrinks too: 0 and 1e-20 differ.
    constexpr double eps = CControlSurfaceAxis::kEpsilon;
    return std::fabs(ax - bx) > (std::fabs(ax) + std::fabs(bx)) * eps ||
           std::fabs(ay - by) > (std::fabs(ay) + std::fabs(by)) * eps;
}

// \name What other displays call

bool CControlSurfaceBase::isInSelection(CUIParam* param, int item)
{
    // With nothing selected every item counts as selected, so a display that filters by selection
    // shows everything.
    if (!selection || selection->points.count() == 0)
        return true;
    for (int i = 0; i < layers.count(); ++i)
        if (layers[i].UIParamXY == param || layers[i].UIParamY == param)
            if (selection->contains(CPointRef{i, item}))
                return true;
    return false;
}

double CControlSurfaceBase::getBandValue(int index)
{
    // The graph asks for every band curve, also before any layer exists.
    CControlSurfaceLayerData* data = layer(activeLayer);
    // The index is that of the record, not the place in sorted order.
    if (!data || index < 0 || index >= data->points.count())
        return 0.0;
    return clamp01(data->points[index].x);
}

bool CControlSurfaceBase::getColorizedBands(int index, CArray<int32_t>& bands, CArray<int32_t>& previous)
{
    if (!selection)
        return false;
    CArray<int32_t> list;
    CControlSurfaceLayerData* data = layer(activeLayer);
    for (const CPointRef& ref : selection->points)
    {
        if (ref.layer != activeLayer)
            continue;
        // Bands whose filter mode is exactly 0 are left out. This applies to selected bands only;
        // the one passed as index is added below without that test.
        if (data && data->UIParamFilterMode && data->UIParamFilterMode->getValue(ref.point, -1).v[0] == 0.0)
            continue;
        list.add(ref.point);
    }
    if (index >= 0)
    {
        bool found = false;
        for (int32_t b : list)
            found = found || b == index;
        if (!found)
            list.add(index);
    }
    // The comparison includes the order. With the old list 1, 2, selected bands 2, 5 and index 1,
    // the new list is 2, 5, 1 and the caller gets the old one in previous. If nothing changed,
    // both arrays are left untouched and the result is false.
    bool same = list.count() == bands.count();
    for (int i = 0; same && i < list.count(); ++i)
        same = list[i] == bands[i];
    if (same)
        return false;
    previous.clear();
    for (int32_t b : bands)
        previous.add(b);
    bands.clear();
    for (int32_t b : list)
        bands.add(b);
    return true;
}

CError* CControlSurfaceBase::updateLayers()
{
    if (CError* e = glueToGraph())
        return passError(e, getFullName());
    updateSnapPoint();
    return nullptr;
}

void CControlSurfaceBase::scheduleExportedReadouts()
{
    // While the flag is set further calls post nothing, so a burst of changes leads to a single
    // event.
    if (pointFocus.exportedReadoutsPending)
        return;
    pointFocus.exportedReadoutsPending = 1;
    CAttrMap args;
    postEvent(getFullName(), CString("update-exported-readouts"), args);
}

// \name Hit testing and point geometry

bool CControlSurfaceBase::isEligibleLayer(int index) const noexcept
{
    if (index < 0 || index >= layers.count())
        return false;
    const CControlSurfaceLayerData& data = layers[index];
    return data.isEditable && !data.hasInactiveParam && !data.isPointsHidden;
}

int CControlSurfaceBase::hitTestPoint(bool onlyEditable, bool horizontalOnly, bool ignoreHitRect, double x,
                                      double y, double radius)
{
    // The limit shrinks to the distance of the best hit so far, so the nearest point wins. The
    // comparison is strict, so of two equally near points the one drawn later, which is examined
    // first, is kept.
    double limit = radius * scaleFactor();
    int result = -1;
    // The last drawn lies on top.
    for (int i = displayModel.displayPoints.count() - 1; i >= 0; --i)
    {
        const CControlSurfaceDisplayPoint& p = displayModel.displayPoints[i];
        if (onlyEditable && !isEligibleLayer(p.ref.layer))
            continue;
        double distance;
        // Only the x distance counts here; the hit rectangle and y are ignored.
        if (horizontalOnly)
        {
            distance = std::fabs(p.x - x);
        }
        else
        {
            if (!ignoreHitRect && !(p.hitRect[0] <= x && x < p.hitRect[0] + p.hitRect[2] &&
                                    p.hitRect[1] <= y && y < p.hitRect[1] + p.hitRect[3]))
                continue;
            distance = std::hypot(p.x - x, p.y - y);
        }
        if (distance < limit)
        {
            result = i;
            limit = distance;
        }
    }
    return result;
}

namespace
{

// The point of segment a-b nearest to p.
void nearestOnSegment(const double a[2], const double b[2], double px, double py, double out[2]) noexcept
{
    // t is the projection of p multiplied by the squared length, which puts off the division until
    // it is known to be needed. A segment of no length gives t = 0 and takes the first branch, so
    // len2 is never a zero divisor. From 0,0 to 10,0 the point 4,3 gives t = 40 and len2 = 100,
    // and thus 4,0.
    const double ex = b[0] - a[0];
    const double ey = b[1] - a[1];
    const double t = (px - a[0]) * ex + (py - a[1]) * ey;
    const double len2 = ex * ex + ey * ey;
    if (t <= 0.0)
    {
        out[0] = a[0];
        out[1] = a[1];
    }
    else if (t >= len2)
    {
        out[0] = b[0];
        out[1] = b[1];
    }
    else
    {
        out[0] = a[0] + ex * t / len2;
        out[1] = a[1] + ey * t / len2;
    }
}

} // namespace

int CControlSurfaceBase::hitTestSegment(bool onlyEditable, double x, double y)
{
    // Segments are stored with the view's origin added, while x and y are relative to the view.
    const double px = x + lastTotalArea().x;
    const double py = y + lastTotalArea().y;
    double limit = editSettings.maxDistToSegment * scaleFactor();
    const double r = editSettings.minDistToSegmentVertex * scaleFactor();
    int result = -1;
    for (int i = 0; i < displayModel.segments.count(); ++i)
    {
        const CControlSurfaceSegment& s = displayModel.segments[i];
        if (onlyEditable && !isEligibleLayer(s.from.layer))
            continue;
        const double* a = s.points[0];
        const double* b = s.points[1];
        const double da = (px - a[0]) * (px - a[0]) + (py - a[1]) * (py - a[1]);
        const double db = (px - b[0]) * (px - b[0]) + (py - b[1]) * (py - b[1]);
        // Close to either end the segment does not count, which leaves that space to the points.
        // With r = 5, a pointer 4 pixels from a vertex is skipped since 25 is more than 16.
        if (r * r > da || r * r > db)
            continue;
        double nearest[2];
        nearestOnSegment(a, b, px, py, nearest);
        const double distance = std::hypot(px - nearest[0], py - nearest[1]);
        if (distance < limit)
        {
            result = i;
            limit = distance;
        }
    }
    return result;
}

double CControlSurfaceBase::projectOntoSegment(const CControlSurfaceSegment& segment, double x, double y,
                                               double nearest[2])
{
    const double ox = lastTotalArea().x;
    const double oy = lastTotalArea().y;
    // The view's origin is taken off the segment, so x, y and the returned nearest position are
    // all relative to the view.
    const double a[2] = {segment.points[0][0] - ox, segment.points[0][1] - oy};
    const double b[2] = {segment.points[1][0] - ox, segment.points[1][1] - oy};
    nearestOnSegment(a, b, x, y, nearest);
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    // A segment this short has no useful direction, so the result is its start; nearest has been
    // filled in nonetheless. Otherwise the result runs from 0 at the first end to 1 at the second.
    if (length < 0.001)
        return 0.0;
    return std::hypot(nearest[0] - a[0], nearest[1] - a[1]) / length;
}

bool CControlSurfaceBase::isInSelectionArea(double x, double y) const noexcept
{
    double r[4] = {selectionArea.selectionAreaRect[0], selectionArea.selectionAreaRect[1],
                   selectionArea.selectionAreaRect[2], selectionArea.selectionAreaRect[3]};
    // A real area gets a margin of 7 pixels on each side, so 100..120 accepts 93 up to but not
    // including 127. An area with no width or height gets none and, as the far edge is excluded,
    // contains nothing.
    if (r[2] >= 1e-5 && r[3] >= 1e-5)
    {
        r[0] -= 7.0;
        r[1] -= 7.0;
        r[2] += 14.0;
        r[3] += 14.0;
    }
    return r[0] <= x && x < r[0] + r[2] && r[1] <= y && y < r[1] + r[3];
}

void CControlSurfaceBase::updatePointerTarget(double x, double y)
{
    // Only what the hover changes is redrawn: a move over the plot must not
    // repaint the spectra under the whole view.
    CArray<CPointRef> marks;
    // The old active points must be the first entries of this list, because the comparison further
    // down matches them by position.
    for (const CPointRef& ref : dragState.activePoints)
        marks.add(ref);
    const int32_t activeBefore = dragState.activePoints.count();
    const CPointRef hoveredBefore = pointFocus.hoveredPoint;
    const int32_t segmentBefore = pointFocus.hoveredSegment;
    pointFocus.hoveredSegment = -1;
    // The radius is so large that in effect only the hit rectangles decide; among overlapping ones
    // the nearest point wins.
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    if (hit >= 0)
    {
        dragState.activePoints.add(displayModel.displayPoints[hit].ref);
        pointFocus.hoveredPoint = displayModel.displayPoints[hit].ref;
    }
    pointFocus.isCurrentGraphPointPending = 1;
    // Points take precedence: a segment is looked for only when the pointer is on no point.
    if (dragState.activePoints.count() == 0)
        pointFocus.hoveredSegment = hitTestSegment(true, x, y);
    bool changed = activeBefore != dragState.activePoints.count() ||
                   !(hoveredBefore == pointFocus.hoveredPoint) || segmentBefore != pointFocus.hoveredSegment;
    for (int i = 0; i < dragState.activePoints.count() && !changed; ++i)
        changed = !(marks[i] == dragState.activePoints[i]);
    if (changed)
    {
        // Both the old and the new marks have to be redrawn, the old ones to make them disappear.
        marks.add(hoveredBefore);
        marks.add(pointFocus.hoveredPoint);
        for (const CPointRef& ref : dragState.activePoints)
            marks.add(ref);
        const int32_t segments[2] = {segmentBefore, pointFocus.hoveredSegment};
        invalidateHoverMarks(marks, segments, false);
    }
    displayModel.sliderTargetPoint = CPointRef{};
    for (int s = 0; s < displayModel.sliderCount; ++s)
    {
        const double* r = displayModel.sliders[s].rect;
        if (r[0] <= x && x < r[0] + r[2] && r[1] <= y && y < r[1] + r[3])
        {
            displayModel.sliderTargetPoint = displayModel.sliders[s].ref;
            break;
        }
    }
    // A snap point is offered only when no point, segment or slider is under the pointer.
    // Otherwise it is reset to 0, 0, which means none, and redrawn only if there was one to
    // remove.
    if (hit < 0 && pointFocus.hoveredSegment < 0 && displayModel.sliderTargetPoint.layer < 0)
        updateSnapPoint();
    else if (gestureState.snapPoint[0] != 0.0 || gestureState.snapPoint[1] != 0.0)
    {
        gestureState.snapPoint[0] = 0.0;
        gestureState.snapPoint[1] = 0.0;
        const int32_t noSegments[2] = {-1, -1};
        invalidateHoverMarks(CArray<CPointRef>(), noSegments, true);
    }
}

void CControlSurfaceBase::invalidateChangedPoints()
{
    if (!modes.isSliderMode)
    {
        // The next drawing rebuilds the display model too, so a dragged point
        // is drawn (and hit) where it is now, not where the press was.
        displayModel.isSliderInvalidated = 1;
        invalidate();
        return;
    }
    const auto inList = [](const CArray<CPointRef>& list, const CPointRef& ref)
    {
        for (const CPointRef& r : list)
            if (r == ref)
                return true;
        return false;
    };
    const auto selected = [&](const CPointRef& ref)
    {
        return selection && selection->contains(ref);
    };
    // A different number of points means the cache no longer describes the display, so it is
    // rebuilt and the whole view redrawn once. Later calls compare against it.
    if (pointRedrawCache.count() != displayModel.displayPoints.count())
    {
        pointRedrawCache.clear();
        for (int i = 0; i < displayModel.displayPoints.count(); ++i)
        {
            CRedrawEntry& e = pointRedrawCache.add();
            e.ref = displayModel.displayPoints[i].ref;
            e.isInDragList = inList(dragState.activePoints, e.ref);
            e.isSelected = selected(e.ref);
            const CControlSurfacePoint* p = getPoint(e.ref);
            e.x = p ? p->x : 0.0;
            e.y = p ? p->y : 0.0;
        }
        invalidate();
        return;
    }
    for (CRedrawEntry& e : pointRedrawCache)
    {
        const CControlSurfacePoint* p = getPoint(e.ref);
        if (!p)
            continue;
        const uint8_t drag = inList(dragState.activePoints, e.ref);
        const uint8_t sel = selected(e.ref);
        // Position, drag state and selection are compared with what was last noted; a point that
        // matches in all of them causes no redraw.
        if (!positionsDiffer(e.x, e.y, p->x, p->y) && drag == e.isInDragList && sel == e.isSelected)
            continue;
        e.x = p->x;
        e.y = p->y;
        e.isInDragList = drag;
        e.isSelected = sel;
        // The slider that moves this point, wherever it sits in the list.
        for (int s = 0; s < displayModel.sliderCount; ++s)
        {
            if (!(displayModel.sliders[s].ref == e.ref))
                continue;
            displayModel.isSliderInvalidated = 1;
            const double* r = displayModel.sliders[s].rect;
            // The redrawn strip runs across the whole view along the slider's travel: full height
            // for a vertical layer, full width otherwise. This covers both the old and the new
            // position of the handle.
            if (layers[e.ref.layer].isVertical)
                invalidateRect(r[0], 0.0, r[2], lastTotalArea().height);
            else
                invalidateRect(0.0, r[1], lastTotalArea().width, r[3]);
        }
    }
}

// \name Selection

void CControlSurfaceBase::switchSelection()
{
    if (selection && selectionKeyCurrent == selectionKey)
        return;
    // The lookup adds an empty entry for a new key, which is filled just once. Going back to an
    // earlier key therefore finds the points that were selected under it.
    CControlSurfaceSelection*& slot = selections[selectionKey];
    if (!slot)
    {
        slot = poolNew<CControlSurfaceSelection>();
        slot->init(this);
    }
    CControlSurfaceSelection* previous = selection;
    selectionKeyCurrent = selectionKey;
    selection = slot;
    if (previous && previous != selection)
    {
        for (int i = 0; i < layers.count(); ++i)
        {
            CUIParam* sel = layers[i].UIParamSel;
            // On a bridge with a single group the layer's points are the same under each key, so
            // their picked points move along and replace what the new selection held for that
            // layer. Layers without such a selection parameter keep the stored state.
            if (!sel || !sel->isActive() || !sel->bridge() || !sel->bridge()->isSingleGroup())
                continue;
            selection->removeLayer(i);
            for (const CPointRef& ref : previous->pickedPoints)
                if (ref.layer == i)
                    selection->add(ref, true);
        }
    }
    // A stored selection may name points that have gone while another one was in use, so it is
    // checked on every switch.
    selection->pruneInvalid(*this);
}

} // namespace zun
