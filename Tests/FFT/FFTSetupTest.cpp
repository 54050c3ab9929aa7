/*
 * Checks the sizes, records and tables that each build produces before a transform can run. A
 * query reports how many bytes the set-up, init and work buffers need, and initSetup then lays out
 * a header and its tables inside the set-up memory. The tests compare this with fixed figures,
 * with the addresses the layout implies, and with table entries recomputed from their definitions
 * in long double. Table functions return the end of what they lay out, which the tests use to
 * check padding as well as contents. Sine tables come first in order, because the twiddle and
 * factor tables are derived from them.
 */
#include "FFTTestUtil.h"

#include <limits>
#include <map>

namespace
{

using namespace zun;
using namespace zun::fft_test;

std::string buildParamName(const testing::TestParamInfo<BuildId>& info)
{
    return buildName(info.param);
}

// Serves as the definition that tables and permutations are measured against. With bits = 4, x = 2
// (0010) gives 4 (0100), and with no bits the result is 0.
uint32_t reverseBits(uint32_t x, int bits)
{
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i)
        r |= ((x >> i) & 1u) << (bits - 1 - i);
    return r;
}

// Predicts where a build must place a header or end a table: the first multiple of 64 at or after
// p.
uint8_t* round64(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

// ---- sizes ----------------------------------------------------------------------

struct SizeCase
{
    BuildId build;
    int order;
    // All three figures are byte counts, as the query reports them, including the room for
    // aligning a buffer of arbitrary address.
    uint32_t setup, init;
    int32_t work;
};

// The work figures are 16 bytes per complex value plus 64: order 7 has 2^6 values, so 1024 + 64 =
// 1088. Init stays 0 up to order 10, and order 11 needs 2^11/4 doubles plus 128 bytes, which is
// 4224. For Avx, going from order 5 to 7 adds 768 bytes, because the two factor tables of N/2
// doubles grow from 128 to 512 bytes each.
const SizeCase kSizeCases[] = {
    {BuildId::Generic, 0, 200, 0, 0},
    {BuildId::Generic, 5, 200, 0, 0},
    {BuildId::Ssse3, 5, 200, 0, 0},
    {BuildId::Sse41, 5, 200, 0, 0},
    {BuildId::Avx, 4, 200, 0, 0},
    {BuildId::Avx, 5, 512, 0, 0},
    {BuildId::Generic, 6, 768, 0, 0},
    {BuildId::Generic, 7, 2496, 0, 1088},
    {BuildId::Ssse3, 7, 2496, 0, 1088},
    {BuildId::Sse41, 7, 2496, 0, 1088},
    {BuildId::Avx, 7, 1280, 0, 0},
    {BuildId::Generic, 8, 4608, 0, 2112},
    {BuildId::Ssse3, 8, 4608, 0, 2112},
    {BuildId::Sse41, 8, 4608, 0, 2112},
    {BuildId::Avx, 8, 4608, 0, 2112},
    {BuildId::Generic, 10, 17280, 0, 8256},
    {BuildId::Generic, 11, 34176, 4224, 16448},
    {BuildId::Ssse3, 11, 34176, 4224, 16448},
    {BuildId::Sse41, 11, 34176, 4224, 16448},
    {BuildId::Avx, 11, 34176, 4224, 16448},
};

class FFTQuerySizesTest : public testing::TestWithParam<SizeCase>
{
};

TEST_P(FFTQuerySizesTest, WorkedFigures)
{
    const SizeCase& c = GetParam();
    ZUN_FFT_REQUIRE_BUILD(c.build, build);
    // The same figures are expected for the four flags, so scaling has no influence on the sizes.
    for (int flag : {8, 1, 2, 4})
    {
        uint32_t setup = 0, init = 0;
        // Many cases expect 0, so starting at -1 proves that the query writes the value.
        int32_t work = -1;
        ASSERT_EQ(build->querySizes(c.order, flag, 1, &setup, &init, &work), kFFTOk);
        EXPECT_EQ(setup, c.setup);
        EXPECT_EQ(init, c.init);
        EXPECT_EQ(work, c.work);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FFTQuerySizesTest, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(buildName(info.param.build)) + "_Order" +
                                    std::to_string(info.param.order);
                         });

class FFTSetupBuildTest : public testing::TestWithParam<BuildId>
{
};

// Pins down which refusal wins when several apply. Orders 31 and -1 are refused even when a
// pointer is null, while for order 29 a null pointer or a bad flag is reported ahead of the order.
// A flag must be one of 1, 2, 4 and 8: neither 0 nor the combination 3 passes.
TEST_P(FFTSetupBuildTest, QuerySizesRefusals)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    uint32_t s = 7, i = 7;
    int32_t w = 7;
    EXPECT_EQ(build->querySizes(29, 8, 1, &s, &i, &w), kFFTErrOrder);
    EXPECT_EQ(build->querySizes(30, 8, 1, &s, &i, &w), kFFTErrOrder);
    EXPECT_EQ(build->querySizes(31, 8, 1, nullptr, &i, &w), kFFTErrOrder);
    EXPECT_EQ(build->querySizes(-1, 8, 1, &s, nullptr, &w), kFFTErrOrder);
    EXPECT_EQ(build->querySizes(29, 8, 1, &s, &i, nullptr), kFFTErrNull);
    EXPECT_EQ(build->querySizes(10, 8, 1, nullptr, &i, &w), kFFTErrNull);
    EXPECT_EQ(build->querySizes(10, 0, 1, &s, &i, &w), kFFTErrFlag);
    EXPECT_EQ(build->querySizes(10, 3, 1, &s, &i, &w), kFFTErrFlag);
    EXPECT_EQ(build->querySizes(29, 3, 1, &s, &i, &w), kFFTErrFlag);
    // A refused query leaves the outputs at their old values.
    EXPECT_EQ(s, 7u);
    EXPECT_EQ(i, 7u);
    EXPECT_EQ(w, 7);
}

