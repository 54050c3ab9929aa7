// Spectrum import files are outside input: the fuzzed bytes (after one selector
// byte: even = CSV table, odd = spectrum data file) are written to a file and
// imported. Either an error comes back and the result bytes are untouched, or
// the bytes load as a spectrum data set that unpacks to its bin count.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using zunfuzz::check;

namespace
{

std::vector<uint8_t> text(uint8_t selector, const std::string& s)
{
    const std::string all = std::string(1, char(selector)) + s;
    return std::vector<uint8_t>(all.begin(), all.end());
}

std::string levels(int n, const char* row)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += row;
    return out;
}

// A spectrum data file of a default record, or of other bytes under its tag.
std::vector<uint8_t> block(const zun::CByteBuffer& bytes, uint32_t tag)
{
    const std::string path = "/tmp/zun-fuzz-spectrum-seed-" + std::to_string(getpid());
    zun::CFileWriter w;
    check(w.open(zun::CString(path.c_str())) == nullptr);
    check(w.writeCompressedData(bytes, tag) == nullptr);
    check(w.close() == nullptr);
    std::vector<uint8_t> out{1};
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(uint8_t(c));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return out;
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    const auto seed = [&](const std::vector<uint8_t>& bytes)
    {
        add(bytes.data(), bytes.size());
    };
    seed(text(0, levels(16, "-20\n")));
    seed(text(0, levels(16, "100,-20\n")));
    seed(text(0, "a,b,44100,4096,1,0.5,2,Mono\n" + levels(16, "-6;\n")));
    seed(text(0, "96000,1024,3,2.5,1\n# c\n\"-3\"\nnan\n1e999\n" + levels(16, "-6\n")));
    zun::CSpectrumData record;
    zun::CByteBuffer bytes;
    check(record.saveToBuffer(bytes) == nullptr);
    seed(block(bytes, zun::CSpectrumData::kTypeId));
    seed(block(bytes, 0x78787878));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeds = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeds;
    if (size < 1 || size > (1u << 20))
        return 0;
    // One scratch file per process, removed at exit.
    static const struct Scratch
    {
        std::string path = "/tmp/zun-fuzz-spectrum-" + std::to_string(getpid());
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        if (size > 1)
            check(std::fwrite(data + 1, 1, size - 1, f) == size - 1);
        std::fclose(f);
    }
    else
        return 0;
    // The imports read the file and name the view in errors only.
    static zun::CSpectrum* view = new zun::CSpectrum;
    zun::CByteBuffer bytes;
    bytes.setSize(3);
    std::memcpy(bytes.data(), "old", 3);
    const zun::CString file(path.c_str());
    zun::CError* e = (data[0] & 1) ? view->readSpectrumFile(file, bytes) : view->readCSVSpectrum(file, bytes);
    if (e)
    {
        zun::deleteError(e);
        check(bytes.size() == 3 && std::memcmp(bytes.data(), "old", 3) == 0);
        return 0;
    }
    zun::CSpectrumData loaded;
    if (zun::CError* le = loaded.loadFromBuffer(bytes))
    {
        zun::deleteError(le);
        check(false);
    }
    check(loaded.binCount <= zun::CAudioVizDataSpectrum::kMaxBins);
    zun::CAudioVizDataSpectrum frame;
    zun::CString group;
    zun::CString channels;
    loaded.getSpectrum(frame, group, channels);
    check(frame.bins.count() == int(loaded.binCount));
    for (int k = 0; k < frame.bins.count(); ++k)
        check(frame.bins[k] >= 0 && std::isfinite(frame.bins[k]));
    // A CSV spectrum has the minimum of levels.
    check((data[0] & 1) || loaded.binCount >= 16);
    return 0;
}
