/*
 * Runs the half-size complex FFT, the leaf-block FFT, single twiddle passes and the real split and
 * merge of one build at a time, picked by the test parameter. Expected results come from FFTW,
 * from exact closed forms, or from a second route through the same build that has to agree bit for
 * bit. The complex tests first fill sine, twiddle and bit-reversal tables with the build under
 * test, whereas the pass tests make their own twiddle records in long double. Complex values are
 * interleaved as real, imaginary, except that blocks and passes leave them in split runs as long
 * as the build's lane count.
 */
#include "FFTTestUtil.h"

#include <limits>
#include <map>

namespace
{

using namespace zun;
using namespace zun::fft_test;

// Reference angles are formed in long double, so where that type is wider than double the expected
// values are rounded to double just once, at the end.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Moves bit i to place bits-1-i and drops whatever lies above the low bits: with bits = 3, x = 3
// (011) gives 6 (110). Zero bits give 0. Applied twice, it restores an x below 2^bits.
uint32_t reverseBits(uint32_t x, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
        r |= ((x >> i) & 1u) << (bits - 1 - i);
    return r;
}

template <class T>
T* align64(T* p)
{
    // Rounds up to a multiple of 64 and leaves an aligned address as it is: 0x1008 becomes 0x1040.
    // A pointer to double moves by at most 56 bytes, which is 7 elements, so a store needs that
    // much spare room.
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// The sine and twiddle tables of one complex order, as a set-up would hold them.
class ComplexTables
{
public:
    // A quarter wave of order 18 has 2^18/4 + 1 entries, and the twiddle area is 2^m pairs of
    // doubles. The 16 spare elements cover the closing sine entry and the shift made by align64.
    ComplexTables(const CFFTBuild& build, int m)
        : sineStore((size_t(1) << 18) / 4 + 16)
        , twStore((size_t(2) << m) + 16)
        , brStore((size_t(1) << m) / 4 + 32)
    {
        sine = align64(sineStore.data());
        build.sinCosTable(18, sine);
        twiddles = align64(twStore.data());
        // The twiddles are read out of the sine table, so sinCosTable has to run first and both
        // calls must name the same order, 18.
        build.complexTwiddles(m, sine, 18, twiddles);
        bitRev = brStore.data();
        build.bitRevTable(m, bitRev);
    }
    // These pointers refer to the vectors below, so they are valid as long as this object lives; a
    // copied object would still point at the source's storage.
    double* twiddles;
    int32_t* bitRev;

private:
    std::vector<double> sineStore, twStore;
    std::vector<int32_t> brStore;
    double* sine;
};

// The complex orders of the half-size FFT and of the leaf blocks, by build.
std::pair<int, int> radix8Orders(BuildId b)
{
    // Both bounds are inclusive complex orders, so Avx is run on 2^7 to 2^17 values. The last
    // branch serves the two SSE builds.
    return b == BuildId::Generic ? std::pair{6, 14} : b == BuildId::Avx ? std::pair{7, 17} : std::pair{6, 16};
}
std::pair<int, int> leafOrders(BuildId b)
{
    // The upper bounds equal those of radix8Orders, which lets the block test compare with the
    // half-size FFT of the same order.
    return b == BuildId::Generic ? std::pair{11, 14}
           : b == BuildId::Avx   ? std::pair{14, 17}
                                 : std::pair{11, 16};
}

class FFTRadix8Test : public testing::TestWithParam<BuildId>
{
};

// GoogleTest puts this into the name of the test instance, so it must differ between builds and
// consist of letters, digits and underscores.
std::string buildParamName(const testing::TestParamInfo<BuildId>& info)
{
    return buildName(info.param);
}

// Taking z by value leaves the caller's signal intact. The loop starts at 1 in steps of 2 and so
// negates just the imaginary parts.
std::vector<double> conjugated(std::vector<double> z)
{
    for (size_t i = 1; i < z.size(); i += 2)
        z[i] = -z[i];
    return z;
}

// One out-of-place result is checked against FFTW and then becomes the baseline: the in-place run
// and the misaligned run must give the same bits, so alignment and aliasing may change how data
// moves but not the arithmetic.
TEST_P(FFTRadix8Test, HalfSizeFftMatchesFftwAndItsIdentities)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const auto [lo, hi] = radix8Orders(GetParam());
    for (int m = lo; m <= hi; ++m)
    {
        SCOPED_TRACE("m = " + std::to_string(m));
        const size_t n = size_t(1) << m;
        ComplexTables t(*build, m);
        const std::vector<double> z = randomSignal(2 * n, 700u + unsigned(m));
        // The value 7.0 marks work as unwritten, so a store by the aligned run shows up in the
        // check further down.
        std::vector<double> workStore(2 * n + 16, 7.0);
        double* work = align64(workStore.data());

        // Out of place into an aligned destination: the work buffer stays untouched.
        GuardedBuffer src(16 * n, 0), dst(16 * n, 0);
        std::memcpy(src.bytes(), z.data(), 16 * n);
        build->radix8Forward(src.doubles(), dst.doubles(), n, t.twiddles, t.bitRev, work);
        EXPECT_LT(relativeError(dst.doubles(), referenceComplex(z, -1)), 1e-13);
        EXPECT_TRUE(sameBits(src.doubles(), z.data(), 2 * n));
        EXPECT_TRUE(std::all_of(work, work + 2 * n, [](double v) { return v == 7.0; }));
        const std::vector<double> forward(dst.doubles(), dst.doubles() + 2 * n);

        // In place, and into a destination 8 bytes off the vector alignment.
        GuardedBuffer inPlace(16 * n, 8), shifted(16 * n, 8);
        std::memcpy(inPlace.bytes(), z.data(), 16 * n);
        build->radix8Forward(inPlace.doubles(), inPlace.doubles(), n, t.twiddles, t.bitRev, work);
        EXPECT_TRUE(sameBits(inPlace.doubles(), forward.data(), 2 * n));
        build->radix8Forward(src.doubles(), shifted.doubles(), n, t.twiddles, t.bitRev, work);
        EXPECT_TRUE(sameBits(shifted.doubles(), forward.data(), 2 * n));
        EXPECT_TRUE(inPlace.guardsIntact() && shifted.guardsIntact() && dst.guardsIntact());

        // The inverse is the conjugate of the forward of the conjugate, bit for bit.
        std::vector<double> inv(2 * n), conjForward(2 * n);
        // FFTW's backward transform is unnormalised, so matching it means that the inverse carries
        // no factor 1/n.
        build->radix8Inverse(z.data(), inv.data(), n, t.twiddles, t.bitRev, work);
        EXPECT_LT(relativeError(inv.data(), referenceComplex(z, +1)), 1e-13);
        const std::vector<double> cz = conjugated(z);
        build->radix8Forward(cz.data(), conjForward.data(), n, t.twiddles, t.bitRev, work);
        // Conjugating both input and output turns exp(-iθ) into exp(+iθ) in the sum. Asking for
        // equal bits goes beyond the formula: rounding and the signs of zeros must agree too.
        EXPECT_TRUE(sameBits(conjugated(conjForward).data(), inv.data(), 2 * n));
    }
}

// A constant 1 gathers in bin 0, so for m = 6 out[0] is 64 and the other 127 doubles are zero. An
// impulse at 0 gives 1 + 0i in each bin for both directions. The results are compared without a
// tolerance.
TEST_P(FFTRadix8Test, HalfSizeFftClosedForms)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const auto [lo, hi] = radix8Orders(GetParam());
    for (int m = lo; m <= std::min(hi, 12); ++m)
    {
        const size_t n = size_t(1) << m;
        ComplexTables t(*build, m);
        std::vector<double> work(2 * n + 16), out(2 * n);
        std::vector<double> ones(2 * n, 0.0), impulse(2 * n, 0.0);
        for (size_t j = 0; j < n; ++j)
            ones[2 * j] = 1;
        impulse[0] = 1;
        build->radix8Forward(ones.data(), out.data(), n, t.twiddles, t.bitRev, align64(work.data()));
        EXPECT_EQ(out[0], double(n));
        // Starting at 1 includes the imaginary part of bin 0. The comparison treats -0.0 as equal
        // to 0.0.
        for (size_t k = 1; k < 2 * n; ++k)
            ASSERT_EQ(out[k], 0.0) << "m " << m << " at " << k;
        for (auto transform : {build->radix8Forward, build->radix8Inverse})
        {
            transform(impulse.data(), out.data(), n, t.twiddles, t.bitRev, align64(work.data()));
            for (size_t k = 0; k < n; ++k)
                ASSERT_TRUE(out[2 * k] == 1.0 && out[2 * k + 1] == 0.0) << "m " << m << " at " << k;
        }
    }
}