// The large-order work sizes (KiB) by build and complex order, and the 64 bytes
// of alignment room that the query adds.
TEST_P(FFTSetupBuildTest, LargeOrderWorkSizes)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Index 0 stands for complex order 15. A zero marks an order that the build doesn't handle as
    // a large one and is skipped, so Avx starts at its fourth entry, order 18 with 256 KiB.
    const std::map<BuildId, std::vector<int>> kib = {
        {BuildId::Generic, {32, 64, 128, 256, 128, 256, 256, 256, 256, 256, 256, 256, 256}},
        {BuildId::Ssse3, {0, 0, 32, 64, 128, 128, 128, 256, 512, 1024, 128, 128, 128}},
        {BuildId::Sse41, {0, 0, 32, 64, 128, 128, 128, 256, 512, 1024, 128, 128, 128}},
        {BuildId::Avx, {0, 0, 0, 256, 512, 1024, 2048, 256, 512, 1024, 2048, 256, 512}},
    };
    const std::vector<int>& expected = kib.at(GetParam());
    for (int n = 15; n <= 27; ++n)
    {
        if (expected[size_t(n - 15)] == 0)
            continue;
        int32_t setup = 0, init = -1, work = 0;
        build->largeOrderSizes(n, &setup, &init, &work);
        EXPECT_EQ(work, expected[size_t(n - 15)] * 1024) << "n = " << n;
        EXPECT_EQ(init, 0);
        uint32_t s = 0, i = 0;
        int32_t w = 0;
        // largeOrderSizes takes the complex order n, whereas the query takes the real order, which
        // is one higher because N real values are transformed as N/2 complex ones.
        ASSERT_EQ(build->querySizes(n + 1, 8, 1, &s, &i, &w), kFFTOk);
        EXPECT_EQ(w, work + 64);
        // A quarter of 2^(n+1) doubles takes 2 << (n+1) bytes. For n = 15 that is 131072, and with
        // the extra 128 the result is 131200.
        EXPECT_EQ(i, uint32_t((int64_t(2) << (n + 1)) + 128)); // the sine table of order n + 1
    }
}

// ---- set-up records -------------------------------------------------------------

TEST_P(FFTSetupBuildTest, HeaderFieldsPerFlag)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Flag 1 scales the forward and flag 2 the inverse transform by 1/N, flag 4 scales both by
    // 1/sqrt(N), and flag 8 scales neither and stores 0. So order 4 with flag 4 gives 1/sqrt(16) =
    // 0.25. Order 0 still sets its flag although the factor is 1, and order 13 covers a root that
    // isn't a power of two.
    struct
    {
        int order, flag;
        uint32_t fwd, inv;
        double factor;
    } cases[] = {{4, 4, 1, 1, 0.25}, {10, 1, 1, 0, 1.0 / 1024}, {6, 2, 0, 1, 1.0 / 64},
                 {9, 8, 0, 0, 0.0},  {0, 1, 1, 0, 1.0},         {13, 4, 1, 1, 1.0 / std::sqrt(8192.0)}};
    for (const auto& c : cases)
    {
        TestSetup setup(*build, c.order, c.flag);
        ASSERT_EQ(setup.status, kFFTOk);
        const CRealFFTSetup& r = *setup.get();
        EXPECT_EQ(r.id, kFFTSetupId);
        EXPECT_EQ(r.order, c.order);
        EXPECT_EQ(r.hint, 1u);
        EXPECT_EQ(r.scaleForward, c.fwd);
        EXPECT_EQ(r.scaleInverse, c.inv);
        // The comparison is exact, so the stored factor must be the correctly rounded double and
        // not a product of rounded steps that ends up beside it.
        EXPECT_EQ(r.scaleFactor, c.factor) << "order " << c.order << " flag " << c.flag;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&r) % 64, 0u);
    }
}

