/*
 * Checks the arithmetic of mid/side coding and the bookkeeping that decides which channels get it.
 * The coding tests compare encode and decode with the half-sum and half-difference formulas, apart
 * and in place. The pairing tests build a parameter storage, call rebuild and compare the
 * resulting pairs and passed channels as one short string, so order counts as well as membership.
 * The direction tests compare the function pointer that routineFor returns, without running the
 * routine.
 */
#include "ModuleHarness.h"

#include "Audio/Processes/CMSPairing.h"

#include <random>
#include <string>
#include <vector>

using namespace zun;
using zuntest::storage;

namespace
{

// A pairs storage: one value per element (channel code) in group 0.
std::unique_ptr<CAudioParamStorage> pairsStorage(const std::vector<double>& values)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    CAudioParamChange change;
    change.group = 0;
    change.count = int32_t(values.size());
    change.setFormat(format);
    change.values = values.data();
    s->setValues(change);
    return s;
}

// "(first,second) ... | pass ..." in positions.
std::string describe(const CMSPairing& p)
{
    // Positions have no separator, so two-digit ones run together: passes 9, 10, 11 read as 91011.
    std::string t;
    for (int i = 0; i < p.pairCount(); ++i)
        t += "(" + std::to_string(p.pair(i).firstPosition) + "," + std::to_string(p.pair(i).secondPosition) +
             ")";
    t += "|";
    for (int i = 0; i < p.passCount(); ++i)
        t += std::to_string(p.passPosition(i));
    return t;
}

TEST(MidSideCodingTest, EncodeThenDecodeIsTheIdentity)
{
    // The fixed seed lets a failure repeat on the next run.
    std::mt19937_64 rng(0x1234u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {0, 1, 7, 512, 4096})
    {
        const size_t len = size_t(n);
        std::vector<double> a(len), b(len);
        for (int i = 0; i < n; ++i)
        {
            a[size_t(i)] = u(rng);
            b[size_t(i)] = u(rng);
        }
        // The guard keeps the writes to index 1 inside the vectors for lengths 0 and 1. The
        // opposites give m = 0 and s = 1, and decode returns m + s = 1 and m - s = -1.
        if (n > 2)
        {
            a[0] = 1.0, b[0] = -1.0; // full-scale opposites
            a[1] = 0.0, b[1] = 1e-300;
        }
        std::vector<double> m(len), s(len), a2(len), b2(len);
        encodeMidSide(a.data(), b.data(), m.data(), s.data(), n);
        decodeMidSide(m.data(), s.data(), a2.data(), b2.data(), n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR(a2[size_t(i)], a[size_t(i)], 1e-15) << i;
            EXPECT_NEAR(b2[size_t(i)], b[size_t(i)], 1e-15) << i;
            // Doubles from 0.5 up to 1 lie about 1.1e-16 apart, so for results that large this
            // tolerance demands the exact value.
            EXPECT_NEAR(m[size_t(i)], (a[size_t(i)] + b[size_t(i)]) / 2, 1e-16);
            EXPECT_NEAR(s[size_t(i)], (a[size_t(i)] - b[size_t(i)]) / 2, 1e-16);
        }
        // In place, each output over its own input.
        encodeMidSide(a.data(), b.data(), a.data(), b.data(), n);
        // Both inputs of a sample must be read before either output is written. With a = 1, b =
        // -1, storing m = 0 first would turn s into 0.5 instead of 1. This check comes last
        // because it destroys a and b.
        EXPECT_EQ(a, m);
        EXPECT_EQ(b, s);
    }
}

TEST(MidSideCodingTest, HandValues)
{
    const double a = 1.0, b = 0.0;
    double m, s, a2, b2;
    encodeMidSide(&a, &b, &m, &s, 1);
    // Halves are exact in binary, so equality needs no tolerance.
    EXPECT_EQ(m, 0.5);
    EXPECT_EQ(s, 0.5);
    decodeMidSide(&m, &s, &a2, &b2, 1);
    EXPECT_EQ(a2, 1.0);
    EXPECT_EQ(b2, 0.0);
}

// A position's value is values[codes[position]], so the two vectors may differ in length.
struct PairCase
{
    std::vector<double> values;  // pairs value per channel code
    std::vector<uint32_t> codes; // channel code per position
    const char* expected;
};

// Pairs are listed by their first position: {2, 1, 1, 2} gives (0,3) before (1,2), although the
// inner pair is complete sooner. A value shared by more than two channels pairs the first two and
// passes the rest.
const PairCase kPairCases[] = {
    {{1, 1, 0, 2}, {0, 1, 2, 3}, "(0,1)|23"},
    {{1, 1, 1}, {0, 1, 2}, "(0,1)|2"},
    {{2, 1, 1, 2}, {0, 1, 2, 3}, "(0,3)(1,2)|"},
    {{-1, 0, -1}, {0, 1, 2}, "(0,2)|1"},     // negative values pair too
    {{0.6, 1.4, 0.4}, {0, 1, 2}, "(0,1)|2"}, // rounded half away from zero
    {{1, 1}, {1, 0}, "(0,1)|"},              // by code, not position
    {{1, 1}, {0, 1, 2, 3}, "(0,1)|23"},      // codes beyond the element count
    {{3, 3, 3, 3}, {3, 2, 1, 0}, "(0,1)|23"},
    {{0, 0}, {0, 1}, "|01"},
};

