// The record of one kernel build, filled from the templated kernels. Included only
// by the build translation units: each instantiates makeBuild for its own traits
// in code compiled for its own instruction set.
#pragma once

#include "FFT/FFTKernels_p.h"

namespace zun::fft
{
namespace
{

// Gathers one build's limits and kernel addresses into a record that callers reach through
// pointers, so naming a kernel here is what instantiates it for B. The unnamed namespace gives
// each translation unit its own copy of the kernels; with shared linkage the linker could keep a
// single copy, compiled for a wider instruction set, and run it at a lower level.
template <class B>
constexpr CFFTBuild makeBuild(const char* name)
{
    // The designators must follow the order in which CFFTBuild declares its members, so a new
    // member goes in at the same place in both. The boolean template argument picks the direction,
    // false for forward and true for inverse. workAlloc and workFree take no traits, as they work
    // alike in each build, and complexCodeletCount repeats the limit given as
    // complexCodeletMaxOrder.
    return CFFTBuild{
        .name = name,
        .lanes = B::kLanes,
        .realCodeletMaxOrder = B::kRealCodeletMax,
        .complexCodeletMaxOrder = B::kComplexCodeletMax,
        .radix8MaxOrder = B::kRadix8Max,
        .twoLevelFactorOrder = B::kTwoLevelOrder,

        .querySizes = querySizes<B>,
        .initSetup = initSetup<B>,
        .forwardReal = forwardReal<B>,
        .inverseReal = inverseReal<B>,
        .multiplySpectra = multiplySpectra<B>,
        .complexMulAcc = complexMulAcc<B>,

        .copyBytes = copyBytes<B>,
        .zeroBytes = zeroBytes<B>,
        .zeroDoubles = zeroDoubles<B>,
        .scale = scale<B>,
        .workAlloc = workAlloc,
        .workFree = workFree,

        .sinCosTable = sinCosTable<B>,
        .complexTwiddles = complexTwiddles<B>,
        .splitFactors = splitFactors<B>,
        .mergeFactors = mergeFactors<B>,
        .bitRevTable = bitRevTable<B>,
        .bitRevTableLarge = bitRevTableLarge<B>,
        .bitRevSwapPairs = bitRevSwapPairs<B>,
        .largeOrderSizes = largeOrderSizes<B>,

        .bitReverseInPlace = bitReverseInPlace<B>,
        .bitReverseCopy = bitReverseCopy<B>,
        .bitReverseBlock = bitReverseBlock<B>,
        .realSplit = realSplit<B>,
        .realMerge = realMerge<B>,
        .radix8Forward = radix8Complex<B, false>,
        .radix8Inverse = radix8Complex<B, true>,
        .radix8ForwardBlock = radix8Block<B, false>,
        .radix8InverseBlock = radix8Block<B, true>,
        .radix8TwiddleForward = radix8TwiddlePass<B, false>,
        .radix8TwiddleInverse = radix8TwiddlePass<B, true>,
        .radix4TwiddleForward = radix4TwiddlePass<B, false>,
        .radix4TwiddleInverse = radix4TwiddlePass<B, true>,
        .largeForward = largeTransform<B, false>,
        .largeInverse = largeTransform<B, true>,

        .forwardRealCodelets = realCodelets<B>.forward,
        .forwardRealScaledCodelets = realCodelets<B>.forwardScaled,
        .forwardComplexCodelets = complexCodelets<B>.forward,
        .forwardComplexScaledCodelets = complexCodelets<B>.forwardScaled,
        .inverseRealCodelets = realCodelets<B>.inverse,
        .inverseRealScaledCodelets = realCodelets<B>.inverseScaled,
        .inverseComplexCodelets = complexCodelets<B>.inverse,
        .inverseComplexScaledCodelets = complexCodelets<B>.inverseScaled,
        .complexCodeletCount = B::kComplexCodeletMax,
    };
}

} // namespace
} // namespace zun::fft
