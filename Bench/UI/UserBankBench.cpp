// One edit in a user bank of 5,000 presets: the manager hands its banks to the
// store, whose writer thread serialises and compresses them and renames a
// temporary file over the item, and every other manager then reads the whole
// item back. Measures the editor thread's share of the store and of the reload,
// and the writer's work for scale; each preset holds 40 parameters of 24 bytes,
// about a product preset's size.
#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "UI/Presets/CUserBankItem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

using namespace zun;

namespace
{

constexpr int kPresets = 5000;
constexpr int kParams = 40;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void fillBank(CUserBank& bank)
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

// One benchmark's settings root, store and bank of kPresets presets; with
// stored, the item is in the store (and on disk) before the loop.
class CBankBench
{
public:
    CBankBench(benchmark::State& state, bool stored)
    {
        if (!m_folder.ok())
        {
            state.SkipWithError("mkdtemp failed");
            return;
        }
        m_store.emplace("Brelmont", "Audio Plug-Ins", "Quorvel");
        fillBank(banks.edit().add());
        if (stored)
        {
            if (CError* e = CUserBankItem::store(*m_store, item, banks, nullptr))
            {
                deleteError(e);
                state.SkipWithError("store failed");
                return;
            }
            m_store->flushWrites();
        }
        m_ok = true;
    }
    ~CBankBench()
    {
        if (m_store)
            m_store->flushWrites();
    }
    bool ok() const { return m_ok; }
    CAppData& store() { return *m_store; }
    // One preset renamed, as the manager's rename does.
    void edit(int n)
    {
        banks.edit()[0].presets.edit(n % kPresets).name = "QZEQ:Renamed " + CString(int64_t(n));
    }

    CUserBanks banks;
    const CString item{"bench-user-banks"};

private:
    CBenchFolder m_folder;
    std::optional<CAppDataLocal> m_store;
    bool m_ok = false;
};

// What the editor's thread pays for one edit and its store. Argument 0: the
// previous store is written first (the writer waited for untimed). Argument 1:
// edits back to back, each finding the writer still busy with the previous
// store, the worst case of the editor's thread. Besides the mean, the counters
// give the editor thread's own CPU time and wall time per edit and the longest
// wall time of one edit: the stall a user would see.
void BM_UserBankEditStore(benchmark::State& state)
{
    const bool backToBack = state.range(0) != 0;
    CBankBench bench(state, true);
    int edit = 0;
    double cpuTotal = 0, wallTotal = 0, wallWorst = 0;
    for (auto _ : state)
    {
        if (!bench.ok())
            break;
        const double cpu0 = threadCpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        bench.edit(++edit);
        if (CError* e = CUserBankItem::store(bench.store(), bench.item, bench.banks, nullptr))
        {
            deleteError(e);
            state.SkipWithError("store failed");
            break;
        }
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        cpuTotal += threadCpuMs() - cpu0;
        wallTotal += wall;
        wallWorst = std::max(wallWorst, wall);
        if (backToBack)
            continue;
        state.PauseTiming();
        bench.store().flushWrites();
        state.ResumeTiming();
    }
    if (edit > 0)
    {
        state.counters["cpu-ms/edit"] = cpuTotal / edit;
        state.counters["wall-ms/edit"] = wallTotal / edit;
        state.counters["worst-wall-ms"] = wallWorst;
    }
}
BENCHMARK(BM_UserBankEditStore)
    ->ArgName("back-to-back")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(24);

// For scale, the serialisation the writer thread now does: the banks made into
// the item's bytes.
void BM_UserBankSerialise(benchmark::State& state)
{
    CBankBench bench(state, false);
    for (auto _ : state)
    {
        if (!bench.ok())
            break;
        CByteBuffer bytes;
        if (CError* e = CUserBankItem::write(bench.banks.banks(), bytes))
        {
            deleteError(e);
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_UserBankSerialise)->Unit(benchmark::kMillisecond)->Iterations(8);

// What each editor's thread pays when told of the edit: the item read back
// whole into its banks (from the store's cache, as the listeners read it).
void BM_UserBankReloadMainThread(benchmark::State& state)
{
    CBankBench bench(state, true);
    CObjArray<CAudioPresetBank> reloaded;
    for (auto _ : state)
    {
        if (!bench.ok())
            break;
        bool found = false;
        CError* e = CUserBankItem::load(bench.store(), bench.item, false, reloaded, found);
        if (e || !found)
        {
            deleteError(e);
            state.SkipWithError("reload failed");
            break;
        }
        benchmark::DoNotOptimize(reloaded.count());
    }
}
BENCHMARK(BM_UserBankReloadMainThread)->Unit(benchmark::kMillisecond)->Iterations(8);

// What each other editor's thread pays when told of the edit, as the preset
// manager reloads: the item's bytes copied from the store's cache and handed to a
// worker, which reads the banks (not timed), then the banks read taken over.
void BM_UserBankBackgroundReloadMainThread(benchmark::State& state)
{
    CBankBench bench(state, true);
    CObjArray<CAudioPresetBank> reloaded;
    CUserBankReloader reloader;
    for (auto _ : state)
    {
        if (!bench.ok())
            break;
        bool applied = false;
        CError* e = reloader.request(bench.store(), bench.item, nullptr, CString());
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
}
BENCHMARK(BM_UserBankBackgroundReloadMainThread)->Unit(benchmark::kMillisecond)->Iterations(8);

// The writer thread's share, for scale: the item serialised, compressed and
// written to disk (temporary file, flush, rename) and read back from the file by
// a fresh store.
void BM_UserBankWriteAndReadFile(benchmark::State& state)
{
    CBankBench bench(state, false);
    int edit = 0;
    for (auto _ : state)
    {
        if (!bench.ok())
            break;
        bench.edit(++edit);
        CError* e = nullptr;
        {
            CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
            e = CUserBankItem::store(store, bench.item, bench.banks, nullptr);
            store.flushWrites();
        }
        CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
        CObjArray<CAudioPresetBank> reloaded;
        bool found = false;
        if (!e)
            e = CUserBankItem::load(fresh, bench.item, false, reloaded, found);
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
