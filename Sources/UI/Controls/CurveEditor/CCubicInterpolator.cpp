#include "UI/Controls/CurveEditor/CCubicInterpolator.h"

#include "Core/Memory/CZunMemAllocator.h"

#include <cmath>

namespace zun
{

namespace
{

// A cell holds this until written; anything above kEmptyAbove counts as empty.
constexpr double kEmpty = 1e30;
constexpr double kEmptyAbove = 1e29;

// Rounds halves away from zero, saturating where an int cannot hold the value.
int32_t roundToCell(double v) noexcept
{
    if (!(v == v))
        return INT32_MIN;
    const double r = std::round(v);
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

struct CPoint2
{
    double x;
    double y;
};

void writeIfEmpty(double* out, int32_t cell, double value) noexcept
{
    if (out[cell] > kEmptyAbove)
        out[cell] = value;
}

// The straight stretch from p to q (scaled x) into the cells it covers; the cell
// of the upper end is left for the next step.
void rasterStep(double* out, int32_t cellCount, CPoint2 p, CPoint2 q) noexcept
{
    const double scale = double(cellCount - 1);
    const double xa = p.x * scale;
    const double xb = q.x * scale;
    const int32_t ia = roundToCell(xa);
    const int32_t ib = roundToCell(xb);
    if (ia == ib)
    {
        // The value on the step's line at the cell, as a longer step gives its
        // cells: q.y itself would put the cell up to half a cell off the curve,
        // and straight lines would not come out straight.
        if (ia >= 0 && ia < cellCount)
            writeIfEmpty(out, ia, xb != xa ? p.y + (q.y - p.y) / (xb - xa) * (double(ia) - xa) : q.y);
        return;
    }
    const bool aLower = ia < ib;
    const int32_t lo = aLower ? ia : ib;
    const int32_t hi = aLower ? ib : ia;
    if (lo >= cellCount || hi < 1)
        return;
    const double xLo = aLower ? xa : xb;
    const double yLo = aLower ? p.y : q.y;
    const double xHi = aLower ? xb : xa;
    const double yHi = aLower ? q.y : p.y;
    const double slope = xHi != xLo ? (yHi - yLo) / (xHi - xLo) : 0.0;
    const int32_t end = hi < cellCount ? hi : cellCount;
    for (int32_t cell = lo < 0 ? 0 : lo; cell < end; ++cell)
        writeIfEmpty(out, cell, yLo + slope * (double(cell) - xLo));
}

} // namespace

CCubicInterpolator::~CCubicInterpolator()
{
    if (m_weights)
        CZunMemAllocator::free(m_weights);
}

void CCubicInterpolator::init(uint32_t stepCount, bool linear, double density)
{
    if (stepCount < 1)
        stepCount = 1;
    m_stepCount = stepCount;
    m_density = density;
    if (m_weights)
        CZunMemAllocator::free(m_weights);
    m_weights = static_cast<double*>(CZunMemAllocator::alloc(sizeof(double) * 4 * stepCount));
    for (uint32_t k = 1; k <= stepCount; ++k)
    {
        const double t = double(k) / double(stepCount);
        const double t2 = t * t;
        const double t3 = t2 * t;
        double* w = m_weights + 4 * (k - 1);
        if (linear)
        {
            w[0] = 0.0;
            w[1] = 1.0 - t;
            w[2] = t;
            w[3] = 0.0;
        }
        else
        {
            w[0] = -0.5 * t3 + t2 - 0.5 * t;
            w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
            w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
            w[3] = 0.5 * t3 - 0.5 * t2;
        }
    }
}

void CCubicInterpolator::interpolate(const double* xs, const double* ys, int32_t pointCount, double* out,
                                     int32_t cellCount, double fill) const
{
    if (cellCount < 1)
        return;
    if (pointCount < 2)
    {
        const double v = pointCount == 1 ? ys[0] : 0.0;
        for (int32_t i = 0; i < cellCount; ++i)
            out[i] = v;
        return;
    }
    for (int32_t i = 0; i < cellCount; ++i)
        out[i] = kEmpty;
    const uint32_t n = m_stepCount;
    CPoint2 previous{xs[0], ys[0]};
    for (int32_t j = 0; j + 1 < pointCount; ++j)
    {
        const int32_t i0 = j > 0 ? j - 1 : 0;
        const int32_t i3 = j + 2 < pointCount ? j + 2 : pointCount - 1;
        const double length = std::hypot(xs[j + 1] - xs[j], ys[j + 1] - ys[j]);
        const int64_t s = int64_t(std::llround(m_density * double(cellCount) * length));
        const auto evaluate = [&](uint32_t k)
        {
            const double* w = weightsAt(k);
            const CPoint2 q{w[0] * xs[i0] + w[1] * xs[j] + w[2] * xs[j + 1] + w[3] * xs[i3],
                            w[0] * ys[i0] + w[1] * ys[j] + w[2] * ys[j + 1] + w[3] * ys[i3]};
            rasterStep(out, cellCount, previous, q);
            previous = q;
        };
        if (s < 2)
            evaluate(n);
        else if (uint64_t(s) >= n)
            for (uint32_t k = 1; k <= n; ++k)
                evaluate(k);
        else
            for (int64_t e = 1; e <= s; ++e)
            {
                int64_t k = std::llround(double(n) * double(e) / double(s));
                evaluate(uint32_t(k < 1 ? 1 : (k > int64_t(n) ? int64_t(n) : k)));
            }
    }
    const int32_t last = roundToCell(xs[pointCount - 1] * double(cellCount - 1));
    if (last >= 0 && last < cellCount)
        writeIfEmpty(out, last, ys[pointCount - 1]);
    for (int32_t i = 0; i < cellCount; ++i)
        if (out[i] > kEmptyAbove)
            out[i] = fill;
}

} // namespace zun
