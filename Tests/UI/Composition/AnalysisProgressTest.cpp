// An audio file's spectrum analysed by the editor's main spectrum into the
// product's static-data parameter, with the product's own progress window: the
// window shows how far the analysis came, and its Cancel button, pressed while
// the analysis runs, ends it with nothing stored.
#include "DialogsFixture.h"

#include "Core/Objects/CObject.h"
#include "Other/Wave/CWaveFile.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Controls/Panels/CProgressBar.h"
#include "UI/Params/CUIParam.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using dialogtest::Editor;
using dialogtest::walk;
using zuntest::chainText;

namespace fs = std::filesystem;

// A real analysis is driven end to end: a generated tone is written to a wave file, read back,
// analysed and stored through a parameter bridge. The fixture prepares the editor, the spectrum,
// the bridged parameter and the file anew for each test, and the helpers observe the window and
// the stored bytes. The desktop has a manual clock and loop, so posted work waits until something
// pumps the loop. Hence each test opens the window, lets it settle, and only then starts the
// analysis.
constexpr double kRate = 48000.0;

// The narrow text is a temporary, so it is copied into the returned string before it dies.
std::string str(const CString& s)
{
    return s.toNarrow().c_str();
}

// Adds a child from a tag with attributes and runs its three init passes.
std::string build(CObject* parent, CObject*& out, const char* tag, const char* name,
                  std::vector<std::pair<const char*, const char*>> attrs)
{
    // Each later step runs only while e is null, so the first failure stops the chain and is the
    // one returned. Attributes are set before the init passes. An empty result means success.
    CError* e = parent->addChild(out, CString(tag), CString(name), false);
    for (const auto& [n, v] : attrs)
        if (!e)
            e = out->setAttr(CString(n), CString(v), false);
    if (!e)
        e = out->init();
    if (!e)
        e = out->initAttrs();
    if (!e)
        e = out->initChilds();
    return chainText(e);
}

class AnalysisProgressTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(editor.open(), "");
        // The walk visits parents before children, and the null check keeps the first container
        // met.
        walk(editor.root,
             [&](CObject* o)
             {
                 if (!container)
                     container = dynamic_cast<CSpectrumContainer*>(o);
             });
        ASSERT_NE(container, nullptr);
        spectrum = container->mainSlot().primary;
        ASSERT_NE(spectrum, nullptr);
        // The analysis stores into the product's static-data items.
        CObject* bridge = nullptr;
        // The bridge is built before the parameter, whose "bridge" attribute names it by path.
        ASSERT_EQ(
            build(editor.find("ui"), bridge, "ui:param-bridge", "analysis-static-bridge",
                  {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.ui.static-data"}}),
            "");
        CObject* made = nullptr;
        ASSERT_EQ(build(container, made, "ui:ui-param", "ui-param-static-data",
                        {{"bridge", "ui.analysis-static-bridge"}, {"group-selector", "0"}}),
                  "");
        // Polls the connector so that the bridged parameter can connect before it is checked for
        // being active.
        editor.deliver();
        staticData = dynamic_cast<CUIParam*>(made);
        ASSERT_NE(staticData, nullptr);
        ASSERT_TRUE(staticData->isActive());

        // The process id keeps test processes running side by side out of each other's folder.
        // Clearing it first drops what an earlier process with the same id left behind.
        folder = fs::temp_directory_path() / ("analysis-progress-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "tone.wav").string();
        // Two seconds of a 1 kHz sine: about forty progress steps at N = 4096.
        std::vector<double> tone(size_t(2 * kRate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / kRate);
        CWaveFile wave;
        wave.channelCount = 1;
        wave.sampleRate = kRate;
        wave.isFloat = true;
        wave.physicalBits = 64;
        wave.realBits = 64;
        // One channel of 64-bit samples takes 1 * 64 / 8 = 8 bytes a frame.
        wave.blockAlign = 8;
        ASSERT_EQ(chainText(wave.createFile(CString(path.c_str()))), "");
        const double* channels[] = {tone.data()};
        ASSERT_EQ(chainText(wave.writeSamples(channels, int32_t(tone.size()))), "");
        ASSERT_EQ(chainText(wave.finalizeFile()), "");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Uses EXPECT because ASSERT needs a function returning void; callers must check for null
    // themselves.
    CProgressBar* openBar()
    {
        CProgressBar* bar = nullptr;
        EXPECT_EQ(chainText(CProgressBar::create(container, bar, CString("Analysing"), false, false)), "");
        if (!bar)
            return nullptr;
        // Twenty ticks of 0.02 s advance the clock by 0.4 s and pump the loop each time, so
        // anything already posted runs here.
        editor.run();
        EXPECT_NE(bar->findObject(CString(".current-bar.fill")), nullptr);
        return bar;
    }
    // Layout is updated first so that the width reflects the latest progress. The conversion reads
    // the leading number and ignores any text after it.
    double barPercent(CProgressBar* bar)
    {
        EXPECT_EQ(chainText(bar->updateLayout()), "");
        return std::stod(str(bar->findObject(CString(".current-bar.fill"))->getAttrString("width")));
    }
    void closeBar(CProgressBar* bar)
    {
        ASSERT_EQ(chainText(bar->close()), "");
        editor.run();
        EXPECT_EQ(container->findObject(CString(".progress-bar")), nullptr);
    }
    // Delivers pending values first, then copies the bytes, so a result kept by a test can be
    // compared with a later one. A missing value gives an empty vector.
    std::vector<uint8_t> item(int index)
    {
        editor.deliver();
        const CByteBuffer* b = staticData->getValueData(index, 0);
        return b ? std::vector<uint8_t>(b->data(), b->data() + b->size()) : std::vector<uint8_t>{};
    }

    // Declared first, so destroyed last; the raw pointers below point into its object tree and are
    // not released here.
    Editor editor;
    CSpectrumContainer* container = nullptr;
    CSpectrum* spectrum = nullptr;
    CUIParam* staticData = nullptr;
    fs::path folder;
    std::string path;
};

TEST_F(AnalysisProgressTest, WindowShowsTheProgressAndTheSpectrumIsStored)
{
    CProgressBar* bar = openBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(barPercent(bar), 0.0);
    CWaveFile reader;
    ASSERT_EQ(chainText(reader.openFile(CString(path.c_str()))), "");
    ASSERT_EQ(chainText(spectrum->analyzeAudioFile(reader, bar, 0, 4096, 0, staticData, 2, nullptr, 0.5)),
              "");
    EXPECT_FALSE(bar->isCancelled());
    // The last step reported is the whole file.
    EXPECT_NEAR(barPercent(bar), 100.0, 1.0);
    const std::vector<uint8_t> bytes = item(2);
    ASSERT_FALSE(bytes.empty());
    CByteBuffer buffer(int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    CSpectrumData record;
    ASSERT_EQ(chainText(record.loadFromBuffer(buffer)), "");
    CAudioVizDataSpectrum frame;
    CString group, names;
    record.getSpectrum(frame, group, names);
    EXPECT_EQ(str(group), "Mono");
    EXPECT_EQ(frame.fftLength, 4096u);
    // The tone's bin stands far above the rest.
    int peak = 1;
    for (int k = 1; k < frame.bins.count(); ++k)
        if (frame.bins[k] > frame.bins[peak])
            peak = k;
    // A bin is 48000 / 4096, about 11.72 Hz wide, so 1000 Hz falls at 85.33. Bin 85 gives 996.1 Hz
    // and passes, as does 86 at 1007.8 Hz; bin 84 at 984.4 Hz would fail.
    EXPECT_NEAR(peak * kRate / 4096.0, 1000.0, kRate / 4096.0);
    closeBar(bar);
}

TEST_F(AnalysisProgressTest, CancelPressedWhileRunningStoresNothing)
{
    // Taken before the run, so the test holds whether or not the item already had content.
    const std::vector<uint8_t> before = item(2);
    // Must come before the press is posted, since opening pumps the loop and would run the press
    // too early.
    CProgressBar* bar = openBar();
    ASSERT_NE(bar, nullptr);
    auto* cancel = dynamic_cast<CView*>(bar->findObject(CString(".buttons.cancel")));
    ASSERT_NE(cancel, nullptr);
    // The press waits in the loop: the bar's first pump, inside the analysis, runs it.
    bool pressed = false;
    ASSERT_TRUE(editor.context->manualLoop().post(
        [&]
        {
            // The area is relative to the window, so the window's screen origin is added. With an
            // origin of 100, x of 20 and width of 60, the pointer goes to 150.
            const CAreaRect& a = cancel->viewArea()->totalArea();
            const platform::CPoint o = Editor::viewOf(dialogtest::rendererOf(bar))->screenOrigin();
            editor.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
            editor.context->injector().click(0);
            pressed = true;
        }));
    CWaveFile reader;
    ASSERT_EQ(chainText(reader.openFile(CString(path.c_str()))), "");
    // A cancelled analysis is no error: the chain is empty here too, and only the bar tells the
    // outcomes apart.
    ASSERT_EQ(chainText(spectrum->analyzeAudioFile(reader, bar, 0, 4096, 0, staticData, 2, nullptr, 0.5)),
              "");
    // Tells a press that never ran from one that ran without cancelling.
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(bar->isCancelled());
    // The window showed the first step (the first block read), and the analysis
    // ended at the next.
    const double shown = barPercent(bar);
    // With about forty steps, one step is roughly 2.5 percent, well under the limit of 50.
    EXPECT_GT(shown, 0.0);
    EXPECT_LT(shown, 50.0);
    EXPECT_EQ(item(2), before);
    closeBar(bar);
}

} // namespace
