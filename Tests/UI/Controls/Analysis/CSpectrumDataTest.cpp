// Stored spectra: the 12-bit codes and their byte layout, round trips, and
// records damaged on their way through saved parameter data.
#include "UI/Controls/Analysis/CSpectrumData.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// NaN and infinity come in on both sides: as levels in the pack cases, where they must end up on
// an end code, and as limits in the damage and load cases, where they must make the limits
// unusable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Codes 0 to 4095 cover the 320 dB from -300 to 20, so a step is about 0.0781 dB and rounding can
// move a level by half of that, about 0.0391 dB.
constexpr double kStep = 320.0 / 4095; // dB per code

// Sets the size before writing, so bins left from an earlier, longer spectrum do not survive. It
// assigns nothing but the bins; the settings are the caller's business.
void fill(CAudioVizDataSpectrum& frame, const std::vector<double>& bins)
{
    frame.setBinCount(int(bins.size()));
    for (size_t k = 0; k < bins.size(); ++k)
        frame.bins[int(k)] = bins[k];
}

// Copies the bytes out so that one EXPECT_EQ compares length and content and prints both sides
// when they differ.
std::vector<uint8_t> bytesOf(const CSpectrumData& data)
{
    return std::vector<uint8_t>(data.packedLevels.data(),
                                data.packedLevels.data() + data.packedLevels.size());
}

// The level a code stands for on the packing scale.
double codeLevel(int code)
{
    // Code 0 gives -300, code 0xABC = 2748 gives -300 + 2748 × 320 / 4095, about -85.26, and code
    // 4095 gives 20.
    return -300 + code * kStep;
}

// Levels for a frame and the exact bytes they must pack to. With linear set the levels are
// magnitudes, where 1.0 is 0 dB and 10.0 is 20 dB, and setSpectrum has to convert them before
// scaling.
struct PackCase
{
    const char* name;
    std::vector<double> levels;
    bool linear;
    std::vector<uint8_t> bytes;
};

// In a pair, the first byte is the low eight bits of the first code, the middle byte has that
// code's high four bits in its low half and the second code's low four bits in its high half, and
// the third byte is the second code's high eight bits. So 0xABC and 0x123 become BC, 3A, 12. A
// code left alone at the end takes two bytes with the top four bits zero: 0xFED becomes ED, 0F.
const PackCase kPackCases[] = {
    {"CodePair", {codeLevel(0xABC), codeLevel(0x123)}, false, {0xBC, 0x3A, 0x12}},
    {"CodePairLinear",
     {magnitudeOf(codeLevel(0xABC)), magnitudeOf(codeLevel(0x123))},
     true,
     {0xBC, 0x3A, 0x12}},
    {"OddLastTakesTwoBytes",
     {codeLevel(0xABC), codeLevel(0x123), codeLevel(0xFED)},
     false,
     {0xBC, 0x3A, 0x12, 0xED, 0x0F}},
    {"FourLevelsSixBytes",
     {-300, 20, codeLevel(1), codeLevel(4094)},
     false,
     {0x00, 0xF0, 0xFF, 0x01, 0xE0, 0xFF}},
    {"BottomAndBelow", {-300, -1000, -kInf}, false, {0x00, 0x00, 0x00, 0x00, 0x00}},
    {"TopAndAbove", {20, 500, kInf}, false, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {"NaNIsBottom", {kNaN, 20}, false, {0x00, 0xF0, 0xFF}},
    {"LinearZeroNegativeNaN", {0.0, -1.0, kNaN}, true, {0x00, 0x00, 0x00, 0x00, 0x00}},
    // 0 dB is code 300 × 4095 / 320 = 3839.06, and 10 (+20 dB) the top.
    {"LinearUnitAndTen", {1.0, 10.0}, true, {0xFF, 0xFE, 0xFF}},
    // Levels round to the nearest code.
    {"JustAboveHalfCodeRoundsUp", {codeLevel(1) + kStep / 2 + 1e-9}, false, {0x02, 0x00}},
    {"JustBelowHalfCodeRoundsDown", {codeLevel(1) + kStep / 2 - 1e-9}, false, {0x01, 0x00}},
    {"OneLevel", {0}, false, {0xFF, 0x0E}},
    {"NoLevels", {}, false, {}},
};

class SpectrumPackTest : public testing::TestWithParam<PackCase>
{
};

TEST_P(SpectrumPackTest, PacksCodesTwoInThreeBytes)
{
    const PackCase& c = GetParam();
    CAudioVizDataSpectrum frame;
    fill(frame, c.levels);
    CSpectrumData data;
    // The last argument says whether the bins are decibels or magnitudes; calls that leave it out
    // pass decibels.
    data.setSpectrum(frame, "Stereo", "L+R", c.linear);
    EXPECT_EQ(data.binCount, c.levels.size());
    EXPECT_EQ(bytesOf(data), c.bytes);
    // packedSize has to agree with what setSpectrum really stores, because a record with fewer
    // bytes than its count calls for unpacks to no bins at all.
    EXPECT_EQ(CSpectrumData::packedSize(data.binCount), int64_t(c.bytes.size()));
}

// The row's name becomes part of the test's name, so gtest needs it to be unique in the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SpectrumPackTest, testing::ValuesIn(kPackCases),
                         [](const testing::TestParamInfo<PackCase>& info) { return info.param.name; });

