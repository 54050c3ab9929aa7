// The mapping between a UI parameter's normalised value and a plot fraction of
// the curve editor: the value goes to the parameter's display unit (lo..hi at
// normalised 0..1), then onto the axis' displayed range (min..max), linearly or
// logarithmically, and through the axis' power curve. Pure functions, any thread.
#pragma once

namespace zun
{

struct CControlSurfaceAxis
{
    double lo = 0.0;  // display value of the parameter at normalised 0
    double hi = 1.0;  // ... and at normalised 1
    double min = 0.0; // displayed range of the axis
    double max = 1.0;
    bool isLog = false;
    // fraction = linear fraction ^ power; an axis object that was given no
    // power holds 0, which counts as 1 (no curve) rather than a degenerate one.
    double power = 1.0;

    // The relative tolerance the editor compares doubles with.
    static constexpr double kEpsilon = 2.2204461e-16;

    static bool isEmptyRange(double d) noexcept;
    static bool isUnitPower(double p) noexcept;

    double effectivePower() const noexcept;

    // Plot fraction -> normalised value. With a power curve a fraction below 0
    // gives the value at the axis minimum (its root would be NaN); an empty
    // range gives 0.
    double fractionToNorm(double fraction) const noexcept;
    // Normalised value -> plot fraction; values outside the displayed range
    // give fractions outside 0..1 (below 0 only with a unit power).
    double normToFraction(double norm) const noexcept;
};

} // namespace zun
