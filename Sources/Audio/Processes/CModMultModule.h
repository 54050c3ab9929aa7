// "audio:modMult": the main input combined sample by sample with the matching
// channel of port 1: a x b, a x (1 - b) ("is-inverted") or a / b ("is-division").
// Without a matching channel the main input passes.
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModMultModule : public CAudioModule
{
public:
    using CKernel = void (*)(const double* a, const double* b, double* out, uint32_t n);

    void init() override;
    void update() override;
    void process() override;

    CKernel kernel() const noexcept { return m_kernel; }

private:
    CKernel m_kernel = nullptr;
    CAudioInputSlot* m_second = nullptr;
};

} // namespace zun