TEST_P(FFTSetupBuildTest, InitSetupRefusals)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // The 0xEE filler makes a cleared header field differ from one that was left alone. Both
    // buffers exceed what order 11 asks for, 34176 and 4224 bytes.
    std::vector<uint8_t> memory(40000, 0xEE), init(5000);
    // This address is never dereferenced; it just lets the test see whether a refused call has
    // overwritten the caller's pointer.
    CRealFFTSetup* record = reinterpret_cast<CRealFFTSetup*>(uintptr_t(0x1234));
    CRealFFTSetup* const untouched = record;
    EXPECT_EQ(build->initSetup(nullptr, 5, 8, 1, memory.data(), nullptr), kFFTErrNull);
    EXPECT_EQ(build->initSetup(&record, -1, 8, 1, memory.data(), nullptr), kFFTErrOrder);
    EXPECT_EQ(build->initSetup(&record, 29, 8, 1, memory.data(), nullptr), kFFTErrOrder);
    EXPECT_EQ(build->initSetup(&record, 5, 8, 1, nullptr, nullptr), kFFTErrNull);
    EXPECT_EQ(record, untouched);

    // A refused flag leaves a cleared header with order and hint, and id 0.
    const auto* header = reinterpret_cast<const CRealFFTSetup*>(round64(memory.data()));
    EXPECT_EQ(build->initSetup(&record, 9, 3, 77, memory.data(), nullptr), kFFTErrFlag);
    EXPECT_EQ(record, untouched);
    EXPECT_EQ(header->id, 0u);
    EXPECT_EQ(header->order, 9);
    EXPECT_EQ(header->hint, 77u);
    EXPECT_EQ(header->workBytes, 0);
    EXPECT_EQ(header->scaleFactor, 0.0);

    // From order 11 the init buffer is required; the half-built record stays
    // unusable, with id 0.
    std::memset(memory.data(), 0xEE, memory.size());
    EXPECT_EQ(build->initSetup(&record, 11, 8, 1, memory.data(), nullptr), kFFTErrNull);
    EXPECT_EQ(record, untouched);
    EXPECT_EQ(header->id, 0u);
    // Order 10 works without an init buffer because the static sine table is fine enough for it.
    // The same memory is then set up again for order 11.
    EXPECT_EQ(build->initSetup(&record, 10, 8, 1, memory.data(), nullptr), kFFTOk);
    EXPECT_EQ(record, header);
    EXPECT_EQ(build->initSetup(&record, 11, 8, 1, memory.data(), init.data()), kFFTOk);
    EXPECT_EQ(record->id, kFFTSetupId);
}

// Built in memory of exactly the reported size at any alignment, every table
// stays inside, in the documented order and on 64-byte boundaries.
TEST_P(FFTSetupBuildTest, TablesFitTheReportedSizes)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    for (int order = 0; order <= 22; ++order)
    {
        uint32_t setupBytes = 0, initBytes = 0;
        int32_t workBytes = 0;
        ASSERT_EQ(build->querySizes(order, 8, 1, &setupBytes, &initBytes, &workBytes), kFFTOk);
        // Multiplying by 7 gives a different misalignment for each order: order 9 gets 63 and
        // order 10 gets 70 - 64 = 6. The init buffer gets the complement to 63.
        const size_t offset = size_t(order * 7 % 64);
        // The guards sit right behind the reported size, so a table running over by one byte is
        // noticed. When no init buffer is needed, a dummy of 8 bytes stands in and null is passed.
        GuardedBuffer memory(setupBytes, offset), init(initBytes ? initBytes : 8, 63 - offset);
        CRealFFTSetup* r = nullptr;
        ASSERT_EQ(build->initSetup(&r, order, 8, 1, memory.bytes(), initBytes ? init.bytes() : nullptr),
                  kFFTOk);
        EXPECT_TRUE(memory.guardsIntact()) << "order " << order;
        EXPECT_TRUE(init.guardsIntact()) << "order " << order;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(r), round64(memory.bytes()));
        // The record keeps the net size of the work area, while the query adds 64 bytes for
        // alignment, and does so just when there is a work area.
        EXPECT_LE(r->workBytes + (r->workBytes > 0 ? 64 : 0), workBytes);
        // Orders within the real codelets need no tables, so there is nothing behind the header to
        // check.
        if (order <= build->realCodeletMaxOrder)
        {
            EXPECT_EQ(r->splitFactors, nullptr);
            EXPECT_EQ(r->workBytes, 0);
            continue;
        }
        const auto* after = reinterpret_cast<uint8_t*>(r) + sizeof(CRealFFTSetup);
        auto at = [](const void* p)
        {
            return reinterpret_cast<const uint8_t*>(p);
        };
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->splitFactors) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->mergeFactors) % 64, 0u);
        EXPECT_LT(at(r->splitFactors), at(r->mergeFactors));
        // The next orders use a complex codelet with split and merge around it. They have factor
        // tables but no bit reversal and no twiddles, so the split factors follow the header after
        // rounding to 64.
        if (order <= build->complexCodeletMaxOrder)
        {
            EXPECT_EQ(at(r->splitFactors), round64(const_cast<uint8_t*>(after)));
            EXPECT_EQ(r->workBytes, 0);
            continue;
        }
        // The bit-reversal table starts directly behind the header without rounding, unlike the
        // tables of doubles after it.
        EXPECT_EQ(at(r->bitRevTable), after);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->twiddleTable) % 64, 0u);
        EXPECT_LT(at(r->bitRevTable), at(r->twiddleTable));
        EXPECT_LT(at(r->twiddleTable), at(r->splitFactors));
        const int h = order - 1;
        if (order <= build->radix8MaxOrder)
        {
            // One complex value of 16 bytes per point of the half-size transform.
            EXPECT_EQ(r->workBytes, 16 << h);
            EXPECT_EQ(r->outerTwiddles[0], nullptr);
            continue;
        }
        // Large orders: leaf twiddles, then the level tables from the innermost
        // out, the outermost ending where the split factors begin.
        ASSERT_NE(r->outerTwiddles[0], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->outerTwiddles[0]) % 64, 0u);
        // The outermost level takes 2^(h-1) complex factors of 16 bytes, half as many as the
        // transform has points. Checking its end against the split factors rules out a gap or an
        // overlap.
        EXPECT_EQ(at(r->outerTwiddles[0]) + (int64_t(16) << (h - 1)), at(r->splitFactors));
        if (r->outerTwiddles[1])
        {
            EXPECT_LT(at(r->twiddleTable), at(r->outerTwiddles[1]));
            EXPECT_LT(at(r->outerTwiddles[1]), at(r->outerTwiddles[0]));
        }
        else
        {
            EXPECT_LT(at(r->twiddleTable), at(r->outerTwiddles[0]));
        }
        // Up to order 22, the largest tried here, two levels are enough, so the third slot must be
        // null.
        EXPECT_EQ(r->outerTwiddles[2], nullptr);
    }
}

