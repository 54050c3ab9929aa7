/*
 * Element-wise arithmetic on blocks of doubles, one free function per formula, all with the same
 * signature. A kernel first copies the frame's pointers and scalar into a CVecArgs, then hands
 * forEach a lambda that stores one element of d per step, from index 0 upwards. Nothing is kept
 * between calls, and none of the kernels writes to the frame's own fields. No errors are reported
 * either: infinities and NaN pass through as IEEE arithmetic gives them, except where a comparison
 * picks the other operand.
 */
#include "Audio/KORVA/KORVAVector.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>

namespace zun
{
namespace
{

// Runs op(i) for every element. The count field is unsigned; a frame built with
// a negative count reads as a huge one, so it is reinterpreted as signed first.
template <typename Op>
inline void forEach(const CKORVACallFrame* f, Op op) noexcept
{
    // A count of 0xFFFFFFFF becomes -1 here, so the loop body is not entered; read as unsigned it
    // would run over four billion times.
    const int32_t n = int32_t(f->count);
    for (int32_t i = 0; i < n; ++i)
        op(i);
}

// The second operand wins whenever the comparison fails, so the order of arguments matters with
// NaN: maxOf(NaN, 1) gives 1, maxOf(1, NaN) gives NaN.
inline double maxOf(double a, double b) noexcept
{
    return a > b ? a : b;
}
// Like maxOf, returns b when either operand is NaN.
inline double minOf(double a, double b) noexcept
{
    return a < b ? a : b;
}

// The frame's arguments under the short names the formulas use. It holds pointers, not data; a
// kernel dereferences only those its formula names.
struct CVecArgs
{
    double* d;
    const double* a;
    const double* b;
    const double* c;
    const double* e;
    double s;
};

inline CVecArgs argsOf(const CKORVACallFrame* f) noexcept
{
    return {f->args[0], f->args[1], f->args[2], f->args[3], f->args[4], f->scalar};
}

} // namespace

void vecCopy(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i]; });
}
void vecAddScalar(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] + v.s; });
}
// The addend is copied out before the loop because d may be a. With d = a = {2, 3} the result is
// {4, 5}; reading a[0] afresh would add 4 to the second element. An empty block leaves a unread.
void vecAddFirstInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    const double first = int32_t(f->count) > 0 ? v.a[0] : 0.0;
    forEach(f, [&](int i) { v.d[i] += first; });
}
void vecAdd2(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] + v.b[i]; });
}
void vecAddInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] += v.a[i]; });
}
void vecAdd3(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] + v.b[i] + v.c[i]; });
}
// Summed strictly left to right, ((a + b) + c) + e. Another grouping can round differently and
// change the output bits.
void vecAdd4(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] + v.b[i] + v.c[i] + v.e[i]; });
}
void vecMulScalarAdd(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] * v.s + v.b[i]; });
}
void vecMulScalarAddInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] += v.a[i] * v.s; });
}
void vecSub(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] - v.b[i]; });
}
void vecMax2(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = maxOf(v.a[i], v.b[i]); });
}
void vecMaxInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f,
            [&](int i)
            {
                if (v.a[i] > v.d[i])
                    v.d[i] = v.a[i];
            });
}
void vecMax3(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = maxOf(maxOf(v.a[i], v.b[i]), v.c[i]); });
}
// Through the two nested pairs a NaN survives only if it comes from e; one in a, b or c loses a
// later comparison.
void vecMax4(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = maxOf(maxOf(v.a[i], v.b[i]), maxOf(v.c[i], v.e[i])); });
}
void vecMin2(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = minOf(v.a[i], v.b[i]); });
}
void vecMin3(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = minOf(minOf(v.a[i], v.b[i]), v.c[i]); });
}
void vecMin4(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = minOf(minOf(v.a[i], v.b[i]), minOf(v.c[i], v.e[i])); });
}
// With a = 10, b = 2, s = 0.25 this gives 4. For finite inputs s = 0 returns b exactly, while s =
// 1 may miss a by rounding, since a - b is rounded first.
void vecLerpScalar(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.b[i] + v.s * (v.a[i] - v.b[i]); });
}
// c holds two weights, not a block: both are read even when count is 1, and neither when the block
// is empty. Reading them ahead of the loop lets d overlap c.
void vecMix2(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    if (int32_t(f->count) <= 0)
        return;
    const double wa = v.c[0], wb = v.c[1];
    forEach(f, [&](int i) { v.d[i] = v.a[i] * wa + v.b[i] * wb; });
}
void vecLerp(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.b[i] + v.c[i] * (v.a[i] - v.b[i]); });
}
void vecLerpScaled(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = (v.b[i] + v.c[i] * (v.a[i] - v.b[i])) * v.s; });
}
void vecAdd2Scaled(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = (v.a[i] + v.b[i]) * v.s; });
}
void vecAdd3Scaled(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = (v.a[i] + v.b[i] + v.c[i]) * v.s; });
}
void vecMulScalar(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] * v.s; });
}
void vecMulScalarInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] *= v.s; });
}
void vecMul(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] * v.b[i]; });
}
void vecMulInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] *= v.a[i]; });
}
void vecMulAddInPlace(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] += v.a[i] * v.b[i]; });
}
// A zero divisor is not tested for: 1 / 0 stores infinity and 0 / 0 stores NaN.
void vecDiv(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.a[i] / v.b[i]; });
}
void vecAbs(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = std::fabs(v.a[i]); });
}
void vecSqrt(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = std::sqrt(v.a[i]); });
}
// Writes without reading d, so it also clears NaN, which scaling by 0 would keep.
void vecZero(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = 0.0; });
}
void vecFillScalar(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f, [&](int i) { v.d[i] = v.s; });
}
void vecFillFirst(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    if (int32_t(f->count) <= 0)
        return;
    const double first = v.a[0];
    forEach(f, [&](int i) { v.d[i] = first; });
}
void vecClamp(CKORVACallFrame* f) noexcept
{
    const CVecArgs v = argsOf(f);
    forEach(f,
            [&](int i)
            {
                // With s = 1, 2 becomes 1 and -3 becomes -1. NaN fails the outer comparison and so
                // takes the s branch. The formula presumes s is not negative.
                const double x = v.a[i];
                v.d[i] = v.s >= x ? (x >= -v.s ? x : -v.s) : v.s;
            });
}

} // namespace zun
