// A view's named states, its running morphs, its colour targets and its
// declarative commands by event name. Owned by the view's state layer; main
// thread only. The drawing reads the targets and the fraction, which the main
// thread settles before a frame.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"

namespace zun
{

class CViewCommand;
class CViewState;

// What the view shows in colour and image terms for one combination of states.
struct CViewColorTarget
{
    CString key; // the active state names joined with blanks; equal keys are the same target
    CString colorState;
    CString imageSetRange;
};

struct CViewAttrMorph
{
    CString name;
    double current = 0.0;
    bool done = true;
    bool isPercent = false;
    bool targetIsPercent = false;
    double startValue = 0.0;
    double endValue = 0.0;
    double startTime = 0.0;
    double endTime = 0.0;
};

class CViewStateData : public CZunMemAllocator
{
public:
    enum MorphIndex
    {
        kOpacity = 0,
        kWidth = 1,
        kHeight = 2,
    };

    CTreeMap<CString, CArray<CViewCommand*>> commands;
    CTreeMap<CString, bool> activeStates;
    CViewColorTarget initialTarget;
    CAttrMap baseValues;
    bool colorMorphActive = false;
    bool attrMorphActive = false;
    CViewColorTarget fromTarget;
    double fraction = 0.0;
    CViewColorTarget toTarget;
    CViewColorTarget nextTarget;
    double colorDuration = 0.0;
    double colorStart = 0.0;
    double colorEnd = 0.0;
    CViewAttrMorph attrMorphs[3];
    CTreeMap<CString, CViewState*> states;
};

} // namespace zun
