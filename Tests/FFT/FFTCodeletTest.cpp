/*
 * Checks the short fixed-size FFT routines in each build's codelet tables against slow sums
 * written straight from the definition, and against answers known in closed form. codelet() turns
 * a build, a kind and a slot into a pair of functions and a length, directOf() picks the matching
 * sum, and the parameterised tests walk the slots from there. Random input covers accuracy,
 * placement, alignment and scaling, while impulses, constants and single spectrum bins have simple
 * known results. The last test compares builds with each other bit for bit instead of within a
 * tolerance.
 */
#include "FFTTestUtil.h"

namespace
{

using namespace zun;
using namespace zun::fft_test;

constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Direct DFT sums in long double: the packed real spectrum, its inverse, and the
// complex transform with exp(sign·2πi·jk/M).
std::vector<double> directRealForward(const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<long double> re(n / 2 + 1), im(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t j = 0; j < n; ++j)
        {
            re[k] += x[j] * std::cos(2 * kPi * (long double)(j * k) / n);
            im[k] -= x[j] * std::sin(2 * kPi * (long double)(j * k) / n);
        }
    // Real input makes bins k and N-k conjugates, so bins 0 to N/2 hold everything, and bins 0 and
    // N/2 have no imaginary part. That frees slot 1 for X(N/2): {1, 2, 3, 4} packs as {10, -2, -2,
    // 2}, which is X0, X2, Re X1, Im X1.
    std::vector<double> packed(n);
    packed[0] = double(re[0]);
    // For one point, bin N/2 is bin 0 itself and packed has no second element to write.
    if (n > 1)
        packed[1] = double(re[n / 2]);
    for (size_t k = 1; k < n / 2; ++k)
        packed[2 * k] = double(re[k]), packed[2 * k + 1] = double(im[k]);
    return packed;
}

// No 1/N factor is applied, so a forward spectrum comes back as N times the signal. {1, 2, 3, 4}
// is read as X0 = 1, X2 = 2, X1 = 3 + 4i and gives 1 + 2 + 2·3 = 9 at j = 0 and 1 - 2 - 2·4 = -9
// at j = 1.
std::vector<double> directRealInverse(const std::vector<double>& packed)
{
    const size_t n = packed.size();
    std::vector<double> x(n);
    for (size_t j = 0; j < n; ++j)
    {
        // The factor of X(N/2) is exp(πij), which is +1 for even j and -1 for odd j.
        long double s = packed[0] + (n > 1 ? ((j % 2) ? -packed[1] : packed[1]) : 0.0L);
        for (size_t k = 1; k < n / 2; ++k)
        {
            const long double a = 2 * kPi * (long double)(j * k) / n;
            // Bin N-k is not stored; as the conjugate of bin k it adds the same real part and
            // cancels the imaginary one, hence the 2.
            s += 2 * (packed[2 * k] * std::cos(a) - packed[2 * k + 1] * std::sin(a));
        }
        x[j] = double(s);
    }
    return x;
}

// z interleaves real and imaginary parts, so M is half its size. A sign of -1 is the forward
// direction and +1 the inverse, both unscaled.
std::vector<double> directComplex(const std::vector<double>& z, int sign)
{
    const size_t m = z.size() / 2;
    std::vector<double> out(2 * m);
    for (size_t k = 0; k < m; ++k)
    {
        long double re = 0, im = 0;
        for (size_t j = 0; j < m; ++j)
        {
            const long double a = sign * 2 * kPi * (long double)(j * k) / m;
            re += z[2 * j] * std::cos(a) - z[2 * j + 1] * std::sin(a);
            im += z[2 * j] * std::sin(a) + z[2 * j + 1] * std::cos(a);
        }
        out[2 * k] = double(re), out[2 * k + 1] = double(im);
    }
    return out;
}

// The loop runs over b, so a must point to at least b.size() doubles.
double maxAbsDiff(const double* a, const std::vector<double>& b)
{
    double d = 0;
    for (size_t i = 0; i < b.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// One kind of codelet: its table in a build, the slot count it runs, and the
// doubles per slot.
enum class Kind
{
    RealForward,
    RealInverse,
    ComplexForward,
    ComplexInverse,
};

// These strings become part of test names, where gtest accepts only letters, digits and
// underscores.
const char* kindName(Kind k)
{
    switch (k)
    {
    case Kind::RealForward: return "RealForward";
    case Kind::RealInverse: return "RealInverse";
    case Kind::ComplexForward: return "ComplexForward";
    default: return "ComplexInverse";
    }
}

struct CodeletRef
{
    FFTCodeletFn plain;
    FFTScaledCodeletFn scaled;
    // Length of the input and of the output alike, counted in doubles and not in points.
    size_t doubles;
};

int slotCount(const CFFTBuild& b, Kind k)
{
    // Real codelets are walked over slots 0 to 5, that is 1 to 32 points, in every build; the
    // complex count is read from the build.
    return (k == Kind::RealForward || k == Kind::RealInverse) ? 6 : b.complexCodeletCount;
}

// The slot is the base-2 logarithm of the point count. Slot 3 means 1 << 3 = 8 doubles for a real
// codelet and 2 << 3 = 16 for a complex one, which are 8 pairs. The slot is not range-checked
// here, so callers must stay within the tables.
CodeletRef codelet(const CFFTBuild& b, Kind k, int slot)
{
    switch (k)
    {
    case Kind::RealForward:
        return {b.forwardRealCodelets[slot], b.forwardRealScaledCodelets[slot], size_t(1) << slot};
    case Kind::RealInverse:
        return {b.inverseRealCodelets[slot], b.inverseRealScaledCodelets[slot], size_t(1) << slot};
    case Kind::ComplexForward:
        return {b.forwardComplexCodelets[slot], b.forwardComplexScaledCodelets[slot], size_t(2) << slot};
    default: return {b.inverseComplexCodelets[slot], b.inverseComplexScaledCodelets[slot], size_t(2) << slot};
    }
}

std::vector<double> directOf(Kind k, const std::vector<double>& x)
{
    switch (k)
    {
    case Kind::RealForward: return directRealForward(x);
    case Kind::RealInverse: return directRealInverse(x);
    case Kind::ComplexForward: return directComplex(x, -1);
    default: return directComplex(x, +1);
    }
}

struct CodeletCase
{
    BuildId build;
    Kind kind;
};

std::vector<CodeletCase> codeletCases()
{
    // Crossing builds with kinds gives each table of each build its own test name, so a failure
    // points to one table.
    std::vector<CodeletCase> cases;
    for (BuildId b : kAllBuilds)
        for (Kind k : {Kind::RealForward, Kind::RealInverse, Kind::ComplexForward, Kind::ComplexInverse})
            cases.push_back({b, k});
    return cases;
}

class FFTCodeletTest : public testing::TestWithParam<CodeletCase>
{
};

TEST_P(FFTCodeletTest, MatchesTheDirectSum)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int slot = 0; slot < slotCount(*build, GetParam().kind); ++slot)
    {
        const CodeletRef c = codelet(*build, GetParam().kind, slot);
        const std::vector<double> x = randomSignal(c.doubles, 100u + unsigned(slot));
        std::vector<double> out(c.doubles);
        c.plain(x.data(), out.data());
        // The reference is summed in long double and rounded to double only at the end, so the
        // bound is meant for the codelet's own rounding.
        EXPECT_LT(maxAbsDiff(out.data(), directOf(GetParam().kind, x)), 1e-13) << "slot " << slot;
    }
}

// Same bits in place, out of place, and at addresses off the vector alignment.
TEST_P(FFTCodeletTest, PlaceAndAlignmentDoNotChangeTheBits)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int slot = 0; slot < slotCount(*build, GetParam().kind); ++slot)
    {
        const CodeletRef c = codelet(*build, GetParam().kind, slot);
        const std::vector<double> x = randomSignal(c.doubles, 200u + unsigned(slot));
        // The run at offset 0 supplies the reference bits for all the others.
        GuardedBuffer src(c.doubles * 8, 0), dst(c.doubles * 8, 0);
        std::memcpy(src.bytes(), x.data(), c.doubles * 8);
        c.plain(src.doubles(), dst.doubles());
        const std::vector<double> want(dst.doubles(), dst.doubles() + c.doubles);
        // Source and destination offsets pair up as 8 and 24, 16 and 16, 24 and 8. All are
        // multiples of 8, so each double keeps its natural alignment while the blocks leave the
        // 32-byte boundary.
        for (size_t offset : {8, 16, 24})
        {
            GuardedBuffer s2(c.doubles * 8, offset), d2(c.doubles * 8, 32 - offset);
            std::memcpy(s2.bytes(), x.data(), c.doubles * 8);
            c.plain(s2.doubles(), d2.doubles());
            EXPECT_TRUE(sameBits(d2.doubles(), want.data(), c.doubles))
                << "slot " << slot << " offset " << offset;
            EXPECT_TRUE(d2.guardsIntact());
            // The in-place call has to come last because it overwrites s2. It also relies on the
            // call before it having left its source unchanged.
            c.plain(s2.doubles(), s2.doubles());
            EXPECT_TRUE(sameBits(s2.doubles(), want.data(), c.doubles)) << "in place, slot " << slot;
            EXPECT_TRUE(s2.guardsIntact());
        }
    }
}

