// Arbitrary bytes as the user-bank item. An item that reads must write back and
// read to the same bytes; one that fails must leave the banks held as they were.
#include "FuzzSupport.h"
#include "UI/Presets/CUserBankItem.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"

#include <cstdint>
#include <cstring>
#include <vector>

using zunfuzz::check;

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes written(const CObjArray<CAudioPresetBank>& banks)
{
    CByteBuffer out;
    CError* e = CUserBankItem::write(banks, out);
    check(e == nullptr);
    return Bytes(out.data(), out.data() + out.size());
}

void addPreset(CAudioPresetBank& bank, const char* name, std::initializer_list<const char*> params)
{
    CAudioPreset& preset = bank.presets.add();
    preset.name = name;
    uint8_t value = 1;
    for (const char* p : params)
    {
        CByteBuffer data(4);
        std::memset(data.data(), value++, 4);
        preset.entries[CString(p)] = data;
    }
}

} // namespace

// Items as the preset manager writes them: none, an empty bank, two banks.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    CObjArray<CAudioPresetBank> banks;
    Bytes b = written(banks);
    add(b.data(), b.size());
    banks.add().name = "User Bank";
    b = written(banks);
    add(b.data(), b.size());
    addPreset(banks[0], "qv:Warm", {"plugin.gain", "plugin.q"});
    addPreset(banks[0], "qv:Air", {"plugin.gain"});
    CAudioPresetBank& second = banks.add();
    second.name = "Mastering";
    addPreset(second, "qv:Wide", {"ms-pairs", "sidechain", "sidechain-mute"});
    b = written(banks);
    add(b.data(), b.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    CObjArray<CAudioPresetBank> banks;
    banks.add().name = "held";
    addPreset(banks[0], "qv:Keep", {"a"});
    const Bytes before = written(banks);
    if (CError* e = CUserBankItem::read(data, int32_t(size), banks))
    {
        deleteError(e);
        check(written(banks) == before);
        return 0;
    }
    // Names are decoded as UTF-8 and cut at a 0 character, so the first write may
    // normalise; from then on the item must be a fixed point.
    const Bytes once = written(banks);
    CObjArray<CAudioPresetBank> again;
    check(CUserBankItem::read(once.data(), int32_t(once.size()), again) == nullptr);
    const Bytes twice = written(again);
    CObjArray<CAudioPresetBank> third;
    check(CUserBankItem::read(twice.data(), int32_t(twice.size()), third) == nullptr);
    check(written(third) == twice);
    return 0;
}
