/*
 * Checks element-wise kernels on arrays of doubles by calling each one directly through a
 * hand-filled call frame, with no context or pooled blocks. A table pairs a kernel with a scalar
 * expression for one element, and a parameterized fixture runs both over the same pseudo-random
 * inputs and compares them with exact equality. The frame layout ties the two together: slot 0 is
 * the destination, slots 1 to 4 are the sources, and the scalar travels separately. Behaviour that
 * a per-element expression does not show, such as overlap, NaN, signed zeros or sources read at
 * fixed positions, has its own tests with small literal arrays.
 */
#include "Audio/KORVA/KORVAVector.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace zun;

namespace
{

using Expr = std::function<double(double d, double a, double b, double c, double e, double s, int i)>;

// One row of the table. The name becomes the test's suffix and is also compared in SetUp to adapt
// the input, so renaming "sqrt" here means changing it there too.
struct VecCase
{
    const char* name;
    CKORVAKernel kernel;
    // Takes d as it was before the call, then the sources in slot order, the scalar and the index.
    Expr expr;
};

const VecCase kCases[] = {
    {"copy", &vecCopy,
     [](double, double a, double, double, double, double, int)
     {
         return a;
     }},
    {"addScalar", &vecAddScalar,
     [](double, double a, double, double, double, double s, int)
     {
         return a + s;
     }},
    {"add2", &vecAdd2,
     [](double, double a, double b, double, double, double, int)
     {
         return a + b;
     }},
    {"addInPlace", &vecAddInPlace,
     [](double d, double a, double, double, double, double, int)
     {
         return d + a;
     }},
    {"add3", &vecAdd3,
     [](double, double a, double b, double c, double, double, int)
     {
         // Summed left to right. The comparison is exact, so a kernel adding b + c first could
         // differ in the last bit.
         return a + b + c;
     }},
    {"add4", &vecAdd4,
     [](double, double a, double b, double c, double e, double, int)
     {
         return a + b + c + e;
     }},
    {"mulScalarAdd", &vecMulScalarAdd,
     [](double, double a, double b, double, double, double s, int)
     {
         return a * s + b;
     }},
    {"mulScalarAddInPlace", &vecMulScalarAddInPlace,
     [](double d, double a, double, double, double, double s, int)
     {
         return d + a * s;
     }},
    {"sub", &vecSub,
     [](double, double a, double b, double, double, double, int)
     {
         return a - b;
     }},
    {"max2", &vecMax2,
     [](double, double a, double b, double, double, double, int)
     {
         return std::max(a, b);
     }},
    {"maxInPlace", &vecMaxInPlace,
     [](double d, double a, double, double, double, double, int)
     {
         // On a tie std::max returns its first argument, here a. With zeros of opposite sign that
         // picks another zero than the kernel keeps, but the two compare equal; the sign is
         // checked in MaxInPlaceKeepsEqualElements.
         return std::max(a, d);
     }},
    {"max3", &vecMax3,
     [](double, double a, double b, double c, double, double, int)
     {
         return std::max({a, b, c});
     }},
    {"max4", &vecMax4,
     [](double, double a, double b, double c, double e, double, int)
     {
         return std::max({a, b, c, e});
     }},
    {"min2", &vecMin2,
     [](double, double a, double b, double, double, double, int)
     {
         return std::min(a, b);
     }},
    {"min3", &vecMin3,
     [](double, double a, double b, double c, double, double, int)
     {
         return std::min({a, b, c});
     }},
    {"min4", &vecMin4,
     [](double, double a, double b, double c, double e, double, int)
     {
         return std::min({a, b, c, e});
     }},
    {"lerpScalar", &vecLerpScalar,
     [](double, double a, double b, double, double, double s, int)
     {
         // Weight 1 gives a and weight 0 gives b. The fixture's 1.5 extrapolates: a = 2, b = 1
         // gives 1 + 1.5 * 1 = 2.5.
         return b + s * (a - b);
     }},
    {"lerp", &vecLerp,
     [](double, double a, double b, double c, double, double, int)
     {
         return b + c * (a - b);
     }},
    {"lerpScaled", &vecLerpScaled,
     [](double, double a, double b, double c, double, double s, int)
     {
         return (b + c * (a - b)) * s;
     }},
    {"add2Scaled", &vecAdd2Scaled,
     [](double, double a, double b, double, double, double s, int)
     {
         return (a + b) * s;
     }},
    {"add3Scaled", &vecAdd3Scaled,
     [](double, double a, double b, double c, double, double s, int)
     {
         return (a + b + c) * s;
     }},
    {"mulScalar", &vecMulScalar,
     [](double, double a, double, double, double, double s, int)
     {
         return a * s;
     }},
    {"mulScalarInPlace", &vecMulScalarInPlace,
     [](double d, double, double, double, double, double s, int)
     {
         return d * s;
     }},
    {"mul", &vecMul,
     [](double, double a, double b, double, double, double, int)
     {
         return a * b;
     }},
    {"mulInPlace", &vecMulInPlace,
     [](double d, double a, double, double, double, double, int)
     {
         return d * a;
     }},
    {"mulAddInPlace", &vecMulAddInPlace,
     [](double d, double a, double b, double, double, double, int)
     {
         return d + a * b;
     }},
    {"div", &vecDiv,
     [](double, double a, double b, double, double, double, int)
     {
         return a / b;
     }},
    {"abs", &vecAbs,
     [](double, double a, double, double, double, double, int)
     {
         return std::fabs(a);
     }},
    {"sqrt", &vecSqrt,
     [](double, double a, double, double, double, double, int)
     {
         return std::sqrt(std::fabs(a));
     }},
    {"zero", &vecZero,
     [](double, double, double, double, double, double, int)
     {
         return 0.0;
     }},
    {"fillScalar", &vecFillScalar,
     [](double, double, double, double, double, double s, int)
     {
         return s;
     }},
    {"clamp", &vecClamp,
     [](double, double a, double, double, double, double s, int)
     {
         // Holds for numbers only: a NaN would pass through both calls here, while the kernel
         // turns it into the upper limit.
         return std::min(std::max(a, -s), s);
     }},
};

class VectorKernelTest : public testing::TestWithParam<VecCase>
{
protected:
    // 37 leaves one element over after groups of four and five after groups of eight.
    static constexpr int kN = 37; // long enough for the wide passes, odd for the remainder