// The split layout of a block's result: runs of v values as v real parts, then v
// imaginary parts.
std::vector<double> toSplit(const std::vector<double>& z, int v)
{
    // With v = 2 the doubles r0 i0 r1 i1 become r0 r1 i0 i1; with v = 1 nothing moves. The size
    // must be a multiple of 2v, or the values after the last full run would be left out as zeros.
    std::vector<double> s(z.size());
    for (size_t run = 0; run < z.size() / (2 * size_t(v)); ++run)
        for (int l = 0; l < v; ++l)
        {
            s[2 * v * run + size_t(l)] = z[2 * (v * run + size_t(l))];
            s[2 * v * run + size_t(v + l)] = z[2 * (v * run + size_t(l)) + 1];
        }
    return s;
}

// The block FFT works in place on data that is already in bit-reversed order, so the test permutes
// the signal itself and expects what the half-size FFT makes of the unpermuted signal.
TEST_P(FFTRadix8Test, BlockSubFftOfBitReversedData)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const auto [lo, hi] = leafOrders(GetParam());
    for (int m = lo; m <= hi; ++m)
    {
        SCOPED_TRACE("m = " + std::to_string(m));
        const size_t n = size_t(1) << m;
        ComplexTables t(*build, m);
        const std::vector<double> z = randomSignal(2 * n, 800u + unsigned(m));
        std::vector<double> reversed(2 * n);
        for (size_t p = 0; p < n; ++p)
        {
            // Bit reversal is its own inverse, so reading from the reversed index equals writing
            // to it. For m = 11, position 1 takes element 1024.
            const size_t from = reverseBits(uint32_t(p), m);
            reversed[2 * p] = z[2 * from];
            reversed[2 * p + 1] = z[2 * from + 1];
        }
        std::vector<double> workStore(2 * n + 16, 7.0);
        double* work = align64(workStore.data());
        for (bool inverse : {false, true})
        {
            // Bit for bit the half-size FFT of the same build, re-laid into split runs.
            std::vector<double> whole(2 * n);
            (inverse ? build->radix8Inverse : build->radix8Forward)(z.data(), whole.data(), n, t.twiddles,
                                                                    t.bitRev, work);
            const std::vector<double> want = toSplit(whole, build->lanes);
            // The half-size run above may have used work, because its destination is a plain
            // vector of unknown alignment. Refilling it makes the later check speak for the block
            // run alone.
            std::fill(work, work + 2 * n, 7.0);
            GuardedBuffer aligned(16 * n, 0), shifted(16 * n, 8);
            std::memcpy(aligned.bytes(), reversed.data(), 16 * n);
            std::memcpy(shifted.bytes(), reversed.data(), 16 * n);
            (inverse ? build->radix8InverseBlock : build->radix8ForwardBlock)(aligned.doubles(), int64_t(n),
                                                                              t.twiddles, work);
            EXPECT_TRUE(sameBits(aligned.doubles(), want.data(), 2 * n)) << (inverse ? "inverse" : "forward");
            EXPECT_TRUE(std::all_of(work, work + 2 * n, [](double v) { return v == 7.0; }));
            (inverse ? build->radix8InverseBlock : build->radix8ForwardBlock)(shifted.doubles(), int64_t(n),
                                                                              t.twiddles, work);
            EXPECT_TRUE(sameBits(shifted.doubles(), want.data(), 2 * n));
            EXPECT_TRUE(aligned.guardsIntact() && shifted.guardsIntact());
        }
        // An impulse at position 0: every X[k] = 1, the runs read 1 (v times), 0 (v times).
        std::vector<double> impulse(2 * n, 0.0);
        // Position 0 is its own bit reversal, so this input needs no permutation before it goes to
        // the block FFT.
        impulse[0] = 1;
        GuardedBuffer data(16 * n, 0);
        std::memcpy(data.bytes(), impulse.data(), 16 * n);
        build->radix8ForwardBlock(data.doubles(), int64_t(n), t.twiddles, work);
        for (size_t i = 0; i < 2 * n; ++i)
            ASSERT_EQ(data.doubles()[i], (i / size_t(build->lanes)) % 2 == 0 ? 1.0 : 0.0);
    }
}

