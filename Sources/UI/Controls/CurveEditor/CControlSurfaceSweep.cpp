/*
 * Runs a sweep: it places temporary bands in several channel groups at one position and removes
 * them when the sweep ends. buildGroups collects the groups; startSweep adds a point in them
 * through the control's addPoint, files it in tempPoints, and changes the caption titles, the
 * graph flags and, in simple-XY mode, the active layer. endSweep undoes this from the values
 * startSweep saved, so the two belong together as a pair. init must run first, because the other
 * steps reach the control through the surface pointer it sets.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceSweep.h"

#include "Core/Text/CError.h"
#include "Core/Text/FirstError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace zun
{

namespace
{

void addOnce(CArray<int32_t>& list, int32_t value)
{
    for (int32_t v : list)
        if (v == value)
            return;
    list.add(value);
}

bool contains(const CArray<int32_t>& list, int32_t value) noexcept
{
    for (int32_t v : list)
        if (v == value)
            return true;
    return false;
}

} // namespace

void CControlSurfaceSweep::init(CControlSurfaceBase& control)
{
    surface = &control;
    tempPointFilterMode = control.getAttrInt("temp-point-filter-mode");
    // With filter mode -1 the group list is not linked here, which leaves buildGroups the active
    // layer's group.
    if (tempPointFilterMode != -1)
        audioGroups.init(&control, CString(), CString(), nullptr, CString("temp-point-audio-groups"));
    // A name that matches no layer leaves tempPointLayer as it was, 0 by default.
    const int found = control.findLayer(control.getAttrString("temp-point-layer-name"));
    if (found >= 0)
        tempPointLayer = found;
}

// Searches by value, since the map is keyed by group and one point may stand under several groups.
bool CControlSurfaceSweep::isTempPoint(const CPointRef& ref) const noexcept
{
    for (const auto& entry : tempPoints)
        if (entry.value == ref)
            return true;
    return false;
}

void CControlSurfaceSweep::buildGroups()
{
    groups.clear();
    if (CValueList* list = audioGroups.get())
        for (int i = 0; i < list->fullTexts().count(); ++i)
        {
            const CString& text = list->fullTexts()[i];
            // Only the text after the last ';' counts: "Mid; 3" gives " 3", trimmed to 3, and is
            // filed as group 2. Text that is no number falls back to 0 and fails the test below.
            const int separator = CValueList::findLast(text, CString(";"));
            if (separator < 0)
                continue;
            // Groups count from 1; anything else would name no group.
            const int k = text.mid(separator + 1).trimmed().toInt(0);
            if (k >= 1)
                addOnce(groups, k - 1);
        }
    // Reads the active layer as it stands now, so in a simple-XY sweep this is the group of the
    // temporary layer.
    if (CControlSurfaceLayerData* data = surface->layer(surface->activeLayer); data && data->UIParamCount)
        addOnce(groups, data->UIParamCount->currentGroup());
}

CError* CControlSurfaceSweep::startSweep(double x, double y)
{
    CControlSurfaceBase& cs = *surface;
    // Both captions first: a sweep that cannot show its units adds nothing.
    CObject* captionX = nullptr;
    CObject* captionY = nullptr;
    if (CError* e = cs.findObjectByAttr(captionX, CString("label-units-x"), true))
        return passError(e, cs.getFullName());
    if (CError* e = cs.findObjectByAttr(captionY, CString("label-units-y"), true))
        return passError(e, cs.getFullName());

    // The switch must come before buildGroups, getLayerGroup and addPoint, which all work from
    // activeLayer. The former layer is kept for endSweep.
    if (cs.editSettings.isSimpleXyParamMode)
    {
        savedActiveLayer = cs.activeLayer;
        cs.activeLayer = tempPointLayer;
    }
    tempPoints.clear();
    mainPoint = CPointRef{};
    buildGroups();
    CObject* graphObject = cs.linkTargets.graph.get();
    const int current = cs.getLayerGroup(cs.activeLayer);
    for (int32_t g : groups)
    {
        // The current group waits until after the loop, so its point is added last and becomes the
        // main, selected one.
        if (g == current)
            continue;
        if (CError* e = cs.addPoint(cs.activeLayer, true, g, x, y))
            return passError(e, cs.getFullName());
        // addPoint hands its result over in newPoint; {-1, -1} means there is no point to file for
        // this group.
        if (cs.pointFocus.newPoint.layer != -1 || cs.pointFocus.newPoint.point != -1)
            tempPoints[g] = cs.pointFocus.newPoint;
    }
    // If the current group is not of interest, mainPoint stays {-1, -1} and the selection is left
    // alone.
    if (contains(groups, current))
    {
        if (CError* e = cs.addPoint(cs.activeLayer, true, current, x, y))
            return passError(e, cs.getFullName());
        if (cs.pointFocus.newPoint.layer != -1 || cs.pointFocus.newPoint.point != -1)
        {
            tempPoints[current] = cs.pointFocus.newPoint;
            mainPoint = cs.pointFocus.newPoint;
            if (CControlSurfaceSelection* sel = cs.currentSelection())
            {
                // Emptying first leaves the temporary point as the sole selected one, also filed
                // as picked.
                sel->clear(true);
                sel->add(mainPoint, true);
            }
        }
    }

    // The titles must be read before the units overwrite them, as endSweep writes these copies
    // back.
    savedTitleX = captionX->getAttrString("title");
    savedTitleY = captionY->getAttrString("title");
    if (CError* e = captionX->setAttr(CString("title"), CString("Hz"), true))
        return passError(e, cs.getFullName());
    if (CError* e = captionY->setAttr(CString("title"), CString("dB"), true))
        return passError(e, cs.getFullName());
    if (graphObject)
    {
        if (CError* e = graphObject->setAttrInt(CString("is-sum-ignores-current-graph"), 1, true))
            return passError(e, cs.getFullName());
        if (cs.editSettings.isSimpleXyParamMode)
            if (CError* e = graphObject->setAttrInt(CString("is-sweep-mode"), 1, true))
                return passError(e, cs.getFullName());
    }
    return nullptr;
}

// Works in two passes: the first sorts the temporary points into records and reads the bandwidth
// while the points still exist, the second removes them. This way tempPoints is not walked while
// points are being removed.
CError* CControlSurfaceSweep::endSweep()
{
    CControlSurfaceBase& cs = *surface;
    CError* first = nullptr;

    struct CRecord
    {
        CPointRef ref;
        CArray<int32_t> groups;
    };
    // One record per distinct point, with the groups it was added in. If groups 0 and 1 both hold
    // {2, 5}, there is one record with groups 0 and 1, and so one removePoint call instead of two
    // for the same point.
    CObjArray<CRecord> records;
    for (const auto& entry : tempPoints)
    {
        const CPointRef& ref = entry.value;
        CControlSurfaceLayerData* data = cs.layer(ref.layer);
        if (!data)
            continue;
        // Only the main point's bandwidth is remembered; without a main point or a bandwidth
        // parameter the former value stays.
        if (ref == mainPoint && data->UIParamBW)
            lastBandwidth = data->UIParamBW->getValue(ref.point, -1).v[0];
        CRecord* record = nullptr;
        for (int i = 0; i < records.count(); ++i)
            if (records[i].ref == ref)
                record = &records[i];
        if (!record)
        {
            record = &records.add();
            record->ref = ref;
        }
        record->groups.add(entry.key);
    }
    for (int i = 0; i < records.count(); ++i)
        keepFirstError(first, cs.removePoint(records[i].ref, true, -1, true, &records[i].groups));
    // Cleared after the removals, so isRunning and isTempPoint still answer true while removePoint
    // works.
    tempPoints.clear();
    mainPoint = CPointRef{};

    // Looked up afresh, as startSweep keeps no pointers; null means not found, and that title is
    // skipped.
    CObject* captionX = nullptr;
    CObject* captionY = nullptr;
    keepFirstError(first, cs.findObjectByAttr(captionX, CString("label-units-x"), true));
    keepFirstError(first, cs.findObjectByAttr(captionY, CString("label-units-y"), true));
    if (captionX)
        keepFirstError(first, captionX->setAttr(CString("title"), savedTitleX, true));
    if (captionY)
        keepFirstError(first, captionY->setAttr(CString("title"), savedTitleY, true));
    // The -1 marks that nothing is saved, so a further call cannot put back an outdated layer.
    if (cs.editSettings.isSimpleXyParamMode && savedActiveLayer >= 0)
    {
        cs.activeLayer = savedActiveLayer;
        savedActiveLayer = -1;
    }
    if (CObject* graphObject = cs.linkTargets.graph.get())
    {
        keepFirstError(first, graphObject->setAttrInt(CString("is-sum-ignores-current-graph"), 0, true));
        if (cs.editSettings.isSimpleXyParamMode)
            keepFirstError(first, graphObject->setAttrInt(CString("is-sweep-mode"), 0, true));
    }
    return first ? passError(first, cs.getFullName()) : nullptr;
}

} // namespace zun