// ---- bit reversal ----------------------------------------------------------------

TEST_P(FFTSetupBuildTest, BitReversalTables)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // Order 16 has 2^14 = 16384 entries and a closing zero, which rounded up to 64 bytes comes to
    // 16400.
    alignas(64) int32_t table[16400];
    // For orders 0 and 1 there is nothing to tabulate, and the returned end is the start.
    for (int m : {0, 1})
        EXPECT_EQ(build->bitRevTable(m, table), reinterpret_cast<uint8_t*>(table));
    // The lists include the closing zero. For m = 5 and k = 1, three bits reverse to 4 and the
    // stored entry is twice that, 8.
    const std::map<int, std::vector<int32_t>> known = {
        {2, {0, 0}}, {3, {0, 2, 0}}, {5, {0, 8, 4, 12, 2, 10, 6, 14, 0}}};
    for (const auto& [m, entries] : known)
    {
        // Filling with -1 makes sure that the zeros, above all the closing one, were written and
        // not left over.
        std::fill(std::begin(table), std::end(table), -1);
        build->bitRevTable(m, table);
        EXPECT_TRUE(std::equal(entries.begin(), entries.end(), table)) << "m = " << m;
    }
    for (int m = 2; m <= 16; ++m)
    {
        // The table covers a quarter of the elements: entry k is twice the reversal of k in m - 2
        // bits.
        const uint32_t n = 1u << (m - 2);
        uint8_t* end = build->bitRevTable(m, table);
        EXPECT_EQ(end, round64(reinterpret_cast<uint8_t*>(table + n + 1)));
        for (uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(table[k], int32_t(2 * reverseBits(k, m - 2))) << "m = " << m << " k = " << k;
        EXPECT_EQ(table[n], 0);
    }
}

// A swap list holds pairs (i, j) with i < j, then a zero, then the nonzero indexes that equal
// their own reversal in decreasing order, then another zero. The stored numbers are four times the
// index. For 3 bits there are no pairs, so the list is 0, 4, 0.
TEST_P(FFTSetupBuildTest, SwapListsAndTileTables)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    alignas(64) int32_t list[1100];
    EXPECT_EQ(build->bitRevSwapPairs(1, list), reinterpret_cast<uint8_t*>(list));
    build->bitRevSwapPairs(2, list);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0);
    build->bitRevSwapPairs(3, list);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 4);
    EXPECT_EQ(list[2], 0);
    // Ten bits leave 8-bit indexes. Of these 2^4 = 16 read the same both ways, 15 of them nonzero,
    // and the other 240 form 120 pairs. Twelve bits leave 10-bit indexes: 32 are their own
    // reversal, and 992 form 496 pairs.
    for (auto [bits, pairs, selfReversed] : {std::tuple{10, 120, 15}, std::tuple{12, 496, 31}})
    {
        const int n = 1 << (bits - 2);
        build->bitRevSwapPairs(bits, list);
        for (int p = 0; p < pairs; ++p)
        {
            const int i = list[2 * p] / 4, j = list[2 * p + 1] / 4;
            // Keeping the smaller index first lists a swap once; the mirrored pair would undo it.
            EXPECT_LT(i, j);
            EXPECT_EQ(uint32_t(j), reverseBits(uint32_t(i), bits - 2));
        }
        EXPECT_EQ(list[2 * pairs], 0);
        for (int s = 1; s <= selfReversed; ++s)
        {
            const int i = list[2 * pairs + s] / 4;
            EXPECT_EQ(uint32_t(i), reverseBits(uint32_t(i), bits - 2));
            if (s > 1)
            {
                EXPECT_LT(i, list[2 * pairs + s - 1] / 4); // decreasing
            }
        }
        // The pairs, the zero between the two parts and the self-reversed indexes fill exactly n
        // entries, which puts the final zero at list[n].
        EXPECT_EQ(2 * pairs + selfReversed + 1, n);
        EXPECT_EQ(list[n], 0);
    }
    std::vector<int32_t> large(4096 + 1100);
    build->bitRevTableLarge(20, 5, large.data());
    // The first 1024 entries are 10-bit reversals shifted left by 5, so entry 1 is 512 · 32 =
    // 16384.
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(large[i], int32_t(reverseBits(i, 10) << 5));
    // The 120 pairs fill 240 entries of that list, so its separating zero is expected at offset
    // 240.
    EXPECT_EQ(large[1024 + 240], 0); // the swap list of 10-bit blocks follows directly
}

