// A meter frame that counts its live copies, so tests see every release.
#pragma once

#include "Audio/Runtime/CAudioVizData.h"

#include <atomic>

namespace zuntest
{

class TrackedFrame : public zun::CAudioVizDataMeter
{
public:
    TrackedFrame() noexcept { ++live; }
    ~TrackedFrame() override { --live; }
    static inline std::atomic<int> live{0};
};

} // namespace zuntest
