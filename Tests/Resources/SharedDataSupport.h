// The product's shared document as the application loads it: the product's
// creator tables, the embedded resources and one shared tree per test program.
// The definitions are immutable afterwards.
#pragma once

#include "Audio/Params/CAudioParamDef.h"
#include "Plugin/ProductCreators.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "Support/SharedTree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace zuntest
{

// The text of an error chain (the chain is freed), or "" for none.
inline std::string errorString(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString t;
    zun::takeErrorText(e, t, true);
    return t.c_str();
}

inline const CProgramSharedTree& sharedTreeLoad()
{
    static const CProgramSharedTree result = loadProgramSharedTree(
        []
        {
            std::string errors;
            for (const zun::CCreatorEntry* table : zun::g_productCreatorTables)
                errors += errorString(zun::registerCreatorTable(table));
            zun::registerResources(zun::g_productResources);
            return errors;
        },
        {"SharedData.xml"});
    return result;
}

inline zun::CObject* sharedTree()
{
    return sharedTreeLoad().root;
}

inline const std::string& sharedTreeErrors()
{
    return sharedTreeLoad().errors;
}

// The default of a parameter definition in the shared tree (its first group's
// first value), NaN when there is no such definition.
inline double paramDefault(const std::string& path)
{
    auto* d = zun::objectAs<zun::CAudioParamDef>(sharedTree()->findObject(path.c_str()));
    return d ? d->info.defaults.groupValues(0)[0] : std::nan("");
}

// I0 by its power series, independent of the generator's polynomial fits.
inline double besselI0Series(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 500; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-18 * sum)
            break;
    }
    return sum;
}

// The closed form of a linear-phase low-pass definition designed at 44.1 kHz
// ("length", "freq", "beta"): h[M ± i] = sin(i w) / (pi i) * I0(b sqrt(1 - (i / Mr)^2)) / I0(b).
inline std::vector<double> kaiserLowPassTaps(double length, double fc, double beta)
{
    constexpr double kPi = 3.14159265358979323846;
    const double mr = 44100.0 * 44100.0 * length * 0.125 / fc;
    const int m = int(std::floor(mr));
    const double w = 2 * kPi * fc / 44100.0;
    std::vector<double> h(size_t(2 * m + 1));
    for (int i = 0; i <= m; ++i)
    {
        const double r = double(i) / mr;
        const double ideal = i == 0 ? w / kPi : std::sin(i * w) / (kPi * i);
        h[size_t(m + i)] = h[size_t(m - i)] =
            ideal * besselI0Series(beta * std::sqrt(1 - r * r)) / besselI0Series(beta);
    }
    return h;
}

// The closed-form taps of the linear-phase definition at path.
inline std::vector<double> kaiserLowPassTaps(const std::string& path)
{
    return kaiserLowPassTaps(paramDefault(path + ".length"), paramDefault(path + ".freq"),
                             paramDefault(path + ".beta"));
}

// The delay a polyphase linear-phase definition adds to its design's own, in
// samples of its rate: without "is-zero-latency", a part (even- or odd-indexed
// taps) with at least "long-part-taps" (else longPart) taps of some weight runs
// in the block convolver, whose first block of 2^latency samples at half the
// rate delays the whole response by twice that; otherwise nothing.
inline uint32_t linearFilterAddedDelay(const std::string& path, uint32_t longPart)
{
    zun::CObject* d = sharedTree()->findObject(path.c_str());
    if (!d || d->getAttrBool("is-zero-latency"))
        return 0;
    if (const int32_t own = d->getAttrInt("long-part-taps"); own > 0)
        longPart = uint32_t(own);
    const std::vector<double> h = kaiserLowPassTaps(path);
    double largest = 0;
    for (double t : h)
        largest = std::max(largest, std::fabs(t));
    uint32_t kept[2] = {0, 0};
    for (size_t k = 0; k < h.size(); ++k)
        kept[k % 2] += std::fabs(h[k]) > largest * 1e-9;
    if (kept[0] < longPart && kept[1] < longPart)
        return 0;
    return 2u << int(paramDefault(path + ".latency"));
}

// A symmetric FIR's zero-phase response at w radians per sample.
inline double zeroPhase(const std::vector<double>& h, double w)
{
    const size_t m = h.size() / 2;
    double r = h[m];
    for (size_t i = 1; i <= m; ++i)
        r += 2 * h[m + i] * std::cos(w * double(i));
    return r;
}

} // namespace zuntest
