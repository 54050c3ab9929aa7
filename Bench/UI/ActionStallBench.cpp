// The editor thread's longest stall in each user action of the real editor,
// headless (the snapshot tool's harness): the editor opened and closed at each
// UI scale, every dialog opened from its opener, the preset manager on a user
// bank of 5,000 presets of 40 entries (opened, a bank and a preset selected, a
// preset loaded, added, the bank saved to and loaded from a file), the file
// dialog's request and answer, the colour editor's theme and colour choices,
// the analyser's spectrum export and import, the UI scale chosen. An action is the event
// that starts it and the frames after it until its windows are drawn; each
// turn of the loop is one slice of the editor's thread, and the benchmark's
// time is the longest slice (the stall the user sees), with the sum beside it.
// Workers the action starts run untimed between slices (waited for, so that
// the slice that takes their result over is measured). Goal: 50 ms per slice.
// STALL_TRACE=1 in the environment prints every slice.
#include "CEditorHarness.h"

#include "Support/WindowTree.h"

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Platform/CHeadless.h"
#include "Platform/CManualRunLoop.h"
#include "Platform/CScriptedFileChooser.h"
#include "UI/Controls/Analysis/CSpectrumFileActions.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CPresetManagerWork.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CFileDialog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zun;
using zun::snapshot::CEditorHarness;
using zun::snapshot::CEditorOptions;
using zuntest::walk;
using zuntest::windowOf;