    void SetUp() override
    {
        // The fixed seed gives every kernel the same inputs on each run, so a failure can be
        // repeated.
        std::mt19937 rng(0x1234u);
        std::uniform_real_distribution<double> dist(-4, 4);
        for (auto* v : {&d, &a, &b, &c, &e})
        {
            v->resize(kN);
            for (double& x : *v)
                x = dist(rng);
        }
        // Index 5 makes a and b equal for the max and min kernels.
        a[3] = 0, a[4] = -0.0, b[5] = a[5]; // ties and signed zeros on purpose
        if (std::string(GetParam().name) == "sqrt")
            for (double& x : a)
                x = std::fabs(x);
    }
    // Runs the kernel under test once on the fixture's arrays. In-place kernels read d as well as
    // write it, so callers copy d first if they need the old values.
    void call(int count)
    {
        CKORVACallFrame f;
        f.count = uint32_t(count);
        // Must equal the 1.5 handed to the expression in EveryElementFollowsItsExpression.
        f.scalar = 1.5;
        f.args[0] = d.data(), f.args[1] = a.data(), f.args[2] = b.data(), f.args[3] = c.data(),
        f.args[4] = e.data();
        GetParam().kernel(&f);
    }
    std::vector<double> d, a, b, c, e;
};

TEST_P(VectorKernelTest, EveryElementFollowsItsExpression)
{
    // The kernel overwrites d, and the in-place expressions need the earlier values.
    const std::vector<double> before = d;
    call(kN);
    for (int i = 0; i < kN; ++i)
        EXPECT_EQ(d[size_t(i)], GetParam().expr(before[size_t(i)], a[size_t(i)], b[size_t(i)], c[size_t(i)],
                                                e[size_t(i)], 1.5, i))
            << GetParam().name << " element " << i;
}

TEST_P(VectorKernelTest, ZeroAndNegativeCountsLeaveTheDestination)
{
    const std::vector<double> before = d;
    call(0);
    // The count field is unsigned, so -5 is stored as 4294967291; d stays intact only if the
    // kernel reads the count as signed.
    call(-5);
    EXPECT_EQ(d, before);
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, which limits
// what a row may be called.
INSTANTIATE_TEST_SUITE_P(Kernels, VectorKernelTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VecCase>& info)
                         { return std::string(info.param.name); });

// Builds a frame for up to three sources. Slot 4 is not set, so a kernel with four sources needs
// more than this. The const_cast only fits the sources to the slot type.
CKORVACallFrame frame(double* d, const double* a, const double* b, const double* c, int n, double s)
{
    CKORVACallFrame f;
    f.count = uint32_t(n);
    f.scalar = s;
    f.args[0] = d, f.args[1] = const_cast<double*>(a), f.args[2] = const_cast<double*>(b),
    f.args[3] = const_cast<double*>(c);
    return f;
}

TEST(VectorKernelEdgeTest, FirstElementKernels)
{
    // Only a[0] = 10 counts: it is added to each element of d, then fills d. The differing later
    // values would expose a kernel that walks along a.
    std::vector<double> d{1, 2, 3, 4, 5}, a{10, 20, 30, 40, 50};
    CKORVACallFrame f = frame(d.data(), a.data(), nullptr, nullptr, 5, 0);
    vecAddFirstInPlace(&f);
    EXPECT_EQ(d, (std::vector<double>{11, 12, 13, 14, 15}));
    vecFillFirst(&f);
    EXPECT_EQ(d, std::vector<double>(5, 10.0));
}

TEST(VectorKernelEdgeTest, ClampMapsOutliersAndNaN)
{
    std::vector<double> a{2, -3, 0.5, std::numeric_limits<double>::quiet_NaN()}, d(4);
    CKORVACallFrame f = frame(d.data(), a.data(), nullptr, nullptr, 4, 1.0);
    vecClamp(&f);
    // NaN never equals itself, so this comparison also proves that the last result is a number.
    EXPECT_EQ(d, (std::vector<double>{1, -1, 0.5, 1}));
}

TEST(VectorKernelEdgeTest, MixTakesItsTwoWeightsFromTheThirdSource)
{
    // The weights array has two elements for a count of three, so it must not be indexed per
    // element. The first result is 1 * 0.5 + 3 * 0.5 = 2.
    std::vector<double> a{1, 3, -2}, b{3, 5, 2}, w{0.5, 0.5}, d(3);
    CKORVACallFrame f = frame(d.data(), a.data(), b.data(), w.data(), 3, 0);
    vecMix2(&f);
    EXPECT_EQ(d, (std::vector<double>{2, 4, 0}));
}

TEST(VectorKernelEdgeTest, OverlappingDestinationReadsEachSourceBeforeWritingIt)
{
    // d starts one element after a: element by element, each sum reads the value
    // written for the element before.
    std::vector<double> buf{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Ten sums fill buf[1] to buf[10], each one more than its left neighbour: 1 + 1 = 2, then 2 +
    // 1 = 3, up to 11. Loading several elements of a before storing would leave 2 in more than one
    // place.
    std::vector<double> one(10, 1.0);
    CKORVACallFrame f = frame(buf.data() + 1, buf.data(), one.data(), nullptr, 10, 0);
    vecAdd2(&f);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(buf[size_t(i)], double(i + 1));
}

TEST(VectorKernelEdgeTest, MaxInPlaceKeepsEqualElements)
{
    std::vector<double> d{1, -0.0, 3}, a{1, 0.0, 2};
    CKORVACallFrame f = frame(d.data(), a.data(), nullptr, nullptr, 3, 0);
    vecMaxInPlace(&f);
    // The sign bit is tested because 0.0 == -0.0 would hide a replaced element.
    EXPECT_TRUE(std::signbit(d[1])); // 0.0 is not greater than -0.0
    EXPECT_EQ(d[2], 3);
}

} // namespace
