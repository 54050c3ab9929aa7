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
    const int32_t n = int32_t(f->count);
    for (int32_t i = 0; i < n; ++i)
        op(i);
}

inline double maxOf(double a, double b) noexcept
{
    return a > b ? a : b;
}
inline double minOf(double a, double b) noexcept
{
    return a < b ? a : b;
}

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
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i]; });
}
void vecAddScalar(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] + s; });
}
void vecAddFirstInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    const double v = int32_t(f->count) > 0 ? a[0] : 0.0;
    forEach(f, [&](int i) { d[i] += v; });
}
void vecAdd2(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] + b[i]; });
}
void vecAddInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] += a[i]; });
}
void vecAdd3(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] + b[i] + c[i]; });
}
void vecAdd4(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] + b[i] + c[i] + e[i]; });
}
void vecMulScalarAdd(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] * s + b[i]; });
}
void vecMulScalarAddInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] += a[i] * s; });
}
void vecSub(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] - b[i]; });
}
void vecMax2(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = maxOf(a[i], b[i]); });
}
void vecMaxInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f,
            [&](int i)
            {
                if (a[i] > d[i])
                    d[i] = a[i];
            });
}
void vecMax3(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = maxOf(maxOf(a[i], b[i]), c[i]); });
}
void vecMax4(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = maxOf(maxOf(a[i], b[i]), maxOf(c[i], e[i])); });
}
void vecMin2(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = minOf(a[i], b[i]); });
}
void vecMin3(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = minOf(minOf(a[i], b[i]), c[i]); });
}
void vecMin4(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = minOf(minOf(a[i], b[i]), minOf(c[i], e[i])); });
}
void vecLerpScalar(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = b[i] + s * (a[i] - b[i]); });
}
void vecMix2(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    if (int32_t(f->count) <= 0)
        return;
    const double wa = c[0], wb = c[1];
    forEach(f, [&](int i) { d[i] = a[i] * wa + b[i] * wb; });
}
void vecLerp(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = b[i] + c[i] * (a[i] - b[i]); });
}
void vecLerpScaled(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = (b[i] + c[i] * (a[i] - b[i])) * s; });
}
void vecAdd2Scaled(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = (a[i] + b[i]) * s; });
}
void vecAdd3Scaled(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = (a[i] + b[i] + c[i]) * s; });
}
void vecMulScalar(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] * s; });
}
void vecMulScalarInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] *= s; });
}
void vecMul(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] * b[i]; });
}
void vecMulInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] *= a[i]; });
}
void vecMulAddInPlace(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] += a[i] * b[i]; });
}
void vecDiv(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = a[i] / b[i]; });
}
void vecAbs(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = std::fabs(a[i]); });
}
void vecSqrt(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = std::sqrt(a[i]); });
}
void vecZero(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = 0.0; });
}
void vecFillScalar(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f, [&](int i) { d[i] = s; });
}
void vecFillFirst(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    if (int32_t(f->count) <= 0)
        return;
    const double v = a[0];
    forEach(f, [&](int i) { d[i] = v; });
}
void vecClamp(CKORVACallFrame* f) noexcept
{
    const auto [d, a, b, c, e, s] = argsOf(f);
    forEach(f,
            [&](int i)
            {
                const double x = a[i];
                d[i] = s >= x ? (x >= -s ? x : -s) : s;
            });
}

} // namespace zun