class MSPairingTableTest : public testing::TestWithParam<PairCase>
{
};

TEST_P(MSPairingTableTest, PairsTheFirstTwoChannelsOfEachValue)
{
    const PairCase& c = GetParam();
    auto pairs = pairsStorage(c.values);
    CMSPairing p;
    p.rebuild(c.codes.data(), int(c.codes.size()), pairs.get(), nullptr, 0, 0);
    EXPECT_EQ(describe(p), c.expected);
    for (int i = 0; i < p.pairCount(); ++i)
    {
        // The string shows positions only, so the codes stored in each pair are checked
        // separately.
        EXPECT_EQ(p.pair(i).firstCode, c.codes[p.pair(i).firstPosition]);
        EXPECT_EQ(p.pair(i).secondCode, c.codes[p.pair(i).secondPosition]);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, MSPairingTableTest, testing::ValuesIn(kPairCases));

TEST(MSPairingTest, BypassPassesEveryChannelAndClearingItPairsAgain)
{
    auto pairs = pairsStorage({1, 1, 2, 2});
    auto bypass = storage({0.0, 1.0}); // group 1 bypassed
    const uint32_t codes[] = {0, 1, 2, 3};
    // One object serves both rebuilds, so the second must drop the first one's pass list, or 0123
    // would still follow the bar.
    CMSPairing p;
    p.rebuild(codes, 4, pairs.get(), bypass.get(), 1, 0);
    EXPECT_EQ(describe(p), "|0123");
    p.rebuild(codes, 4, pairs.get(), bypass.get(), 0, 0);
    EXPECT_EQ(describe(p), "(0,1)(2,3)|");
}

TEST(MSPairingTest, MissingStoragesPassEverythingThrough)
{
    const uint32_t codes[] = {0, 1};
    CMSPairing p;
    p.rebuild(codes, 2, nullptr, nullptr, 0, 0);
    EXPECT_EQ(describe(p), "|01");
    CAudioParamStorage unformatted;
    p.rebuild(codes, 2, &unformatted, &unformatted, 0, 0);
    EXPECT_EQ(describe(p), "|01");
}

TEST(MSPairingTest, HostileValuesAndTooManyChannelsStayInRange)
{
    const double nan = std::nan("");
    // The two huge magnitudes differ in sign and must stay distinct after bounding; if they met,
    // channels 2 to 5 would share one value and only (2,3) would pair.
    auto pairs = pairsStorage({nan, nan, 1e300, 1e300, -1e300, -1e300});
    std::vector<uint32_t> codes(40);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = uint32_t(i);
    CMSPairing p;
    p.rebuild(codes.data(), int(codes.size()), pairs.get(), nullptr, 0, 0);
    // NaN counts as 0; huge values are bounded and still pair.
    EXPECT_EQ(describe(p), "(2,3)(4,5)|0167891011121314"
                           "15");
}

struct DirectionCase
{
    bool present;
    std::vector<double> stored; // group 0, element 0; empty: no group
    std::vector<double> defaults;
    bool decodes;
};

const DirectionCase kDirections[] = {
    {false, {}, {}, false}, {true, {0}, {}, false}, {true, {1}, {}, true},  {true, {0.4}, {}, false},
    {true, {-1}, {}, true}, {true, {}, {1}, true},  {true, {}, {0}, false},
};

class MSDirectionTest : public testing::TestWithParam<DirectionCase>
{
};

TEST_P(MSDirectionTest, SelectsTheRoutine)
{
    const DirectionCase& c = GetParam();
    std::unique_ptr<CAudioParamStorage> s;
    if (c.present)
    {
        // An empty stored list yields a storage with a format but no group, so the answer has to
        // come from the defaults.
        s = c.stored.empty() ? std::make_unique<CAudioParamStorage>() : storage(c.stored);
        if (c.stored.empty())
            s->reset(CAudioParamFormat{1, CAudioParamFormat::kNumeric, false, false});
        if (!c.defaults.empty())
            s->setDefaults(c.defaults.data(), int(c.defaults.size()), nullptr);
    }
    EXPECT_EQ(CMSPairing::routineFor(s.get()), c.decodes ? &decodeMidSide : &encodeMidSide);
}

INSTANTIATE_TEST_SUITE_P(Values, MSDirectionTest, testing::ValuesIn(kDirections));

} // namespace
