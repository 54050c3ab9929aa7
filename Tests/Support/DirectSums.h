#pragma once

#include <cstddef>
#include <vector>

namespace zuntest
{

// The plain convolution of x with h, in long double: the input held at its first
// sample before time 0, the output late by `delay` samples. Built optimised (see
// the CMakeLists): at the test files' -O0 and under the sanitizers a sum of a
// million products per sample cost more than the convolver it checks.
std::vector<long double> directConvolution(const std::vector<double>& x, const std::vector<double>& h,
                                           size_t delay);

} // namespace zuntest
