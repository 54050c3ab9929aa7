// The receiving end of visualisation frames on the editor side: level-meter
// listeners and spectrum displays register with the visualisation exchange
// under a visualisation name. Main thread only.
#pragma once

#include "Core/Objects/CCheckedObject.h"

namespace zun
{

class CAudioVizData;
class CString;

class CVizListener : public CCheckedObject
{
public:
    // No frame arrived for the exchange's inactivity timeout, or the audio side
    // cleared its clients.
    virtual void onVizInactive() = 0;
    // The frame is lent for this call only; a listener copies what it keeps. It may
    // add or remove listeners (itself included) from here.
    virtual void onVizData(const CString& vizName, const CAudioVizData& frame) = 0;
};

} // namespace zun
