// Designs the polyphase IIR half-band filters of the oversampling chain and prints
// them as "audio:fltgen-hbf" elements for Resources/SharedData.xml.
//
// Each filter is an elliptic half-band low-pass split into two allpass branches,
// H(z) = 0.5 (A(z^2) + z^-1 B(z^2)), A and B products of first-order allpass
// sections (a + z^-1) / (1 + a z^-1) in z^2 (the published design by allpass
// decomposition). For n = 2k coefficients the filter has order 2n + 1; the
// transition band is symmetric about a quarter of the rate, so one number (its
// width) and the coefficient count fix the design. The program measures every
// design's passband ripple and stopband attenuation on a dense grid and states
// them, rounded to the safe side, in the element's "design-*" attributes.
//
// Usage: HalfBandDesign > elements.xml
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct Design
{
    std::vector<double> a; // branch without the delay
    std::vector<double> b; // branch with the one-sample delay
};

// Coefficients of an elliptic half-band filter of n = 2k coefficients whose
// transition band is `width` (fraction of the sample rate) wide around 0.25.
Design designHalfBand(int k, double width)
{
    const int n = 2 * k;
    const int order = 2 * n + 1;
    // Selectivity of the passband edge 0.25 - width / 2, then the nome by its series.
    const double sel = std::pow(std::tan((1 - 2 * width) * M_PI / 4), 2);
    const double selComp = std::sqrt(std::sqrt(1 - sel * sel));
    const double e = 0.5 * (1 - selComp) / (1 + selComp);
    const double e4 = std::pow(e, 4);
    const double q = e * (1 + e4 * (2 + e4 * (15 + 150 * e4)));

    std::vector<double> coefs;
    for (int i = 1; i <= n; ++i)
    {
        double num = 0, den = 0;
        for (int m = 0;; ++m)
        {
            const double t = std::pow(q, m * (m + 1)) * std::sin((2 * m + 1) * M_PI * i / order);
            num += (m % 2 ? -t : t);
            if (std::fabs(t) < 1e-100)
                break;
        }
        for (int m = 1;; ++m)
        {
            const double t = std::pow(q, m * m) * std::cos(2 * m * M_PI * i / order);
            den += (m % 2 ? -t : t);
            if (std::fabs(t) < 1e-100)
                break;
        }
        const double ww = std::pow(q, 0.25) * num / (den + 0.5);
        const double w2 = ww * ww;
        const double x = std::sqrt((1 - w2 * sel) * (1 - w2 / sel)) / (1 + w2);
        coefs.push_back((1 - x) / (1 + x));
    }
    Design d;
    for (int i = 0; i < n; ++i)
        (i % 2 == 0 ? d.a : d.b).push_back(coefs[i]);
    return d;
}

std::complex<double> branch(const std::vector<double>& c, std::complex<double> z2inv)
{
    std::complex<double> h = 1;
    for (double a : c)
        h *= (a + z2inv) / (1.0 + a * z2inv);
    return h;
}

// |H| at f (fraction of the sample rate).
double magnitude(const Design& d, double f)
{
    const std::complex<double> zinv = std::polar(1.0, -2 * M_PI * f);
    const std::complex<double> z2inv = zinv * zinv;
    return std::abs(0.5 * (branch(d.a, z2inv) + zinv * branch(d.b, z2inv)));
}

struct Measure
{
    double rippleDb;      // largest |20 log10 |H|| in the passband
    double attenuationDb; // -20 log10 of the largest |H| in the stopband
};

Measure measure(const Design& d, double width)
{
    const double pass = 0.25 - width / 2, stop = 0.25 + width / 2;
    const int steps = 200000;
    Measure m{0, 1e9};
    for (int i = 0; i <= steps; ++i)
    {
        const double p = magnitude(d, pass * i / steps);
        m.rippleDb = std::fmax(m.rippleDb, std::fabs(20 * std::log10(p)));
        const double s = magnitude(d, stop + (0.5 - stop) * i / steps);
        m.attenuationDb = std::fmin(m.attenuationDb, -20 * std::log10(std::fmax(s, 1e-300)));
    }
    return m;
}

std::string list(const std::vector<double>& v)
{
    std::string out;
    char buf[40];
    for (size_t i = 0; i < v.size(); ++i)
    {
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", v[i]);
        out += buf;
    }
    return out;
}

struct Stage
{
    const char* name;
    const char* what;
    double width; // transition band, fraction of the filter's rate
};

} // namespace

int main()
{
    // Steep: the first stage, at twice the base rate; at 44.1 kHz the audio band
    // (20 kHz) must pass and images from 24.1 kHz up must go: transition 20/88.2
    // to 24.1/88.2. Soft: the further stages, at 4 and 8 times the base rate; they
    // pass 20 kHz and stop what would fold into 0..20 kHz one rate down (from
    // 68.2 kHz at 176.4 kHz).
    const Stage stages[] = {
        {"steep", "first stage at 2 x 44.1 kHz: pass 0..20 kHz, stop from 24.1 kHz",
         2 * (0.25 - 20.0 / 88.2)},
        {"soft", "later stages at 4 x 44.1 kHz: pass 0..20 kHz, stop from 68.2 kHz",
         2 * (0.25 - 20.0 / 176.4)},
    };
    std::printf("      <!-- Half-band allpass pairs, written by Tools/HalfBandDesign. The edges are\n"
                "           fractions of the filter's own rate; the stated ripple and attenuation\n"
                "           (dB) are measured and rounded to the safe side. -->\n");
    for (const Stage& s : stages)
    {
        std::printf("      <!-- %s: %s -->\n", s.name, s.what);
        for (int k = 1; k <= 8; ++k)
        {
            const Design d = designHalfBand(k, s.width);
            const Measure m = measure(d, s.width);
            // Safe-side statements: ripple rounded up, attenuation rounded down. Below
            // 1e-9 dB and beyond 200 dB double-precision rounding is what one measures.
            const double ripple = std::fmax(std::ceil(m.rippleDb * 1e12 * 1.01) / 1e12, 1e-9);
            const double atten = std::floor(std::fmin(m.attenuationDb, 200.0) * 10 - 1) / 10;
            std::printf("      <audio:fltgen-hbf _name=\"hbf_%s_%d\" design-pass-edge=\"%.6f\" "
                        "design-stop-edge=\"%.6f\" design-ripple=\"%.3g\" design-atten=\"%.1f\"\n"
                        "        a=\"%s\"\n        b=\"%s\"/>\n",
                        s.name, k, 0.25 - s.width / 2, 0.25 + s.width / 2, ripple, atten, list(d.a).c_str(),
                        list(d.b).c_str());
        }
    }
    return 0;
}