TEST(SpectrumData, PackedSizes)
{
    // Two codes take three bytes and a half byte is rounded up: (3 × count + 1) / 2 in whole
    // numbers. One bin gives 4 / 2 = 2 bytes and 1025 bins give 3076 / 2 = 1538.
    const std::pair<uint32_t, int64_t> sizes[] = {{0, 0}, {1, 2},       {2, 3},      {3, 5},
                                                  {4, 6}, {1025, 1538}, {2049, 3074}};
    for (auto [count, bytes] : sizes)
        EXPECT_EQ(CSpectrumData::packedSize(count), bytes) << count;
}

TEST(SpectrumData, BottomAndTopComeBackAsTheirMagnitudes)
{
    CAudioVizDataSpectrum frame;
    // -400 and 40 lie off the scale and are held at its ends, so they come back equal to their
    // neighbours: 10^(-300/20) = 1e-15 and 10^(20/20) = 10.
    fill(frame, {-300, -400, 20, 40});
    CSpectrumData data;
    data.setSpectrum(frame, "", "");
    CAudioVizDataSpectrum out;
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    ASSERT_EQ(out.bins.count(), 4);
    // The tolerance is one part in 10^13 of the expected value here and for the top. The 1e-12
    // used for the top would accept zero in place of 1e-15.
    EXPECT_NEAR(out.bins[0], 1e-15, 1e-28);
    EXPECT_NEAR(out.bins[1], 1e-15, 1e-28);
    EXPECT_NEAR(out.bins[2], 10.0, 1e-12);
    EXPECT_NEAR(out.bins[3], 10.0, 1e-12);
}