// Element i holds (i, -i - 0.5), for example (3, -3.5), so a value tells both where it came from
// and which half of the pair it is. A permutation that moves the two halves apart is caught.
std::vector<double> indexedValues(size_t count)
{
    std::vector<double> v(2 * count);
    for (size_t i = 0; i < count; ++i)
        v[2 * i] = double(i), v[2 * i + 1] = -double(i) - 0.5;
    return v;
}

// Position x must hold the pair that started at the reversed index. Comparing exactly is fine
// because small integers and halves are represented exactly.
bool isBitReversed(const std::vector<double>& data, int bits)
{
    for (size_t x = 0; x < data.size() / 2; ++x)
    {
        const double want = double(reverseBits(uint32_t(x), bits));
        if (data[2 * x] != want || data[2 * x + 1] != -want - 0.5)
            return false;
    }
    return true;
}

TEST_P(FFTSetupBuildTest, PermutationsAgainstDirectBitReversal)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    std::vector<int32_t> table((1 << 16) + 64);
    for (int m : {3, 4, 5, 8, 11, 16, 17})
    {
        const size_t count = size_t(1) << m;
        build->bitRevTable(m, table.data());
        std::vector<double> data = indexedValues(count);
        build->bitReverseInPlace(data.data(), int64_t(count), table.data());
        EXPECT_TRUE(isBitReversed(data, m)) << "in place, m = " << m;
        // Bit reversal undoes itself, so a second run must restore the start. The restored data is
        // then the source for the copying variant, which has to leave it unchanged.
        build->bitReverseInPlace(data.data(), int64_t(count), table.data());
        EXPECT_EQ(data, indexedValues(count)) << "twice, m = " << m;
        std::vector<double> copy(2 * count);
        build->bitReverseCopy(data.data(), copy.data(), int64_t(count), table.data());
        EXPECT_TRUE(isBitReversed(copy, m)) << "copy, m = " << m;
        EXPECT_EQ(data, indexedValues(count));
    }
    std::vector<int32_t> list(1100);
    for (int bits : {2, 3, 4, 10, 12})
    {
        const size_t count = size_t(1) << bits;
        build->bitRevSwapPairs(bits, list.data());
        std::vector<double> data = indexedValues(count);
        // This variant works from a swap list, not from the table used above, so the list has to
        // be built for the same number of bits first.
        build->bitReverseBlock(data.data(), int64_t(count), list.data());
        EXPECT_TRUE(isBitReversed(data, bits)) << "block of " << bits << " bits";
    }
    // Two elements are already in bit-reversed order. The list is still the one for 12 bits, so
    // the call must not apply its swaps to so short a block.
    std::vector<double> small = indexedValues(2);
    build->bitReverseBlock(small.data(), 2, list.data());
    EXPECT_EQ(small, indexedValues(2));
}

// ---- sine, twiddle and factor tables ------------------------------------------------

// Distance in units of the last place.
double ulps(double got, long double exact)
{
    if (exact == 0)
        return got == 0 ? 0 : 1e9;
    const double e = double(exact);
    // The difference is taken against the unrounded reference. The second argument of nextafter
    // just has to lie above |e|, which 2|e| + 1 does.
    return std::fabs((long double)got - exact) /
           (std::nextafter(std::fabs(e), 2.0 * std::fabs(e) + 1) - std::fabs(e));
}

// This table is shared by the builds, so it is tested once. Its 257 entries step by 1/1024 turn,
// which puts 45 degrees at index 128 and the full quarter at 256.
TEST(FFTSineTableTest, StaticTable)
{
    EXPECT_EQ(fftQuarterSineTable[0], 0.0);
    EXPECT_EQ(fftQuarterSineTable[128], 0.7071067811865475);
    EXPECT_EQ(fftQuarterSineTable[256], 1.0);
    for (int i = 0; i <= 256; ++i)
        EXPECT_LE(
            ulps(fftQuarterSineTable[i], std::sin(2.0L * 3.14159265358979323846264338327950288L * i / 1024)),
            2.0)
            << i;
}

