// State-block layouts of the biquad and one-pole kernels. The blocks are pooled
// buffers owned by the filter stages; the kernels see them through these records.
#pragma once

#include <cstdint>

namespace zun
{

// 224 bytes, 28 slots of 8 bytes.
struct CBiquadState
{
    double coef[5]; // current b0, b1, b2, -a1, -a2
    double w1, w2;  // main chain
    double oldW1, oldW2;
    double target[5];  // target set of the running ramp
    double weight;     // ramp weight of the next sample
    double prevWeight; // ramp weight of the previous sample
    double crossfades; // 1: the ramp crossfades the two sections, 0: it interpolates
    double twoCos;     // 2 cos(pi / L)
    double reserved18[3];
    int32_t remaining; // ramp samples left, 0 = steady
    int32_t pad21;
    double pending[5];
    uint8_t pendingFlag;
    uint8_t pad27[3];
    uint32_t rampLength;
};
static_assert(sizeof(CBiquadState) == 224);

// 128 bytes, 16 slots of 8 bytes.
struct COnePoleState
{
    double k;
    double g;
    double y;
    double targetK, targetG;
    double weight;
    double prevWeight;
    double reserved7;
    double twoCos;
    double reserved9[3];
    int32_t remaining;
    int32_t pad12;
    double pendingK, pendingG;
    uint8_t pendingFlag;
    uint8_t pad15[3];
    uint32_t rampLength;
};
static_assert(sizeof(COnePoleState) == 128);

} // namespace zun
