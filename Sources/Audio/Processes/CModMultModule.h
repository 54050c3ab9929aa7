// "audio:modMult": the main input combined sample by sample with the matching
// channel of port 1: a x b, a x (1 - b) ("is-inverted") or a / b ("is-division").
// Without a matching channel the main input passes. Id 0, when bound, scales
// the result by its value plus "gain-offset" (a dB gain of 0 dB minus 1 with
// -1), so a branch that adds (gain - 1) x signal needs no sum of its own; a
// smooth allocation glides it through the terminal's crossfade.
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModMultModule : public CAudioModule
{
public:
    using CKernel = void (*)(const double* a, const double* b, double* out, uint32_t n);
    using CScaledKernel = void (*)(const double* a, const double* b, double k, double* out, uint32_t n);

    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    CKernel kernel() const noexcept { return m_kernel; }
    // The factor id 0 gives (1 while unbound).
    double scale() const noexcept { return m_scale; }

private:
    CKernel m_kernel = nullptr;
    CScaledKernel m_scaledKernel = nullptr;
    CAudioInputSlot* m_second = nullptr;
    CAudioModuleParam m_gain;
    double m_offset = 0.0;
    double m_scale = 1.0;
    bool m_scaled = false;
};

} // namespace zun
