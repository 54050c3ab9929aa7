// Arbitrary bytes as a sound file: the headers are read, and when they open, every
// frame is read in blocks whose sizes come from the input, with a seek and a skip
// on the way. An open file must hold a checked format, integer samples must lie
// in -1 to +1, and the texts read must write out again as metadata items.
#include "FuzzSupport.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Other/Wave/CWaveFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using zunfuzz::check;

namespace
{

bool ok(zun::CError* e)
{
    if (!e)
        return true;
    zun::deleteError(e);
    return false;
}

void readEverything(zun::CWaveFile& wave, const uint8_t* data, size_t size)
{
    check(wave.formatFound && wave.dataFound);
    check(wave.channelCount >= 1 && wave.channelCount <= 256);
    check(wave.blockAlign >= 1 && wave.frameCount >= 0);
    check(wave.physicalBits * wave.channelCount <= wave.blockAlign * 8);

    const uint32_t block = 1 + (size > 0 ? data[size - 1] : 0) * 7u;
    std::vector<std::vector<double>> channels(size_t(wave.channelCount), std::vector<double>(block));
    std::vector<double*> pointers;
    for (auto& c : channels)
        pointers.push_back(c.data());

    // A seek into the middle, a skip, then back to the start and everything.
    if (ok(wave.setSamplePos(wave.frameCount / 2)))
    {
        uint32_t skipped = 0;
        if (ok(wave.skipSamples(int32_t(block / 3), &skipped)))
            check(skipped == zun::CWaveFile::kEndOfData || int64_t(skipped) <= wave.frameCount);
    }
    if (!ok(wave.setSamplePos(0)))
        return;
    int64_t total = 0;
    for (;;)
    {
        uint32_t got = 0;
        if (!ok(wave.readSamples(pointers.data(), block, &got)))
            return;
        if (got == zun::CWaveFile::kEndOfData)
            break;
        check(got <= block);
        total += got;
        check(total <= wave.frameCount);
        if (!wave.isFloat)
        {
            for (const auto& c : channels)
                for (uint32_t i = 0; i < got; ++i)
                    check(c[i] >= -1.0 && c[i] < 1.0);
        }
    }
    check(total == wave.frameCount);
}

void writeTexts(const zun::CWaveFile& wave)
{
    zun::CWriteSeqBuffer out;
    for (const auto& entry : wave.infoTags)
        check(ok(zun::CWaveFile::writeInfoText(out, entry.key, entry.value)));
    check(ok(zun::CWaveFile::writeInfoText(out, zun::CString("INAM"), wave.name)));
    if (wave.bwfInfo)
        check(ok(zun::CWaveFile::writeFixedString(out, wave.bwfInfo->description, 256)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    zun::CMemoryReader reader(data, int32_t(size));
    zun::CWaveFile wave;
    if (ok(wave.openFile(reader)))
        readEverything(wave, data, size);
    writeTexts(wave);
    check(ok(wave.close()));
    return 0;
}

// The seed corpus: small files of every container, written by libsndfile and by hand.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ZUN_WAVE_CORPUS, error))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        add(bytes.data(), bytes.size());
    }
}
