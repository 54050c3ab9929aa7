// The plug-in core's side of host-visible parameters: told, outside every
// parameter lock, that a host parameter took a new normalised value.
#pragma once

#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CAudioExtParamHostBridge : public CCheckedObject
{
public:
    virtual void notifyHostParamChange(uint32_t index, double normalized) = 0;
    // Any thread, under the changer's lock: false when changes made on this
    // thread are not told one by one (the audio thread's: queueing them would
    // allocate); hostParamsMoved then records that values moved. No allocation,
    // no lock.
    virtual bool takesHostNotifications() const noexcept { return true; }
    virtual void hostParamsMoved() noexcept {}
    // Audio thread: a host value waits for its main side (publishHostValue of the
    // parameter). No allocation, no lock.
    virtual void hostValueParked() noexcept {}
};

} // namespace zun