TEST_P(FFTSetupBuildTest, ComputedSineTables)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    for (int order : {11, 14, 18})
    {
        // The table holds sin(2πi/4q) for i from 0 to q inclusive. For order 11 that is 513
        // doubles, and the returned end is rounded up to 520.
        const size_t q = (size_t(1) << order) / 4;
        std::vector<double> storage(q + 16);
        double* table = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(storage.data())));
        uint8_t* end = build->sinCosTable(order, table);
        EXPECT_EQ(end, round64(reinterpret_cast<uint8_t*>(table + q + 1)));
        EXPECT_EQ(table[0], 0.0);
        EXPECT_EQ(table[q], 1.0);
        // Order 18 is sampled at every seventh entry. The steps miss the last one, which the exact
        // check above covers.
        for (size_t i = 0; i <= q; i += (order > 14 ? 7 : 1))
            ASSERT_LE(ulps(table[i], std::sin(2.0L * 3.14159265358979323846264338327950288L * i / (4 * q))),
                      2.0)
                << "order " << order << " entry " << i;
    }
    // Order 10 would reproduce the static table.
    std::vector<double> storage(257 + 16);
    double* table = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(storage.data())));
    build->sinCosTable(10, table);
    // Equal bits mean that factors derived from either table come out the same.
    EXPECT_TRUE(sameBits(table, fftQuarterSineTable, 257));
}

// The pass plans (radices, first pass first) of each build.
const std::map<BuildId, std::map<int, std::vector<int>>> kPlans = {
    {BuildId::Generic,
     {{4, {4, 4}},
      {5, {8, 4}},
      {6, {4, 4, 4}},
      {7, {8, 4, 4}},
      {8, {8, 8, 4}},
      {9, {8, 8, 8}},
      {10, {8, 8, 4, 4}},
      {11, {8, 8, 8, 4}},
      {12, {8, 8, 8, 8}},
      {13, {8, 8, 8, 4, 4}},
      {14, {8, 8, 8, 8, 4}}}},
    {BuildId::Ssse3,
     {{4, {4, 4}},
      {5, {4, 8}},
      {6, {8, 8}},
      {7, {4, 4, 8}},
      {8, {4, 8, 8}},
      {9, {8, 8, 8}},
      {10, {4, 8, 4, 8}},
      {11, {8, 8, 4, 8}},
      {12, {8, 8, 8, 8}},
      {13, {8, 8, 4, 4, 8}},
      {14, {8, 8, 8, 4, 8}},
      {15, {8, 8, 8, 8, 8}},
      {16, {8, 8, 8, 4, 4, 8}}}},
    {BuildId::Avx,
     {{4, {4, 4}},
      {5, {8, 4}},
      {6, {8, 8}},
      {7, {8, 4, 4}},
      {8, {8, 8, 4}},
      {9, {8, 8, 8}},
      {10, {8, 8, 4, 4}},
      {11, {4, 8, 4, 4, 4}},
      {12, {4, 4, 4, 4, 4, 4}},
      {13, {4, 8, 8, 8, 4}},
      {14, {4, 4, 4, 4, 4, 4, 4}},
      {15, {4, 8, 8, 4, 8, 4}},
      {16, {4, 4, 4, 4, 4, 4, 4, 4}},
      {17, {4, 8, 8, 4, 8, 4, 4}}}},
};

