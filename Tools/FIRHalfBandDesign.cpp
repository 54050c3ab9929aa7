// Chooses the linear-phase resampler filters of Resources/SharedData.xml: the
// "length" and "beta" values of the two "audio:modFilterFIR" definitions that run
// the FIR low-pass generator ("audio:fltgen-firlp") as half-band filters.
//
// The filters are designed at 44.1 kHz ("fixsr") with the cut-off at a quarter of
// that rate, so they act at fixed fractions of whatever rate they run at, as the
// allpass pairs do. For each filter the program takes the smallest odd half-length
// M at which some window shape reaches the stop-band depth of the minimum-phase
// pair it stands beside plus a 6 dB margin, with the deepest shape (in steps of
// 0.5) at that length. It measures the taps the product's own generator builds,
// and prints the values with the measured depth and pass-band deviation.
//
// Usage: FIRHalfBandDesign > values.txt
#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr double kDesignRate = 44100.0;
constexpr double kCutOff = kDesignRate / 4;

// "length" for a half-length of m: the generator floors fs^2 L / (8 fc); a little
// above m keeps the outermost tap just inside the window's edge.
double lengthFor(int m)
{
    return (m + 0.001) * 8 * kCutOff / (kDesignRate * kDesignRate);
}

std::vector<double> generatedTaps(double length, double beta)
{
    zun::CTreeMap<zun::CString, int> names;
    names[zun::CString("length")] = 0;
    names[zun::CString("freq")] = 1;
    names[zun::CString("beta")] = 2;
    const double values[3] = {length, kCutOff, beta};
    const zun::CAudioFilterValues record{3, values};
    zun::CAudioFilterDesign design;
    zun::CAudioFilterFIRLPGen gen;
    gen.generate(design, zun::CAudioFilterGenParams{&names, &record, nullptr}, nullptr, kDesignRate);
    if (design.stages.count() != 1)
        return {};
    const zun::CArray<double>& t = design.stages[0]->first;
    return std::vector<double>(t.data(), t.data() + t.count());
}

struct Measure
{
    double depthDb = 0;   // -20 log10 of the largest |H| from the stop edge on
    double passError = 0; // largest |H - 1| up to the pass edge
};

// The zero-phase response of the symmetric taps on a grid (fractions of the rate).
Measure measure(const std::vector<double>& h, double passEdge, double stopEdge)
{
    const size_t m = h.size() / 2;
    const int steps = 8000;
    double stop = 0;
    Measure r;
    for (int k = 0; k <= steps; ++k)
    {
        const double f = 0.5 * k / steps;
        double a = h[m];
        for (size_t i = 1; i <= m; ++i)
            if (h[m + i] != 0.0)
                a += 2 * h[m + i] * std::cos(2 * M_PI * f * double(i));
        if (f <= passEdge)
            r.passError = std::fmax(r.passError, std::fabs(a - 1));
        if (f >= stopEdge)
            stop = std::fmax(stop, std::fabs(a));
    }
    r.depthDb = -20 * std::log10(std::fmax(stop, 1e-300));
    return r;
}

struct Filter
{
    const char* name;
    double passEdge, stopEdge; // fractions of the filter's rate
    double minimumPhaseDepth;  // the allpass pair's "design-atten"
};

} // namespace

int main()
{
    // Steep: the first stage, at twice the base rate (20 kHz passes at 2 x 44.1 kHz,
    // images from 24.1 kHz go), beside "hbf_steep_6". Soft: the further stages,
    // beside "hbf_soft_3" (20 kHz passes at 4 x 44.1 kHz, 68.2 kHz and up go).
    const Filter filters[] = {
        {"modResamplerFilterSteepLin", 20.0 / 88.2, 24.1 / 88.2, 155.8},
        {"modResamplerFilterSoftLin", 20.0 / 176.4, 68.2 / 176.4, 183.5},
    };
    for (const Filter& f : filters)
    {
        const double want = f.minimumPhaseDepth + 6;
        for (int m = 3; m < 1000; m += 2)
        {
            double bestBeta = 0;
            Measure best;
            for (double beta = 1; beta <= 40; beta += 0.5)
            {
                const Measure r = measure(generatedTaps(lengthFor(m), beta), f.passEdge, f.stopEdge);
                if (r.depthDb > best.depthDb)
                {
                    best = r;
                    bestBeta = beta;
                }
            }
            if (best.depthDb < want)
                continue;
            std::printf("%s: half-length %d (%d taps), length=\"%.10f\" freq=\"%.0f\" beta=\"%g\": "
                        "%.1f dB from %.4f, pass band within %.2g to %.4f\n",
                        f.name, m, 2 * m + 1, lengthFor(m), kCutOff, bestBeta, best.depthDb, f.stopEdge,
                        best.passError, f.passEdge);
            break;
        }
    }
    return 0;
}
