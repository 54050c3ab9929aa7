// One edit in a user bank of 5,000 presets: the manager rewrites the whole
// user-bank item (zlib block, temporary file renamed over the item) and every
// manager then reads the whole item back. Measures that store and reload; each
// preset holds 40 parameters of 24 bytes, about a product preset's size.
#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "UI/Presets/CUserBankItem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace zun;

namespace
{

constexpr int kPresets = 5000;
constexpr int kParams = 40;

void fillBank(CAudioPresetBank& bank)
{
    bank.name = "Big";
    for (int i = 0; i < kPresets; ++i)
    {
        CAudioPreset& preset = bank.presets.add();
        preset.name = "QZEQ:Preset " + CString(int64_t(i));
        for (int p = 0; p < kParams; ++p)
        {
            CByteBuffer data(24);
            for (int b = 0; b < 24; ++b)
                data.data()[b] = uint8_t(i * 31 + p * 7 + b);
            preset.entries["param-" + CString(int64_t(p))] = data;
        }
    }
}

void BM_UserBankEditStoreAndReload(benchmark::State& state)
{
    char folder[] = "/tmp/zun-bench-banks-XXXXXX";
    if (!mkdtemp(folder))
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    {
        CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
        CObjArray<CAudioPresetBank> banks;
        fillBank(banks.add());
        CObjArray<CAudioPresetBank> reloaded;
        const CString item("bench-user-banks");
        int edit = 0;
        for (auto _ : state)
        {
            // The edit: one rename.
            ++edit;
            banks[0].presets[edit % kPresets].name = "QZEQ:Renamed " + CString(int64_t(edit));
            CError* e = CUserBankItem::store(store, item, banks, nullptr);
            bool found = false;
            if (!e)
                e = CUserBankItem::load(store, item, false, reloaded, found);
            if (e || !found)
            {
                deleteError(e);
                state.SkipWithError("store or reload failed");
                break;
            }
            benchmark::DoNotOptimize(reloaded.count());
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_UserBankEditStoreAndReload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