TEST_P(FFTCodeletTest, ScaledTwins)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam().build, build);
    for (int slot = 0; slot < slotCount(*build, GetParam().kind); ++slot)
    {
        const CodeletRef c = codelet(*build, GetParam().kind, slot);
        const std::vector<double> x = randomSignal(c.doubles, 300u + unsigned(slot));
        std::vector<double> plain(c.doubles), scaled(c.doubles);
        c.plain(x.data(), plain.data());
        c.scaled(x.data(), scaled.data(), 1.0);
        EXPECT_TRUE(sameBits(scaled.data(), plain.data(), c.doubles)) << "factor 1, slot " << slot;
        // Halving a double is exact short of underflow, so equality can be demanded wherever in
        // the codelet the factor is applied.
        c.scaled(x.data(), scaled.data(), 0.5);
        for (size_t i = 0; i < c.doubles; ++i)
            ASSERT_EQ(scaled[i], 0.5 * plain[i]) << "factor 0.5, slot " << slot;
        // scaled still holds the halved results, so the zeros must really be written. ASSERT_EQ
        // also accepts -0.0 here.
        c.scaled(x.data(), scaled.data(), 0.0);
        for (double v : scaled)
            ASSERT_EQ(v, 0.0);
        // For complex kinds doubles is 2M, so the factor is 1/(2M) and not the usual 1/M. The
        // reference is multiplied by the same value, so the comparison holds for both kinds.
        const double factor = 1.0 / double(c.doubles);
        c.scaled(x.data(), scaled.data(), factor);
        std::vector<double> want = directOf(GetParam().kind, x);
        for (double& v : want)
            v *= factor;
        EXPECT_LT(maxAbsDiff(scaled.data(), want), 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTCodeletTest, testing::ValuesIn(codeletCases()),
                         [](const testing::TestParamInfo<CodeletCase>& info) {
                             return std::string(buildName(info.param.build)) + "_" +
                                    kindName(info.param.kind);
                         });

class FFTCodeletBuildTest : public testing::TestWithParam<BuildId>
{
};

TEST_P(FFTCodeletBuildTest, KnownVectorsAndClosedForms)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Room for 64 complex points, which is enough for slots up to 6; a longer complex table would
    // need a larger buffer.
    double out[128];
    const double x4[4] = {1, 2, 3, 4};
    build->forwardRealCodelets[2](x4, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{10, -2, -2, 2}));
    build->inverseRealCodelets[2](x4, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{9, -9, -3, 7}));
    const double two[2] = {3, 5};
    // Two points give the sum and the difference: 3 + 5 = 8 and 3 - 5 = -2.
    build->forwardRealCodelets[1](two, out);
    EXPECT_EQ(out[0], 8.0);
    EXPECT_EQ(out[1], -2.0);
    // The direction-free slots are the same routines in both tables.
    EXPECT_EQ(build->forwardRealCodelets[0], build->inverseRealCodelets[0]);
    EXPECT_EQ(build->forwardRealCodelets[1], build->inverseRealCodelets[1]);
    // With two complex points the only factor besides 1 is exp(±πi) = -1, the same for both signs,
    // so the direction makes no difference.
    EXPECT_EQ(build->forwardComplexCodelets[1], build->inverseComplexCodelets[1]);
    EXPECT_EQ(build->forwardComplexScaledCodelets[0], build->inverseComplexScaledCodelets[0]);

    // Order 2 is the smallest with a bin strictly between 0 and N/2, which the cases using
    // spectrum[2] and spectrum[3] need.
    for (int k = 2; k <= 5; ++k)
    {
        const int n = 1 << k;
        std::vector<double> impulse(size_t(n), 0.0), ones(size_t(n), 1.0), alternating(size_t(n), 0.0);
        impulse[0] = 1;
        for (int i = 0; i < n; ++i)
            alternating[size_t(i)] = i % 2 ? -1 : 1;
        // Every bin of an impulse is 1 + 0i. Slots 0 and 1 and the even slots hold real parts and
        // are 1, while odd slots from 3 on hold imaginary parts and are 0.
        build->forwardRealCodelets[k](impulse.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], (i < 2 || i % 2 == 0) ? 1.0 : 0.0) << "impulse, order " << k << " at " << i;
        build->forwardRealCodelets[k](ones.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], i == 0 ? double(n) : 0.0) << "constant, order " << k << " at " << i;
        // The alternating signal falls wholly into X(N/2), so order 3 gives 8 in slot 1 and zeros
        // elsewhere, just as the constant one gives 8 in slot 0.
        build->forwardRealCodelets[k](alternating.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], i == 1 ? double(n) : 0.0) << "alternating, order " << k << " at " << i;
        // Inverse: X0 alone, X(N/2) alone, Re X1 and Im X1 alone.
        std::vector<double> spectrum(size_t(n), 0.0);
        spectrum[0] = 1;
        build->inverseRealCodelets[k](spectrum.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], 1.0);
        // The old entry is cleared as the next one is set, so exactly one spectrum value is
        // nonzero in each case.
        spectrum[0] = 0, spectrum[1] = 1;
        build->inverseRealCodelets[k](spectrum.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], i % 2 ? -1.0 : 1.0);
        spectrum[1] = 0, spectrum[2] = 1;
        // X1 also stands for its conjugate X(N-1), so the cosine has amplitude 2 and the output
        // starts with 2 at i = 0.
        build->inverseRealCodelets[k](spectrum.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], double(2 * std::cos(2 * kPi * i / n)), 1e-15);
        spectrum[2] = 0, spectrum[3] = 1;
        build->inverseRealCodelets[k](spectrum.data(), out);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], double(-2 * std::sin(2 * kPi * i / n)), 1e-15);
    }
    for (int slot = 2; slot < build->complexCodeletCount; ++slot)
    {
        const int m = 1 << slot;
        std::vector<double> z(size_t(2 * m), 0.0);
        z[0] = 1;
        build->forwardComplexCodelets[slot](z.data(), out);
        for (int i = 0; i < m; ++i)
            EXPECT_TRUE(out[2 * i] == 1.0 && out[2 * i + 1] == 0.0);
        // An impulse at point 0 looks the same in both directions. At point 1 the output is
        // exp(sign·2πik/M), whose sine changes sign with the direction, so swapped tables would
        // show up here.
        z[0] = 0, z[2] = 1;
        for (int sign : {-1, 1})
        {
            (sign < 0 ? build->forwardComplexCodelets : build->inverseComplexCodelets)[slot](z.data(), out);
            for (int i = 0; i < m; ++i)
            {
                EXPECT_NEAR(out[2 * i], double(std::cos(2 * kPi * i / m)), 1e-15);
                EXPECT_NEAR(out[2 * i + 1], double(sign * std::sin(2 * kPi * i / m)), 1e-15);
            }
        }
    }
}

