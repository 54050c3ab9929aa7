// Rasterises a curve through points (x ascending, both in 0..1) into evenly
// spaced cells along x, with the Catmull-Rom spline or straight lines between
// the points. The first value written to a cell wins; cells the curve never
// reaches get the fill value. A value object for one thread.
#pragma once

#include <cstdint>

namespace zun
{

class CCubicInterpolator
{
public:
    CCubicInterpolator() noexcept = default;
    CCubicInterpolator(const CCubicInterpolator&) = delete;
    CCubicInterpolator& operator=(const CCubicInterpolator&) = delete;
    ~CCubicInterpolator();

    // stepCount sub-steps per segment (at least 1); density: evaluations per
    // output cell and unit of segment length.
    void init(uint32_t stepCount, bool linear, double density);
    // Writes cellCount cells covering x in [0, 1]; nothing for cellCount < 1.
    void interpolate(const double* xs, const double* ys, int32_t pointCount, double* out, int32_t cellCount,
                     double fill) const;

    uint32_t steps() const noexcept { return m_stepCount; }
    // The four kernel weights at t = k / steps(), k in 1 .. steps().
    const double* weightsAt(uint32_t k) const noexcept { return m_weights + 4 * (k - 1); }

private:
    uint32_t m_stepCount = 0;
    double m_density = 0.0;
    double* m_weights = nullptr;
};

} // namespace zun