// One pass over R legs of size-S sub-transforms of a sequence of R·S values:
// leg l holds, in split runs, the transform of elements rev(l), rev(l) + R, ...
// With records w^(j·K), w = exp(-2πi/(R·S)), the pass gives the whole transform.
struct PassSetup
{
    // The pass overwrites data in place, which is then compared with want; both hold 2·R·S doubles
    // in the same split layout.
    std::vector<double> data, records, want;
};

// Builds the input of a pass from FFTW transforms of the interleaved subsequences, so the pass is
// tested apart from the passes before it. R must be 8 or 4, and S (S/2 in the short form) must be
// a multiple of v because positions advance in whole runs.
PassSetup makePass(int R, int S, int v, int sign, bool shortForm, uint32_t seed)
{
    const int bits = R == 8 ? 3 : 2;
    const std::vector<double> x = randomSignal(size_t(2 * R * S), seed);
    PassSetup p;
    p.data.resize(x.size());
    for (int l = 0; l < R; ++l)
    {
        std::vector<double> sub(size_t(2 * S));
        // For R = 4 the legs 0, 1, 2, 3 hold the elements with index 0, 2, 1, 3 modulo 4; for R =
        // 8, leg 1 starts at element 4 and goes on with 12, 20 and so on.
        const uint32_t residue = reverseBits(uint32_t(l), bits);
        for (int t = 0; t < S; ++t)
        {
            sub[size_t(2 * t)] = x[size_t(2 * (residue + uint32_t(R * t)))];
            sub[size_t(2 * t + 1)] = x[size_t(2 * (residue + uint32_t(R * t)) + 1)];
        }
        const std::vector<double> leg = toSplit(referenceComplex(sub, sign), v);
        std::copy(leg.begin(), leg.end(), p.data.begin() + 2 * l * S);
    }
    // The short form stores exponents 1 and 2 for the first half of the positions, and the pass
    // has to derive the remaining factors. For R = 4 and S = 32 that is 64 doubles in place of
    // 192.
    const int exponents = shortForm ? 2 : R - 1;
    const int positions = shortForm ? S / 2 : S;
    for (int k0 = 0; k0 < positions; k0 += v)
        for (int j = 1; j <= exponents; ++j)
        {
            // The sign argument plays no part here: records hold cos and -sin for both directions,
            // and the inverse pass has to conjugate them itself. With R = 4, S = 4, j = 1 and
            // position 2 the angle is an eighth turn, giving about 0.7071 and -0.7071.
            for (int lane = 0; lane < v; ++lane)
                p.records.push_back(double(std::cos(2 * kPi * j * (k0 + lane) / (R * S))));
            for (int lane = 0; lane < v; ++lane)
                p.records.push_back(double(-std::sin(2 * kPi * j * (k0 + lane) / (R * S))));
        }
    p.want = toSplit(referenceComplex(x, sign), v);
    return p;
}

