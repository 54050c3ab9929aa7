// The audio environment of an instance ("plugin.audio-env"): the spin lock that
// guards the parameter collector's pending changes and the processing flag that
// decides whether queued changes are merged (off) or appended (on). Only what the
// parameters use is here; the plug-in core owns the rest of the object.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"

namespace zun
{

class CAudioEnv : public CObject
{
public:
    // Read and written only under spinLock.
    CSpinLock spinLock;
    bool isProcessing = false;
};

} // namespace zun