// Every twiddle of the table against cos and -sin of its angle, with the
// quarter, half and three-quarter turns exact; the area past the plan's blocks
// stays unwritten.
TEST_P(FFTSetupBuildTest, ComplexTwiddleTablesFollowThePlan)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // The two SSE builds share their plans, so the map has one entry for both.
    const BuildId planOf = GetParam() == BuildId::Sse41 ? BuildId::Ssse3 : GetParam();
    const int v = build->lanes;
    const int sineOrder = 18;
    std::vector<double> sineStorage((1 << 16) + 16);
    double* sine = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(sineStorage.data())));
    build->sinCosTable(sineOrder, sine);
    for (const auto& [m, radices] : kPlans.at(planOf))
    {
        // NaN marks unwritten places, which the check after the passes relies on.
        std::vector<double> storage((size_t(2) << m) + 16, std::numeric_limits<double>::quiet_NaN());
        double* table = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(storage.data())));
        uint8_t* end = build->complexTwiddles(m, sine, sineOrder, table);
        // The returned end is that of the reserved 2^m pairs, however few of them the plan fills.
        EXPECT_EQ(end, reinterpret_cast<uint8_t*>(table + (size_t(2) << m)));
        const double* t = table;
        // Counts the bits transformed so far. The first pass joins single elements, its factors
        // are 1, and it has no block in the table.
        int done = radices[0] == 4 ? 2 : 3;
        for (size_t pass = 1; pass < radices.size(); ++pass)
        {
            const int r = radices[pass];
            done += r == 4 ? 2 : 3;
            const int64_t L = int64_t(1) << done;
            // For a pass of radix r reaching length L, the block runs over L/r positions in steps
            // of v, then over the exponents 1 to r - 1. A record is v cosines followed by v
            // negated sines.
            for (int64_t j0 = 0; j0 < L / r; j0 += v)
                for (int p = 1; p < r; ++p, t += 2 * v)
                    for (int lane = 0; lane < v; ++lane)
                    {
                        const int64_t u = p * (j0 + lane);
                        const long double angle = 2.0L * 3.14159265358979323846264338327950288L * u / L;
                        ASSERT_NEAR(t[lane], double(std::cos(angle)), 2e-16) << "m " << m << " pass " << pass;
                        ASSERT_NEAR(t[v + lane], double(-std::sin(angle)), 2e-16);
                        // On the axes a rounded sine or cosine would leave a tiny residue in place
                        // of zero, so these entries are compared exactly.
                        if (4 * u == L)
                        {
                            ASSERT_TRUE(t[lane] == 0.0 && t[v + lane] == -1.0);
                        }
                        if (2 * u == L)
                        {
                            ASSERT_TRUE(t[lane] == -1.0 && t[v + lane] == 0.0);
                        }
                        if (4 * u == 3 * L)
                        {
                            ASSERT_TRUE(t[lane] == 0.0 && t[v + lane] == 1.0);
                        }
                    }
        }
        for (const double* rest = t; rest < table + (size_t(2) << m); ++rest)
            ASSERT_TRUE(std::isnan(*rest)) << "m " << m << " wrote past its blocks";
        if (m == 6 && GetParam() == BuildId::Generic)
        {
            // The plan 4, 4, 4 stores 4 · 3 = 12 factors for length 16 and 16 · 3 = 48 for length
            // 64.
            EXPECT_EQ(t - table, 120); // 60 twiddles
        }
        if (m == 6 && (GetParam() == BuildId::Ssse3 || GetParam() == BuildId::Sse41))
        {
            // The plan 8, 8 has one pass with factors, 8 positions times 7 exponents.
            EXPECT_EQ(t - table, 112); // 56 twiddles
        }
    }
}

TEST_P(FFTSetupBuildTest, SplitAndMergeFactors)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    const long double pi = 3.14159265358979323846264338327950288L;
    for (int order : {6, 10, 11, build->twoLevelFactorOrder - 1, build->twoLevelFactorOrder})
    {
        const int64_t N = int64_t(1) << order;
        // Below order 11 the static table of order 10 is fine enough. From there on a table of the
        // transform's own order is computed.
        const int sineOrder = order < 11 ? 10 : order;
        std::vector<double> sineStorage(size_t(1 << sineOrder) / 4 + 16);
        const double* sine = fftQuarterSineTable;
        if (order >= 11)
        {
            double* t = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(sineStorage.data())));
            build->sinCosTable(order, t);
            sine = t;
        }
        std::vector<double> split(size_t(N) + 16), merge(size_t(N) + 16);
        double* s = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(split.data())));
        double* mg = reinterpret_cast<double*>(round64(reinterpret_cast<uint8_t*>(merge.data())));
        uint8_t* sEnd = build->splitFactors(order, sine, sineOrder, s);
        build->mergeFactors(order, sine, sineOrder, mg);
        const bool twoLevel = order >= build->twoLevelFactorOrder;
        if (!twoLevel)
        {
            EXPECT_EQ(sEnd, reinterpret_cast<uint8_t*>(s + N / 2));
            // k stops at N/4 because the split and merge treat k and N/2 - k together. Factors lie
            // in groups of four doubles, two first parts and then two second parts, whatever the
            // lane count: k = 3 is found at s[4] and s[6].
            for (int64_t k = 1; k <= N / 4; ++k)
            {
                const double* g = s + 4 * ((k - 1) / 2);
                const double* h = mg + 4 * ((k - 1) / 2);
                const int lane = int((k - 1) % 2);
                const long double th = 2 * pi * k / N;
                // The split table has its factor 1/2 built in, as cos/2 and (1 - sin)/2, while the
                // merge table holds plain cos and -sin.
                ASSERT_NEAR(g[lane], double(0.5L * std::cos(th)), 1e-16);
                ASSERT_NEAR(g[2 + lane], double(0.5L - 0.5L * std::sin(th)), 1e-16);
                ASSERT_NEAR(h[lane], double(std::cos(th)), 2e-16);
                ASSERT_NEAR(h[2 + lane], double(-std::sin(th)), 2e-16);
            }
            // The last k is a quarter turn: exact.
            const double* g = s + 4 * ((N / 4 - 1) / 2);
            const double* h = mg + 4 * ((N / 4 - 1) / 2);
            EXPECT_TRUE(g[1] == 0.0 && g[3] == 0.0);
            EXPECT_TRUE(h[1] == 0.0 && h[3] == -1.0);
        }
        else
        {
            // Two levels replace the flat table: 512 fine factors in 1024 doubles, then N/2048
            // coarse ones. Each k up to N/4 is 512·b + j with j from 1 to 512, so k = 1000 is b =
            // 1 and j = 488, and its factor is the product of the two.
            EXPECT_EQ(sEnd, round64(reinterpret_cast<uint8_t*>(s + 1024 + 2 * (N / 2048))));
            // With the halves left out of the factors, split and merge can use equal tables.
            EXPECT_TRUE(sameBits(s, mg, size_t(1024 + 2 * (N / 2048))));
            for (int64_t j = 1; j <= 512; ++j)
            {
                const double* g = s + 4 * ((j - 1) / 2);
                const long double th = 2 * pi * j / N;
                ASSERT_NEAR(g[(j - 1) % 2], double(std::cos(th)), 2e-16);
                ASSERT_NEAR(g[2 + (j - 1) % 2], double(-std::sin(th)), 2e-16);
            }
            for (int64_t b = 0; b < N / 2048; ++b)
            {
                const long double phi = 2 * pi * 512 * b / N;
                // The coarse factors are stored as interleaved pairs, unlike the groups of four
                // above, and start at b = 0 with the factor 1.
                ASSERT_NEAR(s[1024 + 2 * b], double(std::cos(phi)), 2e-16);
                ASSERT_NEAR(s[1024 + 2 * b + 1], double(-std::sin(phi)), 2e-16);
            }
        }
    }
}

