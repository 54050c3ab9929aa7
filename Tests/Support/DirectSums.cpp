#include "Support/DirectSums.h"

namespace zuntest
{

std::vector<long double> directConvolution(const std::vector<double>& x, const std::vector<double>& h,
                                           size_t delay)
{
    std::vector<long double> y(x.size());
    if (x.empty())
        return y;
    // tail[m]: the taps from m on, which all meet the held first sample once the
    // index runs below 0.
    std::vector<long double> tail(h.size() + 1, 0.0L);
    for (size_t m = h.size(); m-- > 0;)
        tail[m] = tail[m + 1] + (long double)h[m];
    for (size_t n = 0; n < x.size(); ++n)
    {
        long double acc = 0;
        if (n >= delay)
        {
            const size_t back = n - delay; // the newest input sample this output sees
            const size_t reach = back + 1 < h.size() ? back + 1 : h.size();
            const double* in = x.data() + back;
            for (size_t m = 0; m < reach; ++m)
                acc += (long double)h[m] * in[-ptrdiff_t(m)];
            acc += tail[reach] * x[0];
        }
        else
        {
            acc = tail[0] * x[0];
        }
        y[n] = acc;
    }
    return y;
}

} // namespace zuntest
