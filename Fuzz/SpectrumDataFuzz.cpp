// Stored spectra come back from saved parameter data: records built from fuzzed
// counts, limits, settings and packed bytes are unpacked and drawn. A record that
// does not hold its count, or whose limits are unusable, must unpack to no bins;
// any other must unpack to exactly the magnitudes of its codes, read here as a
// little-endian stream of 12-bit values. On the packing scale the magnitudes pack
// back to the same codes, and the curve of the frame stays inside its columns.
//
// Input: u8 flags, u32 count, f64 minimum, f64 maximum, f64 sample rate,
// u32 FFT size, then the packed bytes.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "UI/Controls/Analysis/CSpectrumCurve.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using zunfuzz::check;

namespace
{

enum Flags : uint8_t
{
    kPackingScale = 1 << 0, // the limits setSpectrum writes, not the fuzzed ones
    kRawCount = 1 << 1,     // the count as given, else held below 4096
    kDraw = 1 << 2,
    kSmoothingShift = 3, // bits 3-6: the smoothing index
};

constexpr size_t kHeaderBytes = 1 + 4 + 8 + 8 + 8 + 4;

// Reads one value and moves the caller's pointer past it. There is no bounds check, so the size
// must be tested first. memcpy is used because the fields follow a single byte and are unaligned.
template <typename T>
T take(const uint8_t*& at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

// Collects code k bit by bit, lowest bit first, so it shares no shortcuts with the unpacking it
// checks. The bytes BC 3A 12 hold code 0 = 0xABC (BC, then the low half of 3A) and code 1 = 0x123
// (the high half of 3A, then 12).
uint32_t codeAt(const uint8_t* bytes, uint32_t k)
{
    uint32_t code = 0;
    for (uint32_t bit = 0; bit < 12; ++bit)
    {
        const uint64_t at = uint64_t(k) * 12 + bit;
        code |= uint32_t((bytes[at / 8] >> (at % 8)) & 1) << bit;
    }
    return code;
}

void draw(zun::CAudioVizDataSpectrum& frame, int smoothing, uint8_t flags)
{
    zun::CSpectrumCurve curve;
    zun::CAudioVizDataSpectrum& slot = curve.frames.add();
    slot.sampleRate = frame.sampleRate;
    slot.fftLength = frame.fftLength;
    slot.mode = frame.mode;
    // The bins get their size before the copy, which writes straight into their storage.
    slot.setBinCount(frame.bins.count());
    if (frame.bins.count() > 0)
        std::memcpy(slot.bins.data(), frame.bins.data(), size_t(frame.bins.count()) * sizeof(double));
    curve.hasFrame.setSize(1);
    curve.hasFrame.data()[0] = 1;
    curve.freqLeft = 20;
    curve.freqRight = 20000;
    curve.columns = 300;
    curve.levelMin = -120;
    curve.levelMax = 20;
    curve.top = 0;
    curve.bottom = 200;
    curve.originX = 3;
    curve.slope = 4.5;
    curve.offsetMode = flags % 3;
    curve.smoothing = smoothing;
    curve.update();
    check(curve.pointCount >= 0 && curve.pointCount <= curve.columns);
    // One point per column from the left edge, without gaps: with originX 3, point 0 lies at 3 and
    // point 299 at 302. These are small whole numbers, so exact comparison holds.
    for (int i = 0; i < curve.pointCount; ++i)
        check(curve.points.data()[i].x == curve.originX + i);
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // Fields must be put in the order the fuzz entry takes them, and the parameter types fix their
    // widths.
    const auto seed = [&](uint8_t flags, uint32_t count, double minLevel, double maxLevel, double sampleRate,
                          uint32_t fft, const std::vector<uint8_t>& packed)
    {
        // Sized for the whole header up front, so the pointer stays valid during the puts; the
        // packed bytes are appended only afterwards.
        std::vector<uint8_t> bytes(kHeaderBytes);
        uint8_t* at = bytes.data();
        const auto put = [&](const auto& value)
        {
            std::memcpy(at, &value, sizeof value);
            at += sizeof value;
        };
        put(flags);
        put(count);
        put(minLevel);
        put(maxLevel);
        put(sampleRate);
        put(fft);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        add(bytes.data(), bytes.size());
    };
    // 1025 codes of 12 bits are 12300 bits, which is 1537.5 bytes, so 1538 are needed.
    std::vector<uint8_t> noise(1538);
    uint32_t x = 0x1234u;
    for (uint8_t& b : noise)
    {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    seed(kPackingScale | kDraw, 1025, 0, 0, 48000, 2048, noise);
    seed(kPackingScale | kDraw | 4 << kSmoothingShift, 1025, 0, 0, 44100, 2048, noise);
    seed(kDraw | 11 << kSmoothingShift, 1025, -180, 20, 96000, 2048, noise);
    seed(kPackingScale, 3, 0, 0, 48000, 4, {0xBC, 0x3A, 0x12, 0xED, 0x0F});
    seed(kPackingScale | kDraw, 7, 0, 0, 48000, 12,
         {0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x40, 0x12, 0x34, 0x56, 0x78, 0x9A});
    seed(kDraw, 2, -300, 20, 1000, 2, {0x00, 0xF0, 0xFF});
    // One byte short: 1537 bytes hold 12296 of the 12300 bits, so no bins may come out.
    seed(0, 1025, -300, 20, 48000, 2048, std::vector<uint8_t>(noise.begin(), noise.begin() + 1537));
    seed(kRawCount, 0xFFFFFFFFu, -300, 20, 48000, 2048, {1, 2, 3});
    seed(kDraw, 4, std::nan(""), 20, 48000, 6, {1, 2, 3, 4, 5, 6});
    seed(kDraw, 4, 20, 20, 48000, 6, {1, 2, 3, 4, 5, 6});
    // Every code is 4095, at level 7000; 10^(7000/20) overflows a double, so the magnitudes are
    // infinite.
    seed(kDraw | 15 << kSmoothingShift, 16, -20, 7000, 48000, 0, std::vector<uint8_t>(24, 0xFF));
    // Both limits are finite, but their difference overflows to infinity, and so does the level
    // step.
    seed(kDraw, 4, -1e308, 1e308, 48000, 6, {1, 2, 3, 4, 5, 6});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeds = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeds;
    if (size < kHeaderBytes || size > (1u << 16))
        return 0;
    const uint8_t* at = data;
    const uint8_t flags = take<uint8_t>(at);
    uint32_t count = take<uint32_t>(at);
    if (!(flags & kRawCount))
        count %= 4096;

    zun::CSpectrumData record;
    record.minLevel = take<double>(at);
    record.maxLevel = take<double>(at);
    if (flags & kPackingScale)
    {
        record.minLevel = zun::CSpectrumData::kPackMinLevel;
        record.maxLevel = zun::CSpectrumData::kPackMaxLevel;
    }
    // Derived as a load derives them.
    record.levelScale = 4095 / (record.maxLevel - record.minLevel);
    // The level width of one code: limits -300 and 20 give 320 / 4095, about 0.078, so code 0
    // stands for -300 and code 4095 for 20.
    record.levelStep = (record.maxLevel - record.minLevel) / 4095;
    record.sampleRate = take<double>(at);
    record.fftSize = take<uint32_t>(at);
    record.analysisType = flags % 5;
    record.binCount = count;
    const size_t packedBytes = size - kHeaderBytes;
    record.packedLevels.setSize(int(packedBytes));
    if (packedBytes > 0)
        std::memcpy(record.packedLevels.data(), at, packedBytes);
    record.groupName = "Stereo";
    record.channelNames = "L+R";

    zun::CAudioVizDataSpectrum frame;
    zun::CString group;
    zun::CString channels;
    record.getSpectrum(frame, group, channels);
    // Names, FFT length and slot must be filled in even when the record unpacks to no bins.
    check(group == zun::CString("Stereo") && channels == zun::CString("L+R"));
    check(frame.fftLength == record.fftSize && frame.slot == zun::CAudioVizData::kOwnSlot);

    // The bit counts are compared in 64 bits because a raw count near 2^32 times 12 would wrap in
    // 32 and could seem to fit. The step needs its own finite test, since finite limits can still
    // be too far apart.
    const bool usable = count <= zun::CAudioVizDataSpectrum::kMaxBins &&
                        uint64_t(count) * 12 <= uint64_t(packedBytes) * 8 && std::isfinite(record.minLevel) &&
                        std::isfinite(record.maxLevel) && record.maxLevel > record.minLevel &&
                        std::isfinite(record.levelStep);
    check(frame.bins.count() == (usable ? int(count) : 0));
    for (uint32_t k = 0; k < uint32_t(frame.bins.count()); ++k)
    {
        const double expected =
            std::pow(10.0, (codeAt(record.packedLevels.data(), k) * record.levelStep + record.minLevel) / 20);
        const double got = frame.bins[int(k)];
        check(got >= 0);
        // Equality is tried first because two infinities subtract to NaN, which would fail the
        // tolerance. The tiny absolute term covers expected values at or near zero.
        check(got == expected || std::fabs(got - expected) <= 1e-12 * expected + 1e-300);
    }

    if (usable && (flags & kPackingScale))
    {
        zun::CSpectrumData again;
        again.setSpectrum(frame, group, channels, true);
        check(again.binCount == count);
        // Codes are compared, not bytes: the input may carry extra bytes after the last code, and
        // an odd count leaves half a byte unused.
        for (uint32_t k = 0; k < count; ++k)
            check(codeAt(again.packedLevels.data(), k) == codeAt(record.packedLevels.data(), k));
    }

    if (flags & kDraw)
        draw(frame, (flags >> kSmoothingShift) & 15, flags);
    return 0;
}