TEST(SpectrumData, SettingsAndNamesTravelWithTheLevels)
{
    CAudioVizDataSpectrum frame;
    // A transform of length 4 has 4 / 2 + 1 = 3 bins from zero to half the sample rate, so the
    // count fits the fftLength set below.
    fill(frame, {-10, -20, -30});
    frame.sampleRate = 96000;
    frame.fftLength = 4;
    frame.mode = 3;
    frame.span = 1.5;
    frame.window = 2;
    // channel and time are not carried by the record. The values 5 and 9.0 must not turn up in the
    // frame that getSpectrum fills.
    frame.channel = 5;
    frame.time = 9.0;
    CSpectrumData data;
    data.setSpectrum(frame, "Surround", "L+R+C");
    EXPECT_EQ(data.sampleRate, 96000.0);
    EXPECT_EQ(data.fftSize, 4u);
    EXPECT_EQ(data.analysisType, 3u);
    // The record names some settings differently from the frame: span becomes analysisTime, mode
    // becomes analysisType and fftLength becomes fftSize.
    EXPECT_EQ(data.analysisTime, 1.5);
    EXPECT_EQ(data.windowType, 2u);
    EXPECT_EQ(data.minLevel, -300.0);
    EXPECT_EQ(data.maxLevel, 20.0);
    // 4095 / 320 is exactly 12.796875 in binary, so an exact comparison holds. This factor turns
    // decibels into codes, and levelStep turns codes back into decibels.
    EXPECT_EQ(data.levelScale, 12.796875);
    EXPECT_EQ(data.levelStep, 320.0 / 4095);

    CAudioVizDataSpectrum out;
    // The target starts with values the record knows nothing about, so the checks below prove that
    // getSpectrum resets these fields and does not just leave a fresh frame alone.
    out.channel = 7;
    out.group = 3;
    out.element = 2;
    out.time = 4.0;
    out.slot = 1;
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    EXPECT_EQ(group, CString("Surround"));
    EXPECT_EQ(channels, CString("L+R+C"));
    EXPECT_EQ(out.sampleRate, 96000.0);
    EXPECT_EQ(out.fftLength, 4u);
    EXPECT_EQ(out.mode, 3u);
    EXPECT_EQ(out.span, 1.5);
    EXPECT_EQ(out.window, 2u);
    EXPECT_EQ(out.type, uint32_t(CAudioVizData::kTypeSpectrum));
    EXPECT_EQ(out.channel, 0u);
    EXPECT_EQ(out.group, 0u);
    EXPECT_EQ(out.element, 0u);
    EXPECT_EQ(out.time, 0.0);
    EXPECT_EQ(out.slot, CAudioVizData::kOwnSlot);
    ASSERT_EQ(out.bins.count(), 3);
}

// Seeded levels over the whole scale and a little beyond, with the edges added.
std::vector<double> randomLevels(int count, unsigned seed)
{
    // A fixed seed makes a failing bin fail again on the next run. The levels may still differ
    // between standard libraries, which are free in how uniform_real_distribution draws its
    // values.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> level(-310, 30);
    // The edges come first, so small counts get little else: a count of 1 tests just -300, a count
    // of 2 both ends, and a count of 5 exactly these edges with no random level.
    std::vector<double> levels{-300, 20, codeLevel(2048), -299.99, 19.99};
    while (int(levels.size()) < count)
        levels.push_back(level(random));
    levels.resize(size_t(count));
    return levels;
}

class SpectrumRoundTripTest : public testing::TestWithParam<int>
{
};

TEST_P(SpectrumRoundTripTest, WithinHalfACodeStep)
{
    const int count = GetParam();
    const std::vector<double> levels = randomLevels(count, 0x1234u + unsigned(count));
    CAudioVizDataSpectrum frame;
    fill(frame, levels);
    CSpectrumData data;
    data.setSpectrum(frame, "G", "C");
    ASSERT_EQ(int64_t(data.packedLevels.size()), CSpectrumData::packedSize(uint32_t(count)));

    CAudioVizDataSpectrum out;
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    ASSERT_EQ(out.bins.count(), count);
    for (int k = 0; k < count; ++k)
    {
        // Random levels run from -310 to 30. Those beyond an end come back as that end, so the
        // error is measured from the held level.
        const double held = std::min(20.0, std::max(-300.0, levels[size_t(k)]));
        // Rounding to the nearest code costs at most half a step; the extra 1e-9 leaves room for
        // floating-point error in the conversion to a magnitude and back.
        ASSERT_NEAR(dB(out.bins[k]), held, kStep / 2 + 1e-9) << "bin " << k;
    }

    // The same levels as linear magnitudes pack to the same bytes.
    CAudioVizDataSpectrum linear;
    std::vector<double> magnitudes;
    for (double level : levels)
        magnitudes.push_back(magnitudeOf(level));
    fill(linear, magnitudes);
    CSpectrumData fromLinear;
    fromLinear.setSpectrum(linear, "G", "C", true);
    // This holds as long as the tiny error of going through a magnitude leaves each level on the
    // same side of its rounding border.
    EXPECT_EQ(bytesOf(fromLinear), bytesOf(data));

    // Unpacked magnitudes pack again to the same codes.
    CSpectrumData again;
    // An unpacked bin sits on its code's own level, half a step from the nearest rounding border,
    // so it finds the same code again. Otherwise a spectrum would drift each time it was restored
    // and stored.
    again.setSpectrum(out, "G", "C", true);
    EXPECT_EQ(bytesOf(again), bytesOf(data));
}