// One level's outer twiddles against their definition: per column group, pass,
// q, run of columns and exponent, the run of w^(k·e), e = q·M' + c.
TEST_P(FFTSetupBuildTest, OuterTwiddlesOfTheSmallestLargeOrder)
{
    ZUN_FFT_REQUIRE_BUILD(GetParam(), build);
    // One order above the radix-8 limit is the first that needs outer twiddles.
    const int order = build->radix8MaxOrder + 1;
    TestSetup setup(*build, order, 8);
    ASSERT_EQ(setup.status, kFFTOk);
    const CRealFFTSetup& r = *setup.get();
    const int n = order - 1, v = build->lanes;
    // For each build the level covers L bits, and t - L is the number of bits in a group of
    // columns. Generic thus has 2^4 = 16 columns in a group, and Avx 2^5 = 32.
    const std::map<BuildId, std::pair<int, int>> levels = {{BuildId::Generic, {4, 8}},
                                                           {BuildId::Ssse3, {6, 10}},
                                                           {BuildId::Sse41, {6, 10}},
                                                           {BuildId::Avx, {4, 9}}};
    const auto [L, t] = levels.at(GetParam());
    const int64_t Mb = int64_t(1) << (n - L), W = int64_t(1) << (t - L);
    std::vector<int> radices;
    for (int d = 0; d < L;)
    {
        // Takes radix 4 while an even number of bits up to 6 is left and radix 8 otherwise, so L =
        // 4 becomes 4, 4 and L = 6 becomes 4, 4, 4.
        const bool four = (L - d == 2 || L - d == 4 || L - d == 6);
        radices.push_back(four ? 4 : 8);
        d += four ? 2 : 3;
    }
    const long double pi = 3.14159265358979323846264338327950288L;
    const double* rec = r.outerTwiddles[0];
    EXPECT_EQ(rec[0], 1.0);
    // Negating a sine of zero would give -0.0, which compares equal to zero, so the sign bit is
    // tested separately.
    EXPECT_TRUE(rec[v] == 0.0 && !std::signbit(rec[v]));
    for (int64_t c0 = 0; c0 < Mb; c0 += W)
    {
        int64_t Q = 1;
        for (size_t p = 0; p < radices.size(); ++p)
        {
            const int R = radices[p];
            const bool last = p + 1 == radices.size();
            // The length reached after this pass; in the last pass Q·R is 2^L and Np is the full
            // complex length 2^n.
            const int64_t Np = Mb * Q * R;
            // The last pass stores the short form, with half the q and exponents 1 and 2. For L =
            // 4 a column has 3 factors in the first pass and 2 · 2 in the last, 7 together.
            for (int64_t q = 0; q < (last ? Q / 2 : Q); ++q)
                for (int64_t j = 0; j < W; j += v)
                    for (int k = 1; k <= (last ? 2 : R - 1); ++k, rec += 2 * v)
                        for (int lane = 0; lane < v; ++lane)
                        {
                            const long double angle = 2 * pi * k * (q * Mb + c0 + j + lane) / Np;
                            ASSERT_NEAR(rec[lane], double(std::cos(angle)), 2e-16);
                            ASSERT_NEAR(rec[v + lane], double(-std::sin(angle)), 2e-16);
                        }
            Q *= R;
        }
    }
    // The factors may end before the area does. With L = 4 a column has room for 8 and uses 7, so
    // the end is bounded and not compared for equality.
    EXPECT_LE(reinterpret_cast<const uint8_t*>(rec), reinterpret_cast<const uint8_t*>(r.splitFactors));
}

INSTANTIATE_TEST_SUITE_P(Builds, FFTSetupBuildTest, testing::ValuesIn(kAllBuilds), buildParamName);

} // namespace
