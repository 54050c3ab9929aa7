#include "Audio/Processes/CDSPInterpolator.h"

namespace zun
{

void CDSPInterpolator::process(const double* in, double* out, int n) noexcept
{
    for (int i = n - 1; i >= 0; --i)
    {
        const double x = in[i];
        out[2 * i + 1] = 0.0;
        out[2 * i] = x + x;
    }
}

} // namespace zun
