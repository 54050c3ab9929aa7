// The sweep state of the curve editor: while the button is held after a
// Command-press on empty space, a temporary band per channel group of interest.
// A sweep is running while tempPoints is not empty. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

namespace zun
{

class CControlSurfaceBase;
class CValueList;

class CControlSurfaceSweep
{
public:
    // Reads the control's "temp-point-*" attributes; the control's layers must exist.
    void init(CControlSurfaceBase& control);

    bool isRunning() const noexcept { return tempPoints.count() > 0; }
    bool isTempPoint(const CPointRef& ref) const noexcept;

    // Adds the temporary bands at a view position, retitles the unit captions
    // and tells the graph. Nothing is added when a caption is missing.
    [[nodiscard]] CError* startSweep(double x, double y);
    // Removes the temporary bands and restores captions, active layer and
    // graph flags; every step runs, the first error is returned.
    [[nodiscard]] CError* endSweep();
    // The groups of "temp-point-audio-groups" (an item's number after its last
    // ';', 1-based) and the active layer's current group, each once.
    void buildGroups();

    double lastBandwidth = 0.5;
    int32_t tempPointFilterMode = 0; // -1: no temporary filter type
    int32_t tempPointLayer = 0;
    // channel group -> the temporary point added in it
    CTreeMap<int32_t, CPointRef> tempPoints;
    CPointRef mainPoint;
    CArray<int32_t> groups;
    CTarget<CValueList*> audioGroups;
    int32_t savedActiveLayer = -1;
    CString savedTitleX;
    CString savedTitleY;
    CControlSurfaceBase* surface = nullptr;
};

} // namespace zun
