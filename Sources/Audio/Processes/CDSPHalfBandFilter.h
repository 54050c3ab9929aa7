// One polyphase IIR half-band low-pass of the oversampling chain, run at the
// higher of the two rates with the KORVA half-band kernels, from the coefficient
// lists of a shared "audio:fltgen-hbf" design. Besides running it reports its
// delay: the group delay at 0 Hz, which is also the centre of gravity of its
// impulse response.
#pragma once

#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

class CAudioFilterHBFGen;
struct CAudioBufferPool;
struct CKORVAKernelRecord;

class CDSPHalfBandFilter
{
public:
    CDSPHalfBandFilter() noexcept = default;
    CDSPHalfBandFilter(const CDSPHalfBandFilter&) = delete;
    CDSPHalfBandFilter& operator=(const CDSPHalfBandFilter&) = delete;
    ~CDSPHalfBandFilter() { release(); }

    // Audio thread (on a stage change). Takes the design's lists and a state block
    // from the pool and clears the history. A missing design, or lists the kernels
    // cannot run (refused by the generator's own checks), leave the filter unset:
    // it then passes samples through and has no delay.
    void setup(CAudioBufferPool* pool, const CAudioFilterHBFGen* design) noexcept;
    // Gives the state block back; the filter is unset.
    void release() noexcept;
    bool isSet() const noexcept { return m_state != nullptr; }
    int sections() const noexcept { return m_sections; }

    // Audio thread. n samples; out may be in.
    void process(const double* in, double* out, int n) noexcept;
    // Audio thread. Clears the history.
    void reset() noexcept;

    // In samples of the filter's rate; 0 while unset.
    double delay() const noexcept { return m_delay; }
    // H(z) = (A(z^2) + z^-1 B(z^2)) / 2 with each section (c + z^-2) / (1 + c z^-2):
    // every section delays 0 Hz by 2 (1 - c) / (1 + c), both branches pass 0 Hz with
    // gain 1 and the same phase, so the sum's delay is the mean of the branches'.
    static double delayOf(const CArray<double>& a, const CArray<double>& b) noexcept;

private:
    const CKORVAKernelRecord* m_init = nullptr;
    const CKORVAKernelRecord* m_process = nullptr;
    double m_coefficients[16] = {};
    void* m_state = nullptr; // pooled
    int m_sections = 0;
    double m_delay = 0.0;
};

} // namespace zun
