// Stored spectra are read back from presets, sessions and files: fuzzed bytes are
// loaded as a spectrum data set and, when that succeeds, unpacked. A failed load
// must leave the record exactly as it was; a successful one must hold a usable
// level range and unpack to its bin count (or to no bins when the packed bytes
// fall short), and what it saves must load back to the same record.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using zunfuzz::check;

namespace
{

struct Writer
{
    template <typename T>
    Writer& put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
        return *this;
    }
    Writer& text(const std::string& s)
    {
        put(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> record(uint32_t version, const std::string& group, uint32_t bins, bool extended,
                            double minLevel, double maxLevel)
{
    Writer w;
    w.put(version).put(48000.0).put(uint32_t(2 * (bins > 0 ? bins - 1 : 0))).put(uint32_t(2)).put(0.25);
    w.text(extended ? "`" + group : group).text("L+R").put(bins);
    const uint32_t packed = 3 * (bins / 2) + 2 * (bins % 2);
    for (uint32_t k = 0; k < packed; ++k)
        w.put(uint8_t(k * 37 + 11));
    if (extended)
        w.put(uint32_t(1)).put(minLevel).put(maxLevel);
    return w.bytes;
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const auto seed = [&](const std::vector<uint8_t>& bytes)
    {
        add(bytes.data(), bytes.size());
    };
    seed(record(1, "Stereo", 1025, true, -300, 20));
    seed(record(1, "Stereo", 1025, false, 0, 0));
    seed(record(1, "", 2, true, -300, 20));
    seed(record(1, "`Odd", 1, true, -120, 0));
    seed(record(1, "Mono", 0, true, -300, 20));
    seed(record(2, "Stereo", 3, true, -300, 20));
    seed(record(1, "Stereo", 5, true, 20, 20));
    std::vector<uint8_t> cut = record(1, "Stereo", 1025, true, -300, 20);
    cut.resize(cut.size() / 2);
    seed(cut);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeds = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeds;
    if (size > (1u << 20))
        return 0;
    zun::CByteBuffer bytes;
    bytes.setSize(int(size));
    if (size > 0)
        std::memcpy(bytes.data(), data, size);

    zun::CSpectrumData record;
    record.binCount = 3;
    record.packedLevels.setSize(5);
    std::memset(record.packedLevels.data(), 0x5A, 5);
    record.groupName = "before";
    if (zun::CError* e = record.loadFromBuffer(bytes))
    {
        zun::deleteError(e);
        check(record.binCount == 3 && record.packedLevels.size() == 5 &&
              record.groupName == zun::CString("before"));
        check(record.packedLevels.data()[4] == 0x5A && record.minLevel == zun::CSpectrumData::kPackMinLevel);
        return 0;
    }
    check(std::isfinite(record.minLevel) && std::isfinite(record.maxLevel) &&
          record.maxLevel > record.minLevel);
    check(record.binCount <= zun::CAudioVizDataSpectrum::kMaxBins);
    check(record.packedLevels.size() == zun::CSpectrumData::packedSize(record.binCount));

    zun::CAudioVizDataSpectrum frame;
    zun::CString group;
    zun::CString channels;
    record.getSpectrum(frame, group, channels);
    check(std::isfinite(record.levelStep) ? frame.bins.count() == int(record.binCount)
                                          : frame.bins.count() == 0);
    for (int k = 0; k < frame.bins.count(); ++k)
        check(frame.bins[k] >= 0 && !std::isnan(frame.bins[k]));

    // What was loaded saves and loads back to the same record.
    zun::CByteBuffer saved;
    if (zun::CError* e = record.saveToBuffer(saved))
    {
        zun::deleteError(e);
        check(false);
    }
    zun::CSpectrumData again;
    if (zun::CError* e = again.loadFromBuffer(saved))
    {
        zun::deleteError(e);
        check(false);
    }
    check(again.binCount == record.binCount && again.minLevel == record.minLevel &&
          again.maxLevel == record.maxLevel && again.windowType == record.windowType &&
          again.fftSize == record.fftSize && again.analysisType == record.analysisType);
    // The string reader takes text the writer spells differently (a lone
    // surrogate), so the names are compared once they have passed through.
    zun::CByteBuffer twice;
    zun::CSpectrumData third;
    if (zun::CError* e = again.saveToBuffer(twice))
    {
        zun::deleteError(e);
        check(false);
    }
    if (zun::CError* e = third.loadFromBuffer(twice))
    {
        zun::deleteError(e);
        check(false);
    }
    check(third.groupName == again.groupName && third.channelNames == again.channelNames);
    check(record.binCount == 0 || std::memcmp(again.packedLevels.data(), record.packedLevels.data(),
                                              size_t(record.packedLevels.size())) == 0);
    return 0;
}
