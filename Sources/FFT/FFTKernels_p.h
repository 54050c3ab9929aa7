// Every kernel of the FFT engine, as templates over a build's traits. Included
// only through FFT/FFTMakeBuild_p.h by the four build translation units, each of
// which instantiates them for its own instruction set.
#pragma once

#include "FFT/FFTCodelets_p.h"
#include "FFT/FFTLarge_p.h"
#include "FFT/FFTMemoryKernels_p.h"
#include "FFT/FFTPermute_p.h"
#include "FFT/FFTRadix8_p.h"
#include "FFT/FFTReal_p.h"
#include "FFT/FFTSpectrum_p.h"
#include "FFT/FFTTables_p.h"
#include "FFT/FFTTraits_p.h"