TEST_P(FFTCodeletBuildTest, ForwardThenInverseGivesNTimesTheInput)
{
    // Neither direction scales, so a round trip multiplies by the number of points: x.size() for
    // real data, but z.size() / 2 for complex data.
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    double spectrum[128], back[128];
    for (int k = 0; k <= 5; ++k)
    {
        const std::vector<double> x = randomSignal(size_t(1) << k, 400u + unsigned(k));
        build->forwardRealCodelets[k](x.data(), spectrum);
        build->inverseRealCodelets[k](spectrum, back);
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(back[i], double(x.size()) * x[i], 1e-13);
    }
    for (int slot = 0; slot < build->complexCodeletCount; ++slot)
    {
        const std::vector<double> z = randomSignal(size_t(2) << slot, 500u + unsigned(slot));
        build->forwardComplexCodelets[slot](z.data(), spectrum);
        build->inverseComplexCodelets[slot](spectrum, back);
        for (size_t i = 0; i < z.size(); ++i)
            EXPECT_NEAR(back[i], double(z.size() / 2) * z[i], 1e-13);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTCodeletBuildTest, testing::ValuesIn(kAllBuilds),
                         [](const testing::TestParamInfo<BuildId>& info)
                         { return std::string(buildName(info.param)); });

// The generic, SSSE3 and SSE4.1 codelets are one code; the AVX build agrees on
// every real codelet (its unused order-5 slot too), on 1, 2 and 4 points and on
// the plain 32-point complex codelet.
TEST(FFTCodeletBuildsTest, BitIdenticalWhereTheBuildsShareArithmetic)
{
    const CFFTBuild& generic = fftBuildGeneric;
    for (BuildId id : {BuildId::Ssse3, BuildId::Sse41, BuildId::Avx})
    {
        const CFFTBuild* build = buildOf(id);
        if (!build)
            continue;
        for (Kind kind : {Kind::RealForward, Kind::RealInverse, Kind::ComplexForward, Kind::ComplexInverse})
            for (int slot = 0; slot < 6; ++slot)
            {
                const bool complex = kind == Kind::ComplexForward || kind == Kind::ComplexInverse;
                // Among the AVX complex codelets this leaves out only slots 3 and 4, which are 8
                // and 16 points.
                const bool shared = id != BuildId::Avx || !complex || slot <= 2 || slot == 5;
                if (!shared)
                    continue;
                const CodeletRef a = codelet(generic, kind, slot), b = codelet(*build, kind, slot);
                const std::vector<double> x = randomSignal(a.doubles, 600u + unsigned(slot));
                std::vector<double> ya(a.doubles), yb(a.doubles);
                a.plain(x.data(), ya.data());
                b.plain(x.data(), yb.data());
                EXPECT_TRUE(sameBits(ya.data(), yb.data(), a.doubles))
                    << build->name << " " << kindName(kind) << " " << slot;
                // For the AVX build, complex slot 5 is compared in its plain form only.
                if (id != BuildId::Avx || !complex || slot <= 2)
                {
                    // 0.3 is not a power of two, so products round, and applying the factor at a
                    // different place in the arithmetic could change the last bits.
                    a.scaled(x.data(), ya.data(), 0.3);
                    b.scaled(x.data(), yb.data(), 0.3);
                    EXPECT_TRUE(sameBits(ya.data(), yb.data(), a.doubles))
                        << "scaled " << build->name << " " << kindName(kind) << " " << slot;
                }
            }
    }
}

} // namespace