// 1 is a lone code, 2 a full pair and 5 two pairs with a lone code. 1025 and 4097 are the bin
// counts of transforms of 2048 and 8192 points, again with a lone code at the end.
INSTANTIATE_TEST_SUITE_P(Counts, SpectrumRoundTripTest, testing::Values(1, 2, 5, 1025, 4097));

// A record stored with other limits unpacks on its own scale.
TEST(SpectrumData, UnpacksOnTheRecordsOwnScale)
{
    // The record is built by hand because setSpectrum would write limits of -300 and 20. Step and
    // scale are set along with the limits they derive from, so the four agree.
    CSpectrumData data;
    data.minLevel = -180;
    data.maxLevel = 20;
    data.levelStep = 200.0 / 4095;
    data.levelScale = 4095 / 200.0;
    data.binCount = 3;
    data.packedLevels.setSize(5);
    // The last code, 0x800, must come back as -180 + 2048 × 200 / 4095, about -79.98 dB. On the
    // scale from -300 to 20 it would wrongly give about -139.96 dB.
    const uint8_t bytes[] = {0x00, 0xF0, 0xFF, 0x00, 0x08}; // codes 0, 4095, 2048
    std::memcpy(data.packedLevels.data(), bytes, sizeof bytes);
    CAudioVizDataSpectrum out;
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    ASSERT_EQ(out.bins.count(), 3);
    EXPECT_NEAR(dB(out.bins[0]), -180, 1e-9);
    EXPECT_NEAR(dB(out.bins[1]), 20, 1e-9);
    EXPECT_NEAR(dB(out.bins[2]), -180 + 2048 * 200.0 / 4095, 1e-9);
}

// A record that cannot be unpacked. bytes is the length given to packedLevels and need not suit
// count: in the short rows that mismatch is the damage.
struct DamageCase
{
    const char* name;
    uint32_t count;
    int bytes;
    double minLevel;
    double maxLevel;
};

// Apart from CountHuge each row breaks one thing, so no second fault can hide a missing check.
// 1025 bins need 1538 bytes and get 1537, and 3 bins need 5 and get 4. CountAboveFrameLimit has
// all its bytes, so the count alone must refuse it, and the limit rows have the 6 bytes that 4
// bins need. Three times the count in CountHuge does not fit in 32 bits, so its size has to be
// worked out in a wider type.
const DamageCase kDamageCases[] = {
    {"PackedOneByteShort", 1025, 1537, -300, 20},
    {"PackedEmpty", 1, 0, -300, 20},
    {"OddCountShort", 3, 4, -300, 20},
    {"CountAboveFrameLimit", CAudioVizDataSpectrum::kMaxBins + 1,
     int(CSpectrumData::packedSize(CAudioVizDataSpectrum::kMaxBins + 1)), -300, 20},
    {"CountHuge", 0xFFFFFFFFu, 64, -300, 20},
    {"MinimumNaN", 4, 6, kNaN, 20},
    {"MaximumNaN", 4, 6, -300, kNaN},
    {"MaximumInfinite", 4, 6, -300, kInf},
    {"MinimumInfinite", 4, 6, -kInf, 20},
    {"EqualLimits", 4, 6, -20, -20},
    {"LimitsReversed", 4, 6, 20, -300},
};

class SpectrumDamageTest : public testing::TestWithParam<DamageCase>
{
};

