// Band settings and graph lookups shared by the tests that hold the band stack's
// fast paths against the plain one.
#pragma once

#include "ElementSetting.h"
#include "ProductInstance.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"

#include <cmath>
#include <cstdint>

namespace zuntest
{

inline double db(double v)
{
    return std::pow(10.0, v / 20);
}

// n bells at 100 (k + 1)^2 Hz, +4 and -3 dB in turn, widening.
inline void bells(ProductInstance& w, int n, int32_t group = 0)
{
    w.param("eq.band-count")->setValue(group, nullptr, nullptr, n);
    for (int k = 0; k < n; ++k)
    {
        setElement(w, "eq.freq", group, k, 100.0 * (k + 1) * (k + 1));
        setElement(w, "eq.gain", group, k, db(k % 2 ? -3.0 : 4.0));
        setElement(w, "eq.bw", group, k, 0.7 + 0.1 * k);
        setElement(w, "eq.type", group, k, 1);
    }
}

// The band stack under p, depth first.
inline zun::CAudioProcessStack* findStack(zun::CAudioProcessBase* p)
{
    if (auto* s = dynamic_cast<zun::CAudioProcessStack*>(p))
        return s;
    if (auto* c = dynamic_cast<zun::CAudioProcess*>(p))
        for (const zun::CAudioProcess::CChildEntry* e : c->children())
            if (e && e->process)
                if (zun::CAudioProcessStack* s = findStack(e->process))
                    return s;
    return nullptr;
}

} // namespace zuntest
