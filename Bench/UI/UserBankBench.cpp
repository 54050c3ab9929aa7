// One edit in a user bank of 5,000 presets: the manager hands the whole user-bank
// item to the store, whose writer thread compresses it and renames a temporary
// file over the item, and every manager then reads the whole item back. Measures
// the editor thread's share of the store and of the reload, and the writer's
// work for scale; each preset holds 40 parameters of 24 bytes, about a product
// preset's size.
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

// A settings root of its own for one benchmark, removed afterwards.
class CBenchFolder
{
public:
    CBenchFolder()
    {
        m_ok = mkdtemp(m_folder) != nullptr;
        if (m_ok)
            setenv("XDG_CONFIG_HOME", m_folder, 1);
    }
    ~CBenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    bool ok() const { return m_ok; }

private:
    char m_folder[32] = "/tmp/zun-bench-banks-XXXXXX";
    bool m_ok = false;
};

// What the editor's thread pays for one edit: the banks made into the item's
// bytes and handed to the store; the store's writer thread compresses and writes
// meanwhile.
void BM_UserBankEditStoreMainThread(benchmark::State& state)
{
    CBenchFolder folder;
    if (!folder.ok())
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CObjArray<CAudioPresetBank> banks;
    fillBank(banks.add());
    const CString item("bench-user-banks");
    int edit = 0;
    for (auto _ : state)
    {
        ++edit;
        banks[0].presets[edit % kPresets].name = "QZEQ:Renamed " + CString(int64_t(edit));
        if (CError* e = CUserBankItem::store(store, item, banks, nullptr))
        {
            deleteError(e);
            state.SkipWithError("store failed");
            break;
        }
    }
    store.flushWrites();
}
BENCHMARK(BM_UserBankEditStoreMainThread)->Unit(benchmark::kMillisecond)->Iterations(8);

// What each editor's thread pays when told of the edit: the item read back
// whole into its banks (from the store's cache, as the listeners read it).
void BM_UserBankReloadMainThread(benchmark::State& state)
{
    CBenchFolder folder;
    if (!folder.ok())
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CObjArray<CAudioPresetBank> banks;
    fillBank(banks.add());
    const CString item("bench-user-banks");
    CError* e = CUserBankItem::store(store, item, banks, nullptr);
    CObjArray<CAudioPresetBank> reloaded;
    for (auto _ : state)
    {
        bool found = false;
        if (!e)
            e = CUserBankItem::load(store, item, false, reloaded, found);
        if (e || !found)
        {
            deleteError(e);
            state.SkipWithError("reload failed");
            break;
        }
        benchmark::DoNotOptimize(reloaded.count());
    }
    store.flushWrites();
}
BENCHMARK(BM_UserBankReloadMainThread)->Unit(benchmark::kMillisecond)->Iterations(8);

// What each other editor's thread pays when told of the edit, as the preset
// manager reloads: the item's bytes copied from the store's cache and handed to a
// worker, which reads the banks (not timed), then the banks read taken over.
void BM_UserBankBackgroundReloadMainThread(benchmark::State& state)
{
    CBenchFolder folder;
    if (!folder.ok())
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CObjArray<CAudioPresetBank> banks;
    fillBank(banks.add());
    const CString item("bench-user-banks");
    CError* e = CUserBankItem::store(store, item, banks, nullptr);
    CObjArray<CAudioPresetBank> reloaded;
    CUserBankReloader reloader;
    for (auto _ : state)
    {
        bool applied = false;
        if (!e)
            e = reloader.request(store, item, nullptr, CString());
        state.PauseTiming();
        reloader.waitRead();
        state.ResumeTiming();
        if (!e)
            e = reloader.finish(reloaded, applied);
        if (e || !applied)
        {
            deleteError(e);
            state.SkipWithError("reload failed");
            break;
        }
        benchmark::DoNotOptimize(reloaded.count());
    }
    store.flushWrites();
}
BENCHMARK(BM_UserBankBackgroundReloadMainThread)->Unit(benchmark::kMillisecond)->Iterations(8);

// The writer thread's share, for scale: the item compressed and written to disk
// (temporary file, flush, rename) and read back from the file by a fresh store.
void BM_UserBankWriteAndReadFile(benchmark::State& state)
{
    CBenchFolder folder;
    if (!folder.ok())
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    CObjArray<CAudioPresetBank> banks;
    fillBank(banks.add());
    const CString item("bench-user-banks");
    int edit = 0;
    for (auto _ : state)
    {
        ++edit;
        banks[0].presets[edit % kPresets].name = "QZEQ:Renamed " + CString(int64_t(edit));
        CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
        CError* e = CUserBankItem::store(store, item, banks, nullptr);
        store.flushWrites();
        CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
        CObjArray<CAudioPresetBank> reloaded;
        bool found = false;
        if (!e)
            e = CUserBankItem::load(fresh, item, false, reloaded, found);
        if (e || !found)
        {
            deleteError(e);
            state.SkipWithError("write or read failed");
            break;
        }
        benchmark::DoNotOptimize(reloaded.count());
    }
}
BENCHMARK(BM_UserBankWriteAndReadFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