TEST_P(FFTRadix8Test, TwiddlePassesCombineSubTransforms)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const int v = build->lanes;
    // The radix-8 pass below gets S/2 and the radix-4 passes get S, so both combine 4S values.
    // Starting at 2v keeps S/2 at a full run of v or more.
    for (int S : {2 * v, 4 * v, 32})
        for (int sign : {-1, 1})
        {
            SCOPED_TRACE("span " + std::to_string(S) + " sign " + std::to_string(sign));
            const bool inverse = sign > 0;
            PassSetup p8 = makePass(8, S / 2, v, sign, false, 900u + unsigned(S));
            (inverse ? build->radix8TwiddleInverse : build->radix8TwiddleForward)(p8.data.data(), S / 2, 1,
                                                                                  p8.records.data());
            EXPECT_LT(relativeError(p8.data.data(), p8.want), 1e-14);
            // A radix-4 pass of one group is the last pass of a level: the short form.
            PassSetup p4 = makePass(4, S, v, sign, true, 950u + unsigned(S));
            (inverse ? build->radix4TwiddleInverse : build->radix4TwiddleForward)(p4.data.data(), S, 1,
                                                                                  p4.records.data());
            EXPECT_LT(relativeError(p4.data.data(), p4.want), 1e-14);
            // Two groups of the general radix-4 pass share the records.
            PassSetup a = makePass(4, S, v, sign, false, 970u + unsigned(S)),
                      b = makePass(4, S, v, sign, false, 990u);
            // Groups stand back to back, 8S doubles each. The records depend on R and S but not on
            // the signal, so those of the first group serve the second as well.
            std::vector<double> both(a.data);
            both.insert(both.end(), b.data.begin(), b.data.end());
            (inverse ? build->radix4TwiddleInverse : build->radix4TwiddleForward)(both.data(), S, 2,
                                                                                  a.records.data());
            EXPECT_LT(relativeError(both.data(), a.want), 1e-14);
            EXPECT_LT(relativeError(both.data() + a.want.size(), b.want), 1e-14);
        }
}

