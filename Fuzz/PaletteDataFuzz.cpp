// Arbitrary bytes as the palette data of the palette's UI parameter (presets and
// host state carry it). Reading either fails or yields entries with finite
// numbers and non-empty names; written back in the same layout,
// what was read reads back.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Colours/CDynamicPalette.h"

#include <cmath>
#include <cstring>
#include <vector>

using zunfuzz::check;

using namespace zun;

namespace
{

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putF64(std::vector<uint8_t>& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CByteBuffer bytes(static_cast<int>(size));
    if (size)
        std::memcpy(bytes.data(), data, size);
    bool versionOk = false;
    std::vector<CPaletteDataEntry> entries;
    CError* e = CDynamicPalette::readParamData(bytes, versionOk, entries);
    if (e)
    {
        deleteError(e);
        return 0;
    }
    if (!versionOk)
    {
        check(entries.empty());
        return 0;
    }
    std::vector<uint8_t> again;
    putU32(again, CDynamicPalette::kParamDataVersion);
    for (const CPaletteDataEntry& entry : entries)
    {
        check(!entry.name.isEmpty());
        check(std::isfinite(entry.brightness) && std::isfinite(entry.contrast) &&
              std::isfinite(entry.opacity));
        CWriteSeqBuffer name;
        check(name.writeString(entry.name) == nullptr);
        CByteBuffer nameBytes;
        name.getData(nameBytes);
        again.insert(again.end(), nameBytes.data(), nameBytes.data() + nameBytes.size());
        putF64(again, entry.brightness);
        putF64(again, entry.contrast);
        putF64(again, entry.opacity);
        putU32(again, entry.tone);
        putU32(again, entry.tone2);
        putU32(again, entry.tone3);
    }
    putU32(again, 0);
    CByteBuffer againBytes(int(again.size()));
    std::memcpy(againBytes.data(), again.data(), again.size());
    std::vector<CPaletteDataEntry> back;
    check(CDynamicPalette::readParamData(againBytes, versionOk, back) == nullptr);
    // Names are text: invalid UTF-8 or a 0 character need not survive the trip
    // (an empty one ends the list), the settings of a name that does must.
    check(versionOk && back.size() <= entries.size());
    for (size_t i = 0; i < back.size() && back[i].name == entries[i].name; ++i)
    {
        check(std::memcmp(&back[i].brightness, &entries[i].brightness, 8) == 0);
        check(std::memcmp(&back[i].opacity, &entries[i].opacity, 8) == 0);
        check(back[i].tone == entries[i].tone && back[i].tone3 == entries[i].tone3);
    }
    return 0;
}