namespace
{

constexpr int kPresets = 5000;
constexpr int kEntries = 40;
constexpr int kFolderFiles = 5000;
const char* const kBankItem = "user-presets";

// Rounds of a case: in the quick run (ZUN_BENCH_QUICK, scripts/bench.sh without
// --full) just enough to see that it runs.
int iterationsOr(int quick, int full)
{
    return std::getenv("ZUN_BENCH_QUICK") ? quick : full;
}

// The item's bytes of one bank of kPresets product-like presets, made once.
const CByteBuffer& bankBytes()
{
    static const CByteBuffer bytes = []
    {
        CObjArray<CAudioPresetBank> banks;
        CAudioPresetBank& bank = banks.add();
        bank.name = "Big";
        for (int i = 0; i < kPresets; ++i)
        {
            CAudioPreset& preset = bank.presets.add();
            preset.name = "QZEQ:Preset " + CString(int64_t(i));
            for (int p = 0; p < kEntries; ++p)
            {
                CByteBuffer data(24);
                for (int b = 0; b < 24; ++b)
                    data.data()[b] = uint8_t(i * 31 + p * 7 + b);
                preset.entries["param-" + CString(int64_t(p))] = data;
            }
        }
        CByteBuffer out;
        if (CError* e = CUserBankItem::write(banks, out))
            deleteError(e);
        return out;
    }();
    return bytes;
}

// The longest and the summed slice of the editor's thread over one action.
class CStall
{
public:
    template <typename F>
    void slice(F&& f)
    {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        longest = std::max(longest, s);
        if (std::getenv("STALL_TRACE"))
            std::fprintf(stderr, "slice %.1f ms\n", s * 1e3);
        sum += s;
    }
    double longest = 0.0;
    double sum = 0.0;
};

// The view whose command toggles the popup with this tag.
CView* openerOf(CObject* root, const char* tag)
{
    CView* found = nullptr;
    walk(root,
         [&](CObject* o)
         {
             const CString& event = o->getAttrString("run-event");
             if (found || (event != "popup-toggle" && event != "popup-toggle-check-press"))
                 return;
             CObject* params = o->findObject(o->getAttrString("run-event-params"));
             if (params && params->getAttrString("popup-tag") == tag)
                 found = dynamic_cast<CView*>(o->parent());
         });
    return found;
}

template <typename T>
T* findIn(CObject* root)
{
    T* found = nullptr;
    walk(root,
         [&](CObject* o)
         {
             if (!found)
                 found = dynamic_cast<T*>(o);
         });
    return found;
}

bool workersInHand()
{
    return CUserBankReloader::runningCount() > 0 || CPresetManagerWork::runningCount() > 0;
}

// Readers and writers of the user banks started by an action, waited for
// untimed: until their replies wait in the editor's loop for the next slice to
// take over. A piece counts as in hand until that take-over, so it is the
// loop's queue that says the work is done.
void waitWorkers(CEditorHarness& harness)
{
    const platform::CManualRunLoop& loop = harness.context().manualLoop();
    for (int i = 0; i < 5000 && workersInHand() && loop.pendingTaskCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (CAppData* local = appDataLocal())
        local->flushWrites();
}

// Before and after the timed part: frames until every piece is taken over.
void settleWorkers(CEditorHarness& harness)
{
    waitWorkers(harness);
    for (int i = 0; i < 100 && workersInHand(); ++i)
    {
        harness.tick(1);
        waitWorkers(harness);
    }
}

// Frames after an action until its work is drawn, each a slice; workers run
// between them untimed. Each slice also delivers what the audio side answered
// (a preset or theme applied there comes back as messages), with one audio
// block's processing counted in: a little more than the editor's share.
void frames(CStall& stall, CEditorHarness& harness, int n = 8)
{
    for (int i = 0; i < n; ++i)
    {
        stall.slice(
            [&]
            {
                harness.processBlocks(1);
                harness.tick(1);
            });
        waitWorkers(harness);
    }
}

void report(benchmark::State& state, const CStall& stall)
{
    state.SetIterationTime(stall.longest);
    state.counters["sum_ms"].value += stall.sum * 1e3;
}

void finish(benchmark::State& state)
{
    if (state.iterations() > 0)
        state.counters["sum_ms"].value /= double(state.iterations());
    state.SetLabel("goal: longest slice <= 50 ms");
}

bool openOrSkip(benchmark::State& state, CEditorHarness& harness, double scale = 1.0)
{
    CEditorOptions o;
    o.scale = scale;
    o.inputLevel = 0.0;
    if (const std::string e = harness.open(o); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return false;
    }
    return true;
}

// The user bank put into the editor's store, as another instance leaves it.
bool putBank(benchmark::State& state)
{
    CAppDataLocal* local = appDataLocal();
    if (!local)
    {
        state.SkipWithError("no store");
        return false;
    }
    CByteBuffer bytes(bankBytes());
    if (CError* e = local->writeDataLater(CString(kBankItem), std::move(bytes), nullptr, CUserBankItem::kTag))
    {
        deleteError(e);
        state.SkipWithError("the bank could not be stored");
        return false;
    }
    local->flushWrites();
    return true;
}

bool toggle(CView* opener, const char* tag)
{
    CAttrMap args;
    args["popup-tag"].setText(CString(tag));
    CError* e = opener->runEvent(CString("popup-toggle"), args);
    const bool ok = !e;
    deleteError(e);
    return ok;
}

// The window with this tag opened by its opener and its first frames drawn;
// null, the benchmark skipped with what is missing, when it did not open.
CView* openWindow(benchmark::State& state, CEditorHarness& harness, const char* tag, const char* missing)
{
    CView* opener = openerOf(harness.uiRoot(), tag);
    CView* window = nullptr;
    if (opener && toggle(opener, tag))
    {
        harness.tick(8);
        window = windowOf(harness.uiRoot(), tag);
    }
    if (!window)
        state.SkipWithError(missing);
    return window;
}

// \name The editor

void BM_EditorOpen(benchmark::State& state)
{
    {
        // The product's resources load once per process, before any editor.
        CEditorHarness warm;
        if (!openOrSkip(state, warm))
            return;
    }
    for (auto _ : state)
    {
        CEditorHarness harness;
        CStall stall;
        CEditorOptions o;
        o.scale = double(state.range(0)) / 100.0;
        o.inputLevel = 0.0;
        std::string e;
        stall.slice([&] { e = harness.open(o); });
        if (!e.empty())
        {
            state.SkipWithError(e.c_str());
            break;
        }
        frames(stall, harness, 4);
        report(state, stall);
        state.PauseTiming();
        harness.close();
        state.ResumeTiming();
    }
    finish(state);
}
BENCHMARK(BM_EditorOpen)
    ->ArgName("scale%")
    ->Arg(100)
    ->Arg(150)
    ->Arg(175)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The close's one slice: the whole harness (the instance and the settings
// stores with it), or the editor alone as a host removes it.
void timeClose(benchmark::State& state, bool wholeInstance)
{
    for (auto _ : state)
    {
        CEditorHarness harness;
        if (!openOrSkip(state, harness, double(state.range(0)) / 100.0))
            break;
        CStall stall;
        stall.slice(
            [&]
            {
                if (wholeInstance)
                    harness.close();
                else
                    harness.closeEditor();
            });
        report(state, stall);
    }
    finish(state);
}

void BM_EditorClose(benchmark::State& state)
{
    timeClose(state, true);
}
BENCHMARK(BM_EditorClose)
    ->ArgName("scale%")
    ->Arg(100)
    ->Arg(150)
    ->Arg(175)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// As a host sees them: the instance is there before; the attach is one turn of
// its loop and each paint after it another (the window's Expose comes through
// the loop). Argument 1: the first open on the instance (0) or a reopen (1).
// Removing the editor leaves the instance and the settings stores.
void BM_EditorAttach(benchmark::State& state)
{
    {
        CEditorHarness warm;
        if (!openOrSkip(state, warm))
            return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        CEditorHarness harness;
        CEditorOptions o;
        o.scale = double(state.range(0)) / 100.0;
        o.inputLevel = 0.0;
        o.firstTicks = 0;
        o.attachEditor = state.range(1) != 0;
        std::string e = harness.open(o);
        if (e.empty() && state.range(1))
        {
            CStall untimed;
            frames(untimed, harness, 4);
            harness.closeEditor();
        }
        state.ResumeTiming();
        CStall stall;
        if (e.empty())
            stall.slice([&] { e = harness.attach(); });
        if (!e.empty())
        {
            state.SkipWithError(e.c_str());
            break;
        }
        frames(stall, harness, 4);
        report(state, stall);
        state.PauseTiming();
        harness.close();
        state.ResumeTiming();
    }
    finish(state);
}
BENCHMARK(BM_EditorAttach)
    ->ArgNames({"scale%", "reopen"})
    ->Args({100, 0})
    ->Args({200, 0})
    ->Args({100, 1})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EditorRemove(benchmark::State& state)
{
    timeClose(state, false);
}
BENCHMARK(BM_EditorRemove)
    ->ArgName("scale%")
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// \name Dialogs from their openers

const char* const kWindows[] = {"settings-window",         "about-window",         "routing-window",
                                "analyser-options-window", "colour-editor-window", "preset-manager-window"};

// Argument 0: the window; argument 1: the user bank of 5,000 presets is stored.
void BM_WindowOpen(benchmark::State& state)
{
    const char* tag = kWindows[state.range(0)];
    CEditorHarness harness;
    if (!openOrSkip(state, harness) || (state.range(1) && !putBank(state)))
        return;
    CView* opener = openerOf(harness.uiRoot(), tag);
    if (!opener)
    {
        state.SkipWithError("no opener");
        return;
    }
    for (auto _ : state)
    {
        CStall stall;
        bool ok = false;
        stall.slice([&] { ok = toggle(opener, tag); });
        frames(stall, harness);
        if (!ok || !windowOf(harness.uiRoot(), tag))
        {
            state.SkipWithError("the window did not open");
            break;
        }
        report(state, stall);
        state.PauseTiming();
        (void)toggle(opener, tag);
        harness.tick(8);
        settleWorkers(harness);
        state.ResumeTiming();
    }
    finish(state);
    state.SetLabel(std::string(tag) + (state.range(1) ? " (5,000-preset bank)" : "") + "; goal <= 50 ms");
}
BENCHMARK(BM_WindowOpen)
    ->ArgNames({"window", "bank"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({5, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterationsOr(2, 5));

// \name The preset manager on the big bank

class CManagerBench
{
public:
    explicit CManagerBench(benchmark::State& state)
    {
        if (!openOrSkip(state, harness) || !putBank(state))
            return;
        CView* window = openWindow(state, harness, "preset-manager-window", "no preset manager");
        if (!window)
            return;
        settleWorkers(harness);
        harness.tick(4);
        manager = findIn<CPresetManager>(window);
        if (!manager || !manager->bankList() || !manager->presetList())
        {
            state.SkipWithError("no preset manager");
            manager = nullptr;
            return;
        }
        if (manager->userBanks().count() != 1 || manager->userBanks()[0].presets.count() != kPresets)
        {
            state.SkipWithError("the user bank was not read");
            manager = nullptr;
            return;
        }
        script = std::make_shared<platform::CFileChooserScript>();
        CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
        folder = std::filesystem::temp_directory_path() / ("zun-stall-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    ~CManagerBench()
    {
        CFileDialog::closeEditor(CFileDialogState::instance(), &harness.context());
        CFileDialogState::instance().setChooserFactory({});
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // As a click on a row does.
    void select(CTextView* list, int paragraph)
    {
        list->wrapper()->selectParagraph(paragraph);
        deleteError(list->sendEvent(CString("selected-paragraph-changed"), false));
    }
    void run(const char* event)
    {
        CAttrMap args;
        deleteError(manager->runEvent(CString(event), args));
    }
    void answer(const std::filesystem::path& path)
    {
        script->answers.push_back(
            platform::CFileChooserAnswer{platform::CFileChooserAnswer::Kind::kPaths, {path.string()}, {}});
    }

    CEditorHarness harness;
    CPresetManager* manager = nullptr;
    std::shared_ptr<platform::CFileChooserScript> script;
    std::filesystem::path folder;
};

enum EManagerAction
{
    kSelectBank,
    kSelectPreset,
    kLoadPreset,
    kAddPreset,
    kSaveBankFile,
    kLoadBankFile,
    kManagerActions
};
const char* const kManagerActionNames[] = {"select the bank", "select a preset",    "load a preset",
                                           "add a preset",    "save the bank file", "load a bank file"};

void BM_PresetManager(benchmark::State& state)
{
    const auto action = EManagerAction(state.range(0));
    CManagerBench bench(state);
    if (!bench.manager)
        return;
    const int userBank = CPresetManager::kFirstUserBank;
    const std::filesystem::path bankFile = bench.folder / "big.cbf";
    if (action != kSelectBank)
    {
        bench.select(bench.manager->bankList(), userBank);
        bench.harness.tick(4);
        if (bench.manager->presetList()->wrapper()->paragraphCountNoUpdate() != kPresets)
        {
            state.SkipWithError("the user bank's presets are not listed");
            return;
        }
        bench.select(bench.manager->presetList(), 10);
        bench.harness.tick(4);
    }
    if (action == kLoadBankFile)
    {
        bench.answer(bankFile);
        bench.run("bank-save");
        bench.harness.tick(8);
        settleWorkers(bench.harness);
        if (!std::filesystem::exists(bankFile))
        {
            state.SkipWithError("the bank file was not written");
            return;
        }
    }
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        CStall stall;
        switch (action)
        {
        case kSelectBank:
            stall.slice([&] { bench.select(bench.manager->bankList(), n % 2 ? userBank : 0); });
            break;
        case kSelectPreset: stall.slice([&] { bench.select(bench.manager->presetList(), 100 + n); }); break;
        case kLoadPreset: stall.slice([&] { bench.run("preset-activate"); }); break;
        case kAddPreset: stall.slice([&] { bench.run("preset-add"); }); break;
        case kSaveBankFile:
            bench.answer(bankFile);
            stall.slice([&] { bench.run("bank-save"); });
            break;
        case kLoadBankFile:
            bench.answer(bankFile);
            stall.slice([&] { bench.run("bank-load"); });
            break;
        case kManagerActions: break;
        }
        frames(stall, bench.harness);
        report(state, stall);
        if (action == kAddPreset)
        {
            // The added preset's rename box closes, as the user's next click does.
            state.PauseTiming();
            bench.manager->presetList()->closeEditBox();
            bench.harness.tick(4);
            state.ResumeTiming();
        }
        if (action == kLoadBankFile)
        {
            // The loaded bank goes again, so that every load meets the same banks.
            state.PauseTiming();
            if (bench.manager->userBanks().count() != 2)
            {
                state.SkipWithError("the bank file was not read");
                break;
            }
            bench.select(bench.manager->bankList(), userBank);
            bench.run("bank-delete");
            bench.harness.tick(4);
            settleWorkers(bench.harness);
            state.ResumeTiming();
        }
    }
    // The actions did what they say.
    const auto& banks = bench.manager->userBanks();
    if ((action == kAddPreset && (banks.count() != 1 || banks[0].presets.count() != kPresets + n)) ||
        (action == kLoadBankFile && banks.count() != 1) ||
        (action == kSaveBankFile && !std::filesystem::exists(bankFile)))
        state.SkipWithError("the action did not land");
    finish(state);
    state.SetLabel(std::string(kManagerActionNames[action]) + " (5,000-preset bank); goal <= 50 ms");
}
BENCHMARK(BM_PresetManager)
    ->ArgName("action")
    ->DenseRange(0, kManagerActions - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterationsOr(2, 5));

// \name File dialogs

// A preset file asked for in a folder of 5,000 files: the request and the
// answer's turn (the chooser itself is the desktop's process, scripted here).
void BM_FileDialogOnBigFolder(benchmark::State& state)
{
    CManagerBench bench(state);
    if (!bench.manager)
        return;
    const std::filesystem::path many = bench.folder / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < kFolderFiles; ++i)
        std::ofstream(many / ("preset-" + std::to_string(i) + ".cpf")) << "x";
    if (CAppDataLocal* local = appDataLocal())
        deleteError(local->writeString(CString("defpath-preset"), CString(many.string().c_str()), nullptr));
    for (auto _ : state)
    {
        CStall stall;
        // Cancelled: the answer's turn without a file read.
        stall.slice([&] { bench.run("preset-load"); });
        frames(stall, bench.harness);
        report(state, stall);
    }
    finish(state);
}
BENCHMARK(BM_FileDialogOnBigFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterationsOr(2, 5));

// \name The colour editor

// Argument: 0 a theme applied from the theme list, 1 another colour chosen in
// the colour list.
void BM_ColourEditor(benchmark::State& state)
{
    CEditorHarness harness;
    if (!openOrSkip(state, harness))
        return;
    CView* window = openWindow(state, harness, "colour-editor-window", "no colour editor");
    if (!window)
        return;
    CObject* themes = window->findObject(CString(".frame.theme.list-source"));
    auto* colours = dynamic_cast<CTextView*>(window->findObject(CString(".frame.picker.list")));
    if (!themes || !colours || !colours->wrapper())
    {
        state.SkipWithError("no theme or colour list");
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        CStall stall;
        if (state.range(0) == 0)
            stall.slice(
                [&]
                {
                    CAttrMap args;
                    args["index"].setInt(0);
                    deleteError(themes->runEvent(CString("activate-preset"), args));
                });
        else
            stall.slice(
                [&]
                {
                    colours->wrapper()->selectParagraph(1 + n % 8);
                    deleteError(colours->sendEvent(CString("selected-paragraph-changed"), false));
                });
        frames(stall, harness);
        report(state, stall);
    }
    finish(state);
    state.SetLabel(state.range(0) == 0 ? "theme applied; goal <= 50 ms" : "colour chosen; goal <= 50 ms");
}
BENCHMARK(BM_ColourEditor)
    ->ArgName("action")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterationsOr(2, 10));

// \name The analyser's spectrum files

// Argument: 0 the main display's spectrum exported to a file, 1 that file
// imported as the first stored spectrum; each through the file dialog's answer.
void BM_SpectrumFile(benchmark::State& state)
{
    CEditorHarness harness;
    CEditorOptions o;
    o.inputLevel = 0.25;
    if (const std::string e = harness.open(o); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    CView* window = openWindow(state, harness, "analyser-options-window", "no analyser options");
    if (!window)
        return;
    auto* actions = findIn<CSpectrumFileActions>(window);
    if (!actions)
    {
        state.SkipWithError("no spectrum file actions");
        return;
    }
    for (int i = 0; i < 60 && !actions->hasSpectrum(); ++i)
    {
        harness.processBlocks(12);
        harness.tick(1);
    }
    if (!actions->hasSpectrum())
    {
        state.SkipWithError("no spectrum to export");
        return;
    }
    auto script = std::make_shared<platform::CFileChooserScript>();
    CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zun-stall-spectrum-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "bench.aspc";
    const auto answer = [&]
    {
        script->answers.push_back(
            platform::CFileChooserAnswer{platform::CFileChooserAnswer::Kind::kPaths, {file.string()}, {}});
    };
    const bool import = state.range(0) != 0;
    if (import)
    {
        answer();
        deleteError(actions->runEvent(CString("spectrum-export")));
        harness.tick(8);
    }
    if (import && !std::filesystem::exists(file))
        state.SkipWithError("no spectrum file to import");
    else
        for (auto _ : state)
        {
            answer();
            CStall stall;
            stall.slice(
                [&]
                { deleteError(actions->runEvent(CString(import ? "spectrum-import" : "spectrum-export"))); });
            frames(stall, harness);
            report(state, stall);
        }
    finish(state);
    state.SetLabel(import ? "spectrum imported; goal <= 50 ms" : "spectrum exported; goal <= 50 ms");
    CFileDialog::closeEditor(CFileDialogState::instance(), &harness.context());
    CFileDialogState::instance().setChooserFactory({});
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_SpectrumFile)
    ->ArgName("import")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(iterationsOr(2, 5));

// \name The UI scale

void BM_ScaleChoice(benchmark::State& state)
{
    CEditorHarness harness;
    if (!openOrSkip(state, harness))
        return;
    CObject* selector = harness.uiRoot()->findObject(CString("ui.main-window.header.tools-room.scale"));
    if (!selector)
    {
        state.SkipWithError("no scale selector");
        return;
    }
    int n = 0;
    for (auto _ : state)
    {
        CStall stall;
        stall.slice(
            [&]
            {
                CAttrMap args;
                args["text"].setText(CString(++n % 2 ? "150%" : "100%"));
                deleteError(selector->runEvent(CString("select-scale"), args));
            });
        frames(stall, harness);
        report(state, stall);
    }
    finish(state);
}
BENCHMARK(BM_ScaleChoice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterationsOr(2, 10));

// \name For scale: a 5,000-preset bank copied, and made into a bank file's bytes

const CAudioPresetBank& bigBank()
{
    static CObjArray<CAudioPresetBank> banks;
    static CAudioPresetBank none;
    if (banks.count() == 0)
    {
        const CByteBuffer& bytes = bankBytes();
        if (CError* e = CUserBankItem::read(bytes.data(), bytes.size(), banks))
            deleteError(e);
    }
    return banks.count() == 1 ? banks[0] : none;
}

void BM_BankCopy(benchmark::State& state)
{
    const CAudioPresetBank& bank = bigBank();
    for (auto _ : state)
    {
        CAudioPresetBank copy;
        copy.assign(bank);
        benchmark::DoNotOptimize(copy.presets.count());
    }
}
BENCHMARK(BM_BankCopy)->Unit(benchmark::kMillisecond)->Iterations(iterationsOr(2, 5));

void BM_BankSerialise(benchmark::State& state)
{
    const CAudioPresetBank& bank = bigBank();
    for (auto _ : state)
    {
        CWriteSeqBuffer buffer;
        if (CError* e = bank.save(buffer))
            deleteError(e);
        CByteBuffer data;
        buffer.getData(data);
        benchmark::DoNotOptimize(data.size());
    }
}
BENCHMARK(BM_BankSerialise)->Unit(benchmark::kMillisecond)->Iterations(iterationsOr(2, 5));

} // namespace

BENCHMARK_MAIN();