TEST_P(SpectrumDamageTest, GivesNoBinsButKeepsTheRest)
{
    const DamageCase& c = GetParam();
    CSpectrumData data;
    data.sampleRate = 32000;
    data.fftSize = 512;
    data.groupName = "Stereo";
    data.channelNames = "L+R";
    data.binCount = c.count;
    data.packedLevels.setSize(c.bytes);
    std::memset(data.packedLevels.data(), 0x77, size_t(c.bytes));
    data.minLevel = c.minLevel;
    data.maxLevel = c.maxLevel;
    // Step and scale follow the limits as in a sound record, so a NaN limit spreads into both, and
    // equal limits give a step of 0 and an infinite scale.
    data.levelStep = (c.maxLevel - c.minLevel) / 4095;
    data.levelScale = 4095 / (c.maxLevel - c.minLevel);

    CAudioVizDataSpectrum out;
    fill(out, {1, 2, 3}); // left over from before: must go
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    EXPECT_EQ(out.bins.count(), 0);
    EXPECT_EQ(out.sampleRate, 32000.0);
    EXPECT_EQ(out.fftLength, 512u);
    EXPECT_EQ(group, CString("Stereo"));
    EXPECT_EQ(channels, CString("L+R"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumDamageTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The largest count a frame takes, with exactly its bytes, still unpacks.
TEST(SpectrumData, FrameLimitItselfUnpacks)
{
    // The limits and the step stay as the constructor set them; the 10.0 expected at the end
    // relies on a default top of 20 dB.
    CSpectrumData data;
    data.binCount = CAudioVizDataSpectrum::kMaxBins;
    data.packedLevels.setSize(int(CSpectrumData::packedSize(data.binCount)));
    // With all bits set each code is 4095, for an odd count as well as an even one. The last bin
    // is the one checked because it depends on the last packed bytes.
    std::memset(data.packedLevels.data(), 0xFF, size_t(data.packedLevels.size()));
    CAudioVizDataSpectrum out;
    CString group;
    CString channels;
    data.getSpectrum(out, group, channels);
    ASSERT_EQ(out.bins.count(), int(CAudioVizDataSpectrum::kMaxBins));
    EXPECT_NEAR(out.bins[out.bins.count() - 1], 10.0, 1e-12);
}

TEST(SpectrumData, TypeCodeIsAspc)
{
    CSpectrumData data;
    const uint32_t id = data.getTypeId();
    // The comparison is of bytes in memory, so on a little-endian host the letter a must be the
    // lowest byte of the number.
    EXPECT_EQ(std::memcmp(&id, "aspc", 4), 0);
}

// The stream form, written byte by byte as the reference.
struct StreamBytes
{
    // Appends the value's bytes in the host's order and at full width, so the argument's type
    // decides the field size: uint16_t(1) adds two bytes and 99.0 adds eight. The writers return
    // the object so that a record can be written as one chain.
    template <typename T>
    StreamBytes& put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof value);
        return *this;
    }
    StreamBytes& text(const std::string& s)
    {
        // A string is a 32-bit byte count and then the characters, with no terminator: a
        // one-letter name takes five bytes.
        put(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    StreamBytes& raw(const std::vector<uint8_t>& bytes)
    {
        // No length goes in front of these bytes. The reader has to work it out from the bin count
        // written just before them.
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    CByteBuffer buffer() const
    {
        CByteBuffer b;
        b.setSize(int(data.size()));
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (!data.empty())
            std::memcpy(b.data(), data.data(), data.size());
        return b;
    }
    std::vector<uint8_t> data;
};

std::string text(const CString& s)
{
    // Uses the stored length and not the terminator, so a zero byte inside a name would show up as
    // a difference.
    return std::string(s.c_str(), size_t(s.length()));
}

// A record of every field, as the reference writes it.
StreamBytes streamOf(uint32_t version, double rate, uint32_t fft, uint32_t type, double time,
                     const std::string& storedGroup, const std::string& channels, uint32_t bins,
                     const std::vector<uint8_t>& packed, bool extended, uint32_t window = 0,
                     double minLevel = -300.0, double maxLevel = 20.0)
{
    StreamBytes b;
    // Version, rate, fft, type and time come to 4 + 8 + 4 + 4 + 8 = 28 bytes ahead of the first
    // name; the save test counts on that number.
    b.put(version)
        .put(rate)
        .put(fft)
        .put(type)
        .put(time)
        .text(storedGroup)
        .text(channels)
        .put(bins)
        .raw(packed);
    // This tail is 4 + 8 + 8 = 20 bytes. The load cases write both forms with version 1, so the
    // version does not tell them apart.
    if (extended)
        b.put(window).put(minLevel).put(maxLevel);
    return b;
}

// Null means the record was read. Otherwise the caller owns the error and frees it with
// deleteError.
CError* loadBytes(CSpectrumData& data, const StreamBytes& bytes)
{
    return data.loadFromBuffer(bytes.buffer());
}

// bytes is the record and the other fields are what must be read from it. Rows are filled by
// position, and window comes before time here, while streamOf takes them the other way round.
struct LoadCase
{
    const char* name;
    StreamBytes bytes;
    double rate;
    uint32_t fft, type, window;
    double time;
    const char* group;
    const char* channels;
    uint32_t bins;
    double minLevel, maxLevel;
};

class SpectrumLoadTest : public testing::TestWithParam<LoadCase>
{
};

TEST_P(SpectrumLoadTest, ReadsTheRecord)
{
    const LoadCase& c = GetParam();
    CSpectrumData data;
    CError* e = loadBytes(data, c.bytes);
    ASSERT_EQ(e, nullptr);
    EXPECT_EQ(data.sampleRate, c.rate);
    EXPECT_EQ(data.fftSize, c.fft);
    EXPECT_EQ(data.analysisType, c.type);
    EXPECT_EQ(data.windowType, c.window);
    EXPECT_EQ(data.analysisTime, c.time);
    EXPECT_EQ(text(data.groupName), c.group);
    EXPECT_EQ(text(data.channelNames), c.channels);
    EXPECT_EQ(data.binCount, c.bins);
    // The loader keeps just the bytes the count asks for, 5 for 3 bins, and leaves the tail behind
    // them for the window and limits.
    EXPECT_EQ(data.packedLevels.size(), CSpectrumData::packedSize(c.bins));
    EXPECT_EQ(data.minLevel, c.minLevel);
    EXPECT_EQ(data.maxLevel, c.maxLevel);
    // Step and scale are not in the stream, so the loader must derive them from the limits: for
    // the Extended row the step is 126 / 4095.
    EXPECT_DOUBLE_EQ(data.levelStep, (c.maxLevel - c.minLevel) / 4095);
    EXPECT_DOUBLE_EQ(data.levelScale, 4095 / (c.maxLevel - c.minLevel));
}

// One leading grave accent is taken off the stored group name: a lone grave reads as an empty
// name, and two graves and an x read as one grave and an x. The older form has neither the prefix
// nor the tail, and its record gets window 0 and limits of -180 and 20.
const LoadCase kLoadCases[] = {
    {"OlderForm", streamOf(1, 48000, 4, 1, 2.5, "Stereo", "L+R", 3, {1, 2, 3, 4, 5}, false), 48000, 4, 1, 0,
     2.5, "Stereo", "L+R", 3, -180, 20},
    {"Extended",
     streamOf(1, 96000, 8, 3, 0.125, "`Multi", "L+R+3", 5, {9, 8, 7, 6, 5, 4, 3, 2}, true, 2, -120, 6), 96000,
     8, 3, 2, 0.125, "Multi", "L+R+3", 5, -120, 6},
    {"EmptyGroup", streamOf(1, 48000, 2, 0, 0.5, "`", "L", 2, {0, 0, 0}, true), 48000, 2, 0, 0, 0.5, "", "L",
     2, -300, 20},
    {"GraveGroup", streamOf(1, 48000, 2, 0, 0.5, "``x", "L", 1, {0, 0}, true), 48000, 2, 0, 0, 0.5, "`x", "L",
     1, -300, 20},
    {"NoBins", streamOf(1, 48000, 0, 0, 0.5, "`G", "", 0, {}, true), 48000, 0, 0, 0, 0.5, "G", "", 0, -300,
     20},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumLoadTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(SpectrumData, ResetHoldsEveryBinAtTheBottomCode)
{
    CSpectrumData data;
    data.packedLevels.setSize(3);
    data.packedLevels.data()[0] = 0x55;
    // The old contents must go in both size and value: 1538 bytes is the size for 1025 bins,
    // whatever was held before.
    data.reset();
    ASSERT_EQ(data.packedLevels.size(), 1538);
    for (int i = 0; i < data.packedLevels.size(); ++i)
        ASSERT_EQ(data.packedLevels.data()[i], 0) << i;
}

TEST(SpectrumData, SaveWritesTheExtendedFormByteForByte)
{
    CSpectrumData data;
    data.sampleRate = 44100;
    data.fftSize = 2048;
    data.analysisType = 4;
    data.windowType = 3;
    data.analysisTime = 0.75;
    // The name itself starts with a grave accent. Saving puts a second one in front and loading
    // takes one off, so the name's own character survives the trip.
    data.groupName = "`Side";
    data.channelNames = "L+R";
    data.binCount = 2;
    data.packedLevels.setSize(3);
    data.packedLevels.data()[0] = 0xBC;
    data.packedLevels.data()[1] = 0x3A;
    data.packedLevels.data()[2] = 0x12;
    data.minLevel = -300;
    data.maxLevel = 20;
    CByteBuffer out;
    ASSERT_EQ(data.saveToBuffer(out), nullptr);
    const StreamBytes want =
        streamOf(1, 44100, 2048, 4, 0.75, "``Side", "L+R", 2, {0xBC, 0x3A, 0x12}, true, 3, -300, 20);
    ASSERT_EQ(out.size(), int(want.data.size()));
    EXPECT_EQ(std::memcmp(out.data(), want.data.data(), want.data.size()), 0);

    CSpectrumData back;
    ASSERT_EQ(back.loadFromBuffer(out), nullptr);
    EXPECT_EQ(text(back.groupName), "`Side");
    EXPECT_EQ(back.windowType, 3u);
    EXPECT_EQ(std::vector<uint8_t>(back.packedLevels.data(), back.packedLevels.data() + 3),
              (std::vector<uint8_t>{0xBC, 0x3A, 0x12}));
}

TEST(SpectrumData, FrameRoundTripsThroughTheStream)
{
    CAudioVizDataSpectrum frame;
    frame.sampleRate = 48000;
    frame.fftLength = 8;
    frame.mode = 2;
    frame.window = 1;
    frame.span = 3.0;
    fill(frame, {-20, -40, -60, -80, 0});
    CSpectrumData data;
    data.setSpectrum(frame, CString("Stereo"), CString("L+R"));
    CByteBuffer bytes;
    ASSERT_EQ(data.saveToBuffer(bytes), nullptr);
    CSpectrumData back;
    ASSERT_EQ(back.loadFromBuffer(bytes), nullptr);
    CAudioVizDataSpectrum out;
    CString group, channels;
    back.getSpectrum(out, group, channels);
    ASSERT_EQ(out.bins.count(), 5);
    EXPECT_EQ(out.window, 1u);
    EXPECT_EQ(out.span, 3.0);
    // frame holds decibels and out holds magnitudes, so one side is converted before the two are
    // compared.
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(dB(out.bins[k]), frame.bins[k], kStep / 2 + 1e-9) << k;
}

// The group name is stored behind a one-character prefix: the longest name that
// loads back is one byte shorter than the reader's limit.
TEST(SpectrumData, SaveRefusesNamesTheReaderWouldRefuse)
{
    CSpectrumData data;
    data.reset();
    // With its prefix the stored name is exactly kMaxStringBytes long, the most the reader takes.
    data.groupName = CString(std::string(CInputStream::kMaxStringBytes - 1, 'g').c_str());
    CByteBuffer bytes;
    ASSERT_EQ(data.saveToBuffer(bytes), nullptr);
    CSpectrumData back;
    ASSERT_EQ(back.loadFromBuffer(bytes), nullptr);
    EXPECT_EQ(back.groupName.length(), int(CInputStream::kMaxStringBytes - 1));

    // One character more makes the stored name kMaxStringBytes + 1 long. save must notice this
    // before it writes even the length of the name.
    data.groupName = CString(std::string(CInputStream::kMaxStringBytes, 'g').c_str());
    CWriteSeqBuffer out;
    CError* e = data.save(out);
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(out.getSize(), 28) << "the version and settings, nothing of the group name";
    // The group name is good again, so the channel names alone cause the next failure. They are
    // stored without a prefix, so it takes kMaxStringBytes + 1 characters to pass the limit.
    data.groupName = "ok";
    data.channelNames = CString(std::string(CInputStream::kMaxStringBytes + 1, 'c').c_str());
    e = data.saveToBuffer(bytes);
    EXPECT_NE(e, nullptr);
    deleteError(e);
}

struct FailCase
{
    const char* name;
    StreamBytes bytes;
};

class SpectrumLoadFailureTest : public testing::TestWithParam<FailCase>
{
};

// A failed load leaves the caller's record as it was.
TEST_P(SpectrumLoadFailureTest, FailsAndKeepsTheRecord)
{
    CSpectrumData data;
    // These values differ from those in the failing streams, so a field overwritten before the
    // failure would show.
    data.groupName = "kept";
    data.binCount = 1;
    data.packedLevels.setSize(2);
    data.packedLevels.data()[0] = 0x77;
    data.packedLevels.data()[1] = 0x01;
    data.minLevel = -90;
    data.maxLevel = 10;
    data.levelStep = 100.0 / 4095;
    // Rows such as TruncatedLimits fail after names and levels have been read, so the loader may
    // not change this record until the whole stream has proved good.
    CError* e = loadBytes(data, GetParam().bytes);
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(text(data.groupName), "kept");
    EXPECT_EQ(data.binCount, 1u);
    ASSERT_EQ(data.packedLevels.size(), 2);
    EXPECT_EQ(data.packedLevels.data()[0], 0x77);
    EXPECT_EQ(data.minLevel, -90);
    EXPECT_EQ(data.maxLevel, 10);
    EXPECT_EQ(data.levelStep, 100.0 / 4095);
}

StreamBytes truncated()
{
    StreamBytes b =
        streamOf(1, 48000, 2048, 0, 0.5, "`Stereo", "L+R", 1025, std::vector<uint8_t>(1538, 7), true);
    // Removes the 20-byte tail and the last 100 bytes of the levels, leaving 1438 of the 1538
    // bytes that 1025 bins need.
    b.data.resize(b.data.size() - 20 - 100);
    return b;
}

// In the four limit rows the stream is complete and well sized, so the values alone must cause the
// refusal. Equal limits would make the scale 4095 / 0, and inverted ones would make the step
// negative.
const FailCase kFailCases[] = {
    {"Empty", StreamBytes()},
    {"ShortVersion", StreamBytes().put(uint16_t(1))},
    // Another version, bare or followed by a whole record of this one's form.
    {"Version2", StreamBytes().put(uint32_t(2)).put(99.0)},
    {"Version0", StreamBytes().put(uint32_t(0))},
    {"Version2WholeRecord",
     []
     {
         StreamBytes b = streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true);
         // The version comes first, low byte first on a little-endian host, so this turns 1 into 2
         // and leaves the rest of the record as it was.
         b.data[0] = 2;
         return b;
     }()},
    {"TruncatedLevels", truncated()},
    {"TruncatedLimits",
     []
     {
         StreamBytes b = streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true);
         // Takes away half of the maximum's eight bytes; all the fields before it are complete.
         b.data.resize(b.data.size() - 4);
         return b;
     }()},
    // 2^21 bins: refused by the count, not by a short stream, and before any
    // allocation of the 3 MiB it would take.
    {"TooManyBins",
     []
     {
         StreamBytes b = streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 1u << 21, {}, false);
         // 2^21 bins need 2^21 × 3 / 2 = 3 × 2^20 bytes, exactly the number added here.
         b.data.resize(b.data.size() + 3 * (1u << 20), 0);
         return b;
     }()},
    {"NaNLimit", streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true, 0, kNaN, 20)},
    {"InfiniteLimit", streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true, 0, -300, kInf)},
    {"EqualLimits", streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true, 0, 20, 20)},
    {"InvertedLimits", streamOf(1, 48000, 2, 0, 0.5, "`G", "L", 2, {1, 2, 3}, true, 0, 20, -300)},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumLoadFailureTest, testing::ValuesIn(kFailCases),
                         [](const testing::TestParamInfo<FailCase>& info) { return info.param.name; });

} // namespace