TEST_P(FFTRadix8Test, TwiddlePassEdgeCases)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const int v = build->lanes;
    // Eight legs of v complex positions take 16v doubles, and seven exponents of one run each take
    // 14v.
    std::vector<double> data(size_t(16 * v)), records(size_t(14 * v));
    for (int k = 0; k < 7; ++k)
        for (int lane = 0; lane < v; ++lane)
            records[size_t(2 * v * k + lane)] = 1.0, records[size_t(2 * v * k + v + lane)] = 0.0;
    const std::vector<double> x = randomSignal(data.size(), 5);
    // A group count of zero or below must leave the data as it was, for both radices.
    for (int groups : {0, -3})
    {
        data = x;
        build->radix8TwiddleForward(data.data(), v, groups, records.data());
        build->radix4TwiddleForward(data.data(), v, groups, records.data());
        EXPECT_EQ(data, x);
    }
    // Factors 1 and span v: a 1 in leg 4 becomes exp(∓2πiq/8) in leg q.
    for (int sign : {-1, 1})
    {
        std::fill(data.begin(), data.end(), 0.0);
        // Leg 4 (100) reverses to residue 1, so this is an impulse at element 1 of eight, whose
        // transform is a single turn around the unit circle. In the forward direction leg 2 reads
        // 0 - 1i.
        data[size_t(2 * v * 4)] = 1.0; // leg 4, position 0, real part
        (sign < 0 ? build->radix8TwiddleForward : build->radix8TwiddleInverse)(data.data(), v, 1,
                                                                               records.data());
        for (int q = 0; q < 8; ++q)
        {
            // Doubles between 0.5 and 1 lie about 1.1e-16 apart, so for the legs at ±0.7071 this
            // tolerance admits just the correctly rounded value.
            EXPECT_NEAR(data[size_t(2 * v * q)], double(std::cos(2 * kPi * q / 8)), 1e-16);
            EXPECT_NEAR(data[size_t(2 * v * q + v)], double(sign * std::sin(2 * kPi * q / 8)), 1e-16);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTRadix8Test, testing::ValuesIn(kAllBuilds), buildParamName);

// ---- split and merge ----------------------------------------------------------------

class FFTSplitMergeTest : public testing::TestWithParam<BuildId>
{
};

TEST_P(FFTSplitMergeTest, DefinitionsAndRoundTrip)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const int limit = build->twoLevelFactorOrder;
    // The first order is a small one that already needs factor tables. The last two straddle the
    // switch in table layout: limit - 1 still uses the flat table, and limit is the first with two
    // levels.
    for (int order : {build->complexCodeletMaxOrder == 7 ? 5 : 6, 9, limit - 1, limit})
    {
        SCOPED_TRACE("order " + std::to_string(order));
        const int64_t N = int64_t(1) << order, h = N / 2;
        // Flag 8 asks for no scaling in either direction.
        TestSetup setup(*build, order, 8);
        ASSERT_EQ(setup.status, kFFTOk);
        const std::vector<double> z = randomSignal(size_t(N), 31u + unsigned(order));
        std::vector<double> x = z;
        build->realSplit(x.data(), int32_t(h), setup.get()->splitFactors);
        // The split starts at k = 1 and leaves the packed pair in elements 0 and 1 for its caller
        // to handle.
        EXPECT_EQ(x[0], z[0]);
        EXPECT_EQ(x[1], z[1]);
        double worst = 0;
        for (int64_t k = 1; k < h; ++k)
        {
            // X[k] = (Z[k] + conj Z[h-k])/2 - (i/2)·exp(-iθ)·(Z[k] - conj Z[h-k])
            const long double ar = z[size_t(2 * k)], ai = z[size_t(2 * k + 1)];
            // b is conj Z[h-k], hence the minus on the imaginary part. At k = h/2 both indexes
            // meet and θ is a quarter turn, so c = 0 and s = 1, and the formula reduces to X[k] =
            // conj Z[k].
            const long double br = z[size_t(2 * (h - k))], bi = -z[size_t(2 * (h - k) + 1)];
            const long double th = 2 * kPi * k / N, c = std::cos(th), s = std::sin(th);
            const long double pr = (ar + br) / 2, pi = (ai + bi) / 2, qr = ar - br, qi = ai - bi;
            const long double re = pr + 0.5L * (-s * qr + c * qi), im = pi + 0.5L * (-c * qr - s * qi);
            // This is an absolute error, the sum of the deviations in the real and imaginary
            // parts, so the bound below relies on the test signal being of moderate size.
            worst = std::max(worst,
                             double(std::fabs(x[size_t(2 * k)] - re) + std::fabs(x[size_t(2 * k + 1)] - im)));
        }
        EXPECT_LT(worst, 1e-14);
        // The merge carries no factor 1/2: split then merge doubles Z.
        std::vector<double> merged(size_t(N), 5.0), inPlace = x;
        build->realMerge(x.data(), merged.data(), int32_t(h), setup.get()->mergeFactors);
        build->realMerge(inPlace.data(), inPlace.data(), int32_t(h), setup.get()->mergeFactors);
        EXPECT_EQ(merged[0], 5.0);
        EXPECT_EQ(merged[1], 5.0);
        EXPECT_TRUE(sameBits(merged.data() + 2, inPlace.data() + 2, size_t(N - 2)));
        for (int64_t i = 2; i < N; ++i)
            ASSERT_NEAR(merged[size_t(i)], 2 * z[size_t(i)], 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTSplitMergeTest, testing::ValuesIn(kAllBuilds), buildParamName);

} // namespace
