// The analyser and meter options and the colour editor, from the product's own
// document on a real product instance: each opens from its opener in the main
// window, carries what every window needs, lays out cleanly, binds each control
// to its parameter or colour, and a click or drag through the injector reaches
// the audio side's analyser or the colour the views are drawn with.
#include "DialogsFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CScriptedFileChooser.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Other/Graphics/CColor.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/CSpectrumFileActions.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/ColourPicker/CColorPicker.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Values/CSimpleSlider.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using namespace zun;
using namespace dialogtest;

std::vector<double> baseValues(zuntest::ProductInstance& w, const std::string& relative)
{
    CAudioParam* p = w.param(relative);
    if (!p)
        return {};
    const int n = p->values.elementCount(0);
    const double* v = p->values.groupValues(0);
    return std::vector<double>(v, v + n);
}

double baseValue(zuntest::ProductInstance& w, const std::string& relative)
{
    const std::vector<double> v = baseValues(w, relative);
    return v.empty() ? std::nan("") : v[0];
}

platform::CPoint originOf(CView* v)
{
    CWindowRenderer* r = rendererOf(v->getRootView());
    return r ? Editor::viewOf(r)->screenOrigin() : platform::CPoint{};
}

// A press at (x, y) of v's window, a drag by (dx, dy) and the release.
void dragIn(Editor& e, CView* v, double x, double y, double dx, double dy)
{
    const platform::CPoint o = originOf(v);
    e.context->injector().move(o.x + x, o.y + y);
    e.context->injector().press(0);
    e.context->injector().drag(o.x + x + dx / 2, o.y + y + dy / 2);
    e.context->injector().drag(o.x + x + dx, o.y + y + dy);
    e.context->injector().release(0);
    e.run(10);
}

void dragCentre(Editor& e, CView* v, double dx, double dy)
{
    const CAreaRect& a = v->viewArea()->totalArea();
    dragIn(e, v, a.x + a.width / 2, a.y + a.height / 2, dx, dy);
}

// A click on a list's paragraph; top is the list's inner top border.
void clickParagraph(Editor& e, CTextView* list, int32_t index, double top)
{
    const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(index);
    const CAreaRect& a = list->viewArea()->totalArea();
    const platform::CPoint o = originOf(list);
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + top + p.startY + p.height / 2);
    e.context->injector().click(0);
    e.run(4);
}

// The paragraph whose shown text ends with tail, or -1.
int32_t paragraphEndingWith(CTextView* list, const std::string& tail)
{
    for (int32_t i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
    {
        const std::string text = str(list->wrapper()->paragraph(i).text);
        if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
            return i;
    }
    return -1;
}

// The colour list's row of a palette colour ("title;name" items), or -1.
int32_t colourRow(Editor& e, const std::string& name)
{
    auto* list = dynamic_cast<CValueList*>(e.find("ui.colour-list"));
    if (!list)
        return -1;
    const std::string tail = ";" + name;
    for (int32_t i = 0; i < list->values().count(); ++i)
    {
        const std::string text = str(list->values()[i]);
        if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
            return i;
    }
    return -1;
}

// The dialog's faults, without the lines the audio side writes when the meters'
// modules are made for the audio the test plays (they bind ids their process
// does not allocate, and say so).
std::string faultsBesideAudio(const CDialogLog& log)
{
    std::string r;
    for (const std::string& l : log.lines)
        if (l.find(" time") == std::string::npos && l.find("Open window on") == std::string::npos &&
            l.find("regModuleParam error") == std::string::npos)
            r += l + "\n";
    return r;
}

// \name Both windows

struct OptionsCase
{
    const char* opener;
    const char* tag;
    const char* png;
};

class OptionsDialog : public testing::TestWithParam<OptionsCase>
{
};

TEST_P(OptionsDialog, OpensFromItsOpenerEquippedLaysOutAndIsReleasedOnClose)
{
    const OptionsCase c = GetParam();
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    auto* opener = dynamic_cast<CView*>(e.find(c.opener));
    ASSERT_NE(opener, nullptr) << c.opener;
    ASSERT_TRUE(opener->viewArea()->isVisible());
    ASSERT_EQ(e.windowOf(c.tag), nullptr);
    CView* dialog = e.openFrom(opener, c.tag);
    ASSERT_NE(dialog, nullptr) << log.faults();
    CWindowRenderer* r = rendererOf(dialog);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isWindowOpen());
    ASSERT_EQ(chainText(dialog->updateLayout()), "");

    // "center": the middle of the editor's window, kept on the screen (the
    // editor sits at the screen's top-left corner, where a taller dialog has
    // no room above).
    const CAreaRect& main = e.mainView()->viewArea()->totalArea();
    const CAreaRect& own = dialog->viewArea()->totalArea();
    const platform::CPoint mainAt = Editor::viewOf(e.renderer)->screenOrigin();
    const platform::CPoint at = Editor::viewOf(r)->screenOrigin();
    EXPECT_NEAR(at.x, std::max(0.0, mainAt.x + (main.width - own.width) / 2), 1.0);
    EXPECT_NEAR(at.y, std::max(0.0, mainAt.y + (main.height - own.height) / 2), 1.0);

    // What every free dialog with text fields carries.
    EXPECT_EQ(str(dialog->getAttrString("window-alignment")), "center");
    EXPECT_TRUE(dialog->getAttrBool("is-window-draggable"));
    EXPECT_FALSE(dialog->getAttrString("window-position-id").isEmpty());
    EXPECT_TRUE(e.root->templateExists(r->getAttrString("timer-tag")));
    EXPECT_GT(r->getAttrDouble("fps"), 0.0);
    EXPECT_NE(r->attributes().find(CString("is-blocked")), nullptr);
    EXPECT_NE(r->findObject(CString(".cursor-timer")), nullptr);
    int fields = 0;
    walk(dialog,
         [&](CObject* o)
         {
             auto* t = dynamic_cast<CTextView*>(o);
             if (!t || t->getAttrString("tab-group").isEmpty())
                 return;
             ++fields;
             EXPECT_TRUE(t->templateExists(t->getAttrString("value-list-manual-tag")))
                 << str(t->getFullName());
         });
    EXPECT_GT(fields, 0);
    expectCleanTree(dialog);
    savePng(dialog, c.png);

    const CString name = dialog->getFullName();
    auto* closer = dynamic_cast<CView*>(dialog->findObject(CString(".frame.top.close")));
    ASSERT_NE(closer, nullptr);
    e.click(closer);
    e.run();
    EXPECT_EQ(e.root->findObject(name), nullptr);
    EXPECT_EQ(e.windowOf(c.tag), nullptr);
    EXPECT_EQ(log.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsDialog,
                         testing::Values(OptionsCase{"ui.main-window.curve.analyser-open",
                                                     "analyser-options-window", "dialog-analyser-options"},
                                         OptionsCase{"ui.main-window.header.tools-room.colours-open",
                                                     "colour-editor-window", "dialog-colour-editor"}));

// \name The analyser and meter options

struct OptionRow
{
    const char* view;  // below the dialog's root
    const char* param; // below "plugin.modMain."
};

const OptionRow kOptionRows[] = {
    {".frame.analyser.block-size", "spectrum.block-size"},
    {".frame.analyser.window", "spectrum.window"},
    {".frame.analyser.overlap", "spectrum.overlap"},
    {".frame.analyser.avg-time", "spectrum.avg-time"},
    {".frame.analyser.type", "spectrum.type"},
    {".frame.analyser.sec-enable", "spectrum.sec-enable"},
    {".frame.analyser.sec-type", "spectrum.sec-type"},
    {".frame.right.display.spec-slope", "ui.spec-slope"},
    {".frame.right.display.spec-smoothing", "ui.spec-smoothing"},
    {".frame.right.display.spec-offset", "ui.spec-offset"},
    {".frame.right.display.spec-align0db", "ui.spec-align0db"},
    {".frame.right.display.spec-antialias", "ui.spec-antialias"},
    {".frame.right.display.spec-filled-display", "ui.spec-filled-display"},
    {".frame.right.display.spec-underlay-group", "ui.spec-underlay-group"},
    {".frame.meters.peak-time", "meter.peak-time"},
    {".frame.meters.rms-time", "meter.rms-time"},
    {".frame.meters.release", "meter.release"},
};

CView* openAnalyserOptions(Editor& e)
{
    CView* dialog = e.openFrom("ui.main-window.curve.analyser-open", "analyser-options-window");
    if (dialog)
    {
        EXPECT_EQ(chainText(dialog->updateLayout()), "");
    }
    return dialog;
}

// Every analyser, display and meter parameter of the instance has its read-out,
// and no read-out names a parameter twice.
TEST(AnalyserOptionsWindow, EveryOptionHasAReadOutOnItsParameter)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openAnalyserOptions(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    for (const OptionRow& row : kOptionRows)
    {
        auto* readout = dynamic_cast<CReadOut*>(dialog->findObject(CString(row.view) + ".readout"));
        ASSERT_NE(readout, nullptr) << row.view;
        ASSERT_NE(readout->uiParam(), nullptr) << row.view;
        ASSERT_NE(readout->uiParam()->bridge(), nullptr) << row.view;
        EXPECT_EQ(str(readout->uiParam()->bridge()->getAttrString("param")),
                  std::string("plugin.modMain.") + row.param);
        EXPECT_TRUE(readout->uiParam()->bridge()->hasInfo()) << row.view;
        EXPECT_NE(e.instance.param(row.param), nullptr) << row.param;
        EXPECT_FALSE(readout->getAttrString("title").isEmpty()) << row.view << " shows its value";
    }
    // No read-out beyond the table, none twice.
    std::vector<std::string> shown;
    walk(dialog,
         [&](CObject* o)
         {
             auto* r = dynamic_cast<CReadOut*>(o);
             if (r && r->uiParam() && r->uiParam()->bridge())
                 shown.push_back(str(r->uiParam()->bridge()->getAttrString("param")));
         });
    std::vector<std::string> wanted;
    for (const OptionRow& row : kOptionRows)
        wanted.push_back(std::string("plugin.modMain.") + row.param);
    std::sort(shown.begin(), shown.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shown, wanted);
    // The resolution reads as the FFT size its index gives (2^(index + 6)).
    auto* resolution =
        dynamic_cast<CReadOut*>(dialog->findObject(CString(".frame.analyser.block-size.readout")));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(baseValue(e.instance, "spectrum.block-size"), 5.0);
    EXPECT_EQ(str(resolution->getAttrString("title")), "2048 pt");
    dragCentre(e, resolution, 0, 300);
    const double smaller = baseValue(e.instance, "spectrum.block-size");
    ASSERT_LT(smaller, 5.0);
    EXPECT_EQ(str(resolution->getAttrString("title")), std::to_string(64 << int(smaller)) + " pt");
    // The document's analyser and meter groups define nothing else but the
    // reset, which the button below changes.
    int defined = 0;
    for (const char* group : {"spectrum", "meter"})
    {
        CObject* defs = e.root->findObject(CString("shared::audio.modMain.") + group);
        ASSERT_NE(defs, nullptr) << group;
        for (int i = 0; i < defs->childCount(); ++i)
        {
            if (!(defs->child(i)->creatorTag() == "audio:param"))
                continue;
            ++defined;
            const std::string name =
                "plugin.modMain." + std::string(group) + "." + str(defs->child(i)->getName());
            EXPECT_TRUE(std::binary_search(wanted.begin(), wanted.end(), name) ||
                        name == "plugin.modMain.spectrum.reset")
                << name;
        }
    }
    EXPECT_EQ(defined, 11);
    auto* reset = dynamic_cast<CButton*>(dialog->findObject(CString(".frame.analyser.reset-row.reset")));
    ASSERT_NE(reset, nullptr);
    auto* activity = dynamic_cast<CUIParam*>(reset->findObject(CString(".ui-param-activity")));
    ASSERT_NE(activity, nullptr);
    ASSERT_NE(activity->bridge(), nullptr);
    EXPECT_EQ(str(activity->bridge()->getAttrString("param")), "plugin.modMain.spectrum.reset");
    EXPECT_EQ(log.faults(), "");
}

// The analyser window read-out dragged up chooses the next window; the
// instance's parameter and then the analyser's own frames carry it. Reset
// changes the reset count, and the "Default" preset brings the window back.
TEST(AnalyserOptionsWindow, ADragReachesTheAnalyserAndThePresetListRestoresIt)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openAnalyserOptions(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(baseValue(e.instance, "spectrum.window"), 0.0);
    auto* window = dynamic_cast<CView*>(dialog->findObject(CString(".frame.analyser.window.readout")));
    ASSERT_NE(window, nullptr);
    dragCentre(e, window, 0, -300);
    const double chosen = baseValue(e.instance, "spectrum.window");
    EXPECT_GE(chosen, 1.0);
    EXPECT_LE(chosen, 3.0);

    // Audio through the instance: the output analyser's frames reach the main
    // window's spectrum with the chosen window.
    auto* container = dynamic_cast<CSpectrumContainer*>(e.find("ui.main-window.curve.plot.spectra"));
    ASSERT_NE(container, nullptr);
    CSpectrum* spectrum = container->mainSlot().primary;
    ASSERT_NE(spectrum, nullptr);
    auto* client = dynamic_cast<CAudioInterfaceClient*>(e.find("ui.interface-client"));
    ASSERT_NE(client, nullptr);
    constexpr int kBlock = 512;
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    long long n = 0;
    for (int tick = 0; tick < 40; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++n)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(n) / 48000.0);
            e.instance.block(in, out, 0, kBlock);
        }
        client->requestVizData(30.0);
        e.run(1);
    }
    ASSERT_GT(spectrum->curve(0).frames.count(), 0)
        << spectrum->channelCount() << " " << str(spectrum->vizName());
    EXPECT_EQ(spectrum->curve(0).frames[0].fftLength, 2048u);
    EXPECT_EQ(double(spectrum->curve(0).frames[0].window), chosen);

    // Reset: each click changes the count the analysers watch.
    auto* reset = dynamic_cast<CView*>(dialog->findObject(CString(".frame.analyser.reset-row.reset")));
    ASSERT_NE(reset, nullptr);
    const double count = baseValue(e.instance, "spectrum.reset");
    e.click(reset);
    e.run(4);
    EXPECT_NE(baseValue(e.instance, "spectrum.reset"), count);

    // The preset list holds the shipped "Default"; a click applies it.
    auto* list = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.right.presets.list")));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->wrapper()->paragraphCountNoUpdate(), 1);
    const int32_t def = paragraphEndingWith(list, "Default");
    ASSERT_GE(def, 0);
    clickParagraph(e, list, def, 0.0);
    e.run(10);
    EXPECT_EQ(baseValue(e.instance, "spectrum.window"), 0.0);
    EXPECT_EQ(faultsBesideAudio(log), "");
}

// \name Spectrum files

// The audio side's undo entries, oldest first, up to the applied position.
std::vector<std::string> undoEntries(Editor& e)
{
    CObjArray<CString> names;
    int32_t position = 0;
    e.instance.interfaceBase()->getHistory(names, position);
    std::vector<std::string> r;
    for (int i = 1; i <= position && i < names.count(); ++i)
        r.push_back(str(names[i]));
    return r;
}

// A 1 kHz sine through the instance until the main display's spectrum has
// frames to show.
void playSine(Editor& e, int ticks)
{
    auto* client = dynamic_cast<CAudioInterfaceClient*>(e.find("ui.interface-client"));
    ASSERT_NE(client, nullptr);
    constexpr int kBlock = 512;
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    long long n = 0;
    for (int tick = 0; tick < ticks; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++n)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(n) / 48000.0);
            e.instance.block(in, out, 0, kBlock);
        }
        client->requestVizData(30.0);
        e.run(1);
    }
}

class SpectrumFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            std::filesystem::temp_directory_path() / ("dialog-spectrum-files-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        script = std::make_shared<platform::CFileChooserScript>();
        CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
    }
    void TearDown() override
    {
        if (e.context)
            CFileDialog::closeEditor(CFileDialogState::instance(), e.context.get());
        CFileDialogState::instance().setChooserFactory({});
        std::filesystem::remove_all(folder);
    }
    void answer(const std::string& name)
    {
        script->answers.push_back(platform::CFileChooserAnswer{
            platform::CFileChooserAnswer::Kind::kPaths, {(folder / name).string()}, {}});
    }
    CView* button(const char* name)
    {
        return dynamic_cast<CView*>(dialog->findObject(CString(".frame.analyser.files.") + name));
    }
    // The first stored spectrum's bytes on the audio side.
    std::string stored()
    {
        CAudioParam* p = e.instance.param("ui.static-data");
        if (!p)
            return "<no parameter>";
        CAudioParamLock lock(p);
        if (!p->values.isFormatted() || p->values.elementCount(0) < 1)
            return "<no item>";
        const CByteBuffer& b = p->values.items().getRaw(int32_t(p->values.groupValues(0)[0]));
        return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
    }

    CDialogLog log;
    Editor e;
    CView* dialog = nullptr;
    std::filesystem::path folder;
    std::shared_ptr<platform::CFileChooserScript> script;
};

// Export writes the main display's spectrum as a spectrum data file; importing
// that file stores the same spectrum as the first stored spectrum, in one undo
// entry.
TEST_F(SpectrumFiles, AnExportedSpectrumImportsAsTheFirstStoredSpectrum)
{
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    dialog = openAnalyserOptions(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    auto* actions = dynamic_cast<CSpectrumFileActions*>(dialog->findObject(CString(".frame.analyser.files")));
    ASSERT_NE(actions, nullptr);
    ASSERT_NE(actions->mainSpectrum(), nullptr);
    ASSERT_NE(actions->staticData(), nullptr);
    EXPECT_TRUE(actions->staticData()->isActive());
    ASSERT_FALSE(actions->hasSpectrum());
    playSine(e, 40);
    ASSERT_TRUE(actions->hasSpectrum());

    answer("sine.aspc");
    e.click(button("export"));
    e.run(6);
    ASSERT_EQ(script->requests.size(), 1u);
    EXPECT_EQ(script->requests[0].mode, platform::CFileChooserMode::kSave);
    ASSERT_EQ(script->requests[0].filters.size(), 1u);
    EXPECT_EQ(script->requests[0].filters[0].extension, "aspc");
    CByteBuffer written;
    ASSERT_EQ(chainText(actions->mainSpectrum()->readSpectrumFile(
                  CString((folder / "sine.aspc").string().c_str()), written)),
              "");
    ASSERT_GT(written.size(), 0);

    ASSERT_NE(stored().size(), size_t(written.size()));
    const size_t entries = undoEntries(e).size();
    answer("sine.aspc");
    e.click(button("import"));
    e.run(6);
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->requests[1].mode, platform::CFileChooserMode::kOpen);
    EXPECT_EQ(script->requests[1].filters.size(), 2u);
    EXPECT_EQ(stored(), std::string(reinterpret_cast<const char*>(written.data()), size_t(written.size())));
    EXPECT_EQ(undoEntries(e).size(), entries + 1);
    EXPECT_EQ(e.windowOf("error-popup"), nullptr);
    EXPECT_EQ(faultsBesideAudio(log), "");
}

// The curve area's Import and Export buttons reach the curve editor's table
// files: a table of two bands imported through the file chooser becomes the
// audio side's bands, and Export writes them back as the same table.
TEST_F(SpectrumFiles, TheCurveAreasButtonsImportAndExportTheBandsAsATable)
{
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    const auto corner = [&](const char* name)
    {
        return dynamic_cast<CView*>(e.find((std::string("ui.main-window.curve.corner.row.") + name).c_str()));
    };
    ASSERT_NE(corner("csv-import"), nullptr);
    ASSERT_NE(corner("csv-export"), nullptr);
    {
        std::ofstream table(folder / "bands.csv");
        table << "1000,6,1,-6,Peaking\n4000,-3,0.5,0,Hi-shelf\n";
    }
    answer("bands.csv");
    e.click(corner("csv-import"));
    e.run(6);
    ASSERT_EQ(script->requests.size(), 1u);
    EXPECT_EQ(script->requests[0].mode, platform::CFileChooserMode::kOpen);
    ASSERT_EQ(script->requests[0].filters.size(), 1u);
    EXPECT_EQ(script->requests[0].filters[0].extension, "csv");
    EXPECT_EQ(e.windowOf("error-popup"), nullptr);
    // The audio side holds the two bands, in its own units (linear gains).
    const auto group0 = [&](const char* relative)
    {
        CAudioParam* p = e.instance.param(relative);
        std::vector<double> v;
        if (!p)
            return v;
        CAudioParamLock lock(p);
        const int n = p->values.elementCount(0);
        const double* g = p->values.groupValues(0);
        return std::vector<double>(g, g + n);
    };
    EXPECT_EQ(group0("eq.band-count"), std::vector<double>{2.0});
    const std::vector<double> freq = group0("eq.freq"), gain = group0("eq.gain"), dyn = group0("eq.dyn"),
                              type = group0("eq.type");
    ASSERT_GE(freq.size(), 2u);
    ASSERT_GE(gain.size(), 2u);
    ASSERT_GE(dyn.size(), 2u);
    ASSERT_GE(type.size(), 2u);
    EXPECT_NEAR(freq[0], 1000.0, 1e-6);
    EXPECT_NEAR(freq[1], 4000.0, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(gain[0]), 6.0, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(gain[1]), -3.0, 1e-6);
    EXPECT_NEAR(20.0 * std::log10(dyn[0]), -6.0, 1e-6);
    EXPECT_EQ(type[0], 1.0);
    EXPECT_EQ(type[1], 3.0);

    answer("out.csv");
    e.click(corner("csv-export"));
    e.run(6);
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->requests[1].mode, platform::CFileChooserMode::kSave);
    std::ifstream written(folder / "out.csv");
    ASSERT_TRUE(written.good());
    std::vector<std::vector<double>> rows;
    std::vector<std::string> types;
    for (std::string line; std::getline(written, line);)
    {
        if (line.empty() || line == "\r")
            continue;
        std::vector<std::string> cells;
        std::string cell;
        for (char ch : line)
            if (ch == ',' || ch == ';')
            {
                cells.push_back(cell);
                cell.clear();
            }
            else if (ch != '\r' && ch != '"')
            {
                cell += ch;
            }
        cells.push_back(cell);
        // The band's dynamics settings follow its type, untouched here: the defaults.
        ASSERT_EQ(cells.size(), 11u) << line;
        rows.push_back({std::stod(cells[0]), std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[3])});
        types.push_back(cells[4]);
        EXPECT_EQ(std::vector<std::string>(cells.begin() + 5, cells.end()),
                  (std::vector<std::string>{"-30", "0.25", "6", "0.01", "0.15", "0"}))
            << line;
    }
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::vector<double>> expected = {{1000, 6, 1, -6}, {4000, -3, 0.5, 0}};
    for (size_t r = 0; r < 2; ++r)
        for (size_t c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(rows[r][c], expected[r][c], 1e-3) << r << " " << c;
        }
    EXPECT_EQ(types, (std::vector<std::string>{"Peaking", "Hi-shelf"}));
    EXPECT_EQ(faultsBesideAudio(log), "");
}

// A file that holds no spectrum stores nothing and says so; so does an export
// before the display has a spectrum, without asking for a file name.
TEST_F(SpectrumFiles, ABadFileOrNoSpectrumOpensTheErrorWindowAndStoresNothing)
{
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    dialog = openAnalyserOptions(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    const std::string before = stored();

    e.click(button("export"));
    e.run(6);
    EXPECT_TRUE(script->requests.empty());
    CView* error = e.windowOf("error-popup");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")),
              "Spectrum not exported");
    // A click outside a popup only closes it.
    ASSERT_EQ(chainText(error->runEvent(CString("close-window"))), "");
    e.run();
    ASSERT_EQ(e.windowOf("error-popup"), nullptr);

    std::ofstream(folder / "noise.aspc", std::ios::binary) << "not a spectrum at all";
    answer("noise.aspc");
    e.click(button("import"));
    e.run(6);
    ASSERT_EQ(script->requests.size(), 1u);
    error = e.windowOf("error-popup");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")),
              "Spectrum not imported");
    EXPECT_EQ(stored(), before);
    ASSERT_EQ(chainText(error->runEvent(CString("close-window"))), "");
    e.run();
    // A CSV table too short for a spectrum (16 levels at least).
    std::ofstream(folder / "short.csv") << "-20\n-21\n-22\n";
    answer("short.csv");
    e.click(button("import"));
    e.run(6);
    EXPECT_EQ(script->requests.size(), 2u);
    EXPECT_NE(e.windowOf("error-popup"), nullptr);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(log.faults(), "");
}

// \name The colour editor

CView* openColourEditor(Editor& e)
{
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.colours-open", "colour-editor-window");
    if (dialog)
    {
        EXPECT_EQ(chainText(dialog->updateLayout()), "");
    }
    return dialog;
}

// The first entry of the colour's ramp as the views draw it.
uint32_t seenColour(CDynamicPalette* palette, const char* name)
{
    CColor* c = palette->getColor(CString(name), 0.0);
    return c && c->ramp() ? c->ramp()[255] : 0u;
}

// The tests of this process share the stored colours: a test that edits one
// gives it back its tone and opacity, so that later pictures see the theme's.
struct KeptColour
{
    explicit KeptColour(CObject* colour)
        : colour(colour)
        , tone(colour ? colour->getAttrString("tone") : CString())
        , opacity(colour ? colour->getAttrDouble("opacity") : 1.0)
    {
    }
    ~KeptColour()
    {
        if (!colour)
            return;
        EXPECT_EQ(chainText(colour->setAttr(CString("tone"), tone, true)), "");
        EXPECT_EQ(chainText(colour->setAttrDouble(CString("opacity"), opacity, true)), "");
    }
    CObject* colour;
    CString tone;
    double opacity;
};

// Every picker link resolves into the window; the list shows the palette's
// editable colours; the theme list offers the shipped "Gray" and the theme
// name read-out shows the theme.
TEST(ColourEditorWindow, ThePickerIsLinkedToItsViewsAndThePalette)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openColourEditor(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    auto* picker = dynamic_cast<CColorPicker*>(dialog->findObject(CString(".frame.picker")));
    ASSERT_NE(picker, nullptr);
    for (const char* link :
         {"color-fill", "color-list-object", "color-readout", "grad", "grad-selector", "spec",
          "spec-selector", "update-timer", "brightness-param", "contrast-param", "opacity-param",
          "enabled-checkbox", "edit-group-brightness", "edit-group-contrast", "edit-group-enabled",
          "edit-group-opacity", "edit-group-tone"})
    {
        CObject* target = picker->findObject(picker->getAttrString(link));
        ASSERT_NE(target, nullptr) << link;
        EXPECT_TRUE(str(target->getFullName()).rfind(str(dialog->getFullName()), 0) == 0) << link;
    }
    EXPECT_EQ(picker->findObject(picker->getAttrString("color-list")), e.find("ui.colour-list"));
    EXPECT_EQ(str(e.find("ui.palette")->getAttrString("color-list")), "ui.colour-list");
    auto* list = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.picker.list")));
    ASSERT_NE(list, nullptr);
    // Each row shows the colour's name for people, never the palette's own.
    const std::pair<const char*, const char*> shown[] = {{"Panel", "Panels"},
                                                         {"Text", "Text"},
                                                         {"Band1", "Band 1"},
                                                         {"SpectrumMain", "Analyser"},
                                                         {"FlatPanels", "Flat panels"},
                                                         {"MeterInnerBorder", "Meter wells"},
                                                         {"LargerPanelBorder", "Wider panel borders"}};
    for (const auto& [name, title] : shown)
    {
        const int32_t row = colourRow(e, name);
        ASSERT_GE(row, 0) << name;
        ASSERT_LT(row, list->wrapper()->paragraphCountNoUpdate()) << name;
        // What follows the swatch's image tag.
        const std::string text = str(list->wrapper()->paragraph(row).text);
        const std::string visible = text.substr(text.find(']') + 1);
        EXPECT_EQ(visible.substr(visible.find_first_not_of(' ')), title) << text;
        EXPECT_EQ(visible.find(';'), std::string::npos) << text;
    }
    EXPECT_LT(colourRow(e, "Panel_Hover"), 0) << "only editable colours";
    // The sliders' parameters hold plain values.
    for (const char* slider : {"brightness", "contrast", "opacity"})
    {
        auto* p = dynamic_cast<CUIParam*>(
            dialog->findObject(CString(".frame.picker.controls.") + slider + "-group.slider.ui-param"));
        ASSERT_NE(p, nullptr) << slider;
        EXPECT_TRUE(p->getAttrBool("is-simple-attr")) << slider;
    }
    auto* themes = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.theme.list")));
    ASSERT_NE(themes, nullptr);
    EXPECT_GE(paragraphEndingWith(themes, "Gray"), 0) << str(themes->wrapper()->paragraph(0).rawText);
    auto* name = dynamic_cast<CReadOut*>(dialog->findObject(CString(".frame.top.theme-name")));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->uiParam(), nullptr);
    EXPECT_EQ(str(name->uiParam()->bridge()->getAttrString("param")), "plugin.modMain.uicolor.uicolor-name");
    EXPECT_EQ(str(name->getAttrString("title")), "Gray");
    // The theme's name shows once beside the list, under one heading.
    int named = 0, headed = 0;
    walk(dialog,
         [&](CObject* o)
         {
             if (o == themes || !dynamic_cast<CView*>(o))
                 return;
             named += o->getAttrString("title") == "Gray";
             headed += o->getAttrString("title") == "Theme";
         });
    EXPECT_EQ(named, 1);
    EXPECT_EQ(headed, 0);
    EXPECT_EQ(log.faults(), "");
}

// A click on "Band1" in the list selects it; a drag on the square changes its
// tone, which the palette then draws with and stores in its parameter; the
// opacity slider dragged left makes the colour more transparent.
TEST(ColourEditorWindow, ADragOnTheSquareChangesTheColourTheViewsDraw)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openColourEditor(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    auto* picker = dynamic_cast<CColorPicker*>(dialog->findObject(CString(".frame.picker")));
    auto* list = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.picker.list")));
    auto* palette = dynamic_cast<CDynamicPalette*>(e.find("ui.palette"));
    ASSERT_TRUE(picker && list && palette);
    auto* band = dynamic_cast<CDynamicColor*>(e.find("ui.palette.Band1"));
    ASSERT_NE(band, nullptr);
    const KeptColour kept(band);
    const std::string toneBefore = str(band->getAttrString("tone"));
    const uint32_t seenBefore = seenColour(palette, "Band1");

    const int32_t row = colourRow(e, "Band1");
    ASSERT_GE(row, 0);
    clickParagraph(e, list, row, 2.0);
    ASSERT_EQ(picker->selectedColor(), band);
    auto* readout =
        dynamic_cast<CReadOut*>(dialog->findObject(CString(".frame.picker.controls.tone-group.readout")));
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(str(readout->getAttrString("title")), toneBefore);

    // To the square's bottom-left corner region: a dark, unsaturated tone.
    auto* grad = dynamic_cast<CView*>(dialog->findObject(CString(".frame.picker.grad")));
    ASSERT_NE(grad, nullptr);
    const CAreaRect& g = grad->viewArea()->totalArea();
    dragIn(e, grad, g.x + g.width * 0.5, g.y + g.height * 0.5, -g.width * 0.4, g.height * 0.3);
    const std::string toneAfter = str(band->getAttrString("tone"));
    EXPECT_NE(toneAfter, toneBefore);
    EXPECT_EQ(str(readout->getAttrString("title")), toneAfter);
    EXPECT_NE(seenColour(palette, "Band1"), seenBefore) << "the views draw the new tone";

    // Opacity: the slider to its left end.
    auto* slider =
        dynamic_cast<CView*>(dialog->findObject(CString(".frame.picker.controls.opacity-group.slider")));
    ASSERT_NE(slider, nullptr);
    const double opacityBefore = band->getAttrDouble("opacity");
    // A paint places the sliders' handles where their values put them.
    savePng(dialog, "dialog-colour-editor-band1");
    // The handle stands at the right end (opacity 1).
    const CAreaRect& h = slider->viewArea()->totalArea();
    dragIn(e, slider, h.x + h.width - 4, h.y + h.height / 2, -h.width, 0);
    EXPECT_LT(band->getAttrDouble("opacity"), opacityBefore);
    EXPECT_EQ(log.faults(), "");
}

// A drag across the square writes the tone at many ticks; the history gains one
// entry for the whole drag, one undo step brings the tone before it back and a
// redo the tone after it. Also from a first start, when the palette's parameter
// holds no settings yet: the entry's state before must still be the real
// colours, not the empty data that the palette ignores.
struct DragUndoCase
{
    const char* name;
    bool firstStart;
};

const DragUndoCase kDragUndoCases[] = {
    {.name = "AfterEarlierEdits", .firstStart = false},
    {.name = "FirstChangeAfterStart", .firstStart = true},
};

void PrintTo(const DragUndoCase& c, std::ostream* os)
{
    *os << c.name;
}

class ColourEditorUndo : public testing::TestWithParam<DragUndoCase>
{
};

TEST_P(ColourEditorUndo, ADragOnTheSquareIsOneUndoEntry)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    auto* paletteParam = dynamic_cast<CUIParam*>(e.find("ui.palette.ui-param-palette"));
    ASSERT_NE(paletteParam, nullptr);
    if (GetParam().firstStart)
    {
        // What a fresh system holds: no stored settings.
        CByteBuffer none;
        paletteParam->setValueData(0, 0, none);
        e.run(10);
        const CByteBuffer* held = paletteParam->getValueData(0, 0);
        ASSERT_TRUE(!held || held->size() == 0);
    }
    else
    {
        // Settings stored by an earlier edit.
        auto* palette = dynamic_cast<CDynamicPalette*>(e.find("ui.palette"));
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(chainText(palette->storeParamData()), "");
        e.run(10);
        const CByteBuffer* held = paletteParam->getValueData(0, 0);
        ASSERT_TRUE(held && held->size() > 0);
    }
    CView* dialog = openColourEditor(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    auto* list = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.picker.list")));
    auto* band = dynamic_cast<CDynamicColor*>(e.find("ui.palette.Band1"));
    auto* grad = dynamic_cast<CView*>(dialog->findObject(CString(".frame.picker.grad")));
    ASSERT_TRUE(list && band && grad);
    const KeptColour kept(band);
    const int32_t row = colourRow(e, "Band1");
    ASSERT_GE(row, 0);
    clickParagraph(e, list, row, 2.0);
    e.run();
    const std::string toneBefore = str(band->getAttrString("tone"));
    const std::vector<std::string> before = undoEntries(e);

    const CAreaRect& g = grad->viewArea()->totalArea();
    const platform::CPoint o = originOf(grad);
    e.context->injector().move(o.x + g.x + g.width * 0.2, o.y + g.y + g.height * 0.2);
    e.context->injector().press(0);
    std::vector<std::string> tones;
    for (int step = 1; step <= 8; ++step)
    {
        e.context->injector().drag(o.x + g.x + g.width * (0.2 + 0.08 * step),
                                   o.y + g.y + g.height * (0.2 + 0.07 * step));
        e.run(3);
        const std::string tone = str(band->getAttrString("tone"));
        if (tones.empty() || tones.back() != tone)
            tones.push_back(tone);
    }
    e.context->injector().release(0);
    e.run(10);
    ASSERT_GE(tones.size(), 3u) << "the tone changes at several ticks of the drag";
    const std::string toneAfter = str(band->getAttrString("tone"));
    ASSERT_NE(toneAfter, toneBefore);

    const std::vector<std::string> after = undoEntries(e);
    ASSERT_EQ(after.size(), before.size() + 1) << (after.empty() ? "" : after.back());
    e.instance.interfaceBase()->setPosition(int32_t(after.size()) - 1, true);
    e.run(10);
    EXPECT_EQ(str(band->getAttrString("tone")), toneBefore);
    EXPECT_EQ(undoEntries(e).size(), after.size() - 1) << "the undo itself records nothing";
    e.instance.interfaceBase()->setPosition(int32_t(after.size()), true);
    e.run(10);
    EXPECT_EQ(str(band->getAttrString("tone")), toneAfter);
    EXPECT_EQ(undoEntries(e).size(), after.size());

    // A second drag is an entry of its own, not folded into the first.
    e.context->injector().move(o.x + g.x + g.width * 0.9, o.y + g.y + g.height * 0.1);
    e.context->injector().press(0);
    e.context->injector().drag(o.x + g.x + g.width * 0.5, o.y + g.y + g.height * 0.5);
    e.run(3);
    e.context->injector().release(0);
    e.run(10);
    ASSERT_NE(str(band->getAttrString("tone")), toneAfter);
    EXPECT_EQ(undoEntries(e).size(), after.size() + 1);
    e.instance.interfaceBase()->setPosition(int32_t(after.size()), true);
    e.run(10);
    EXPECT_EQ(str(band->getAttrString("tone")), toneAfter);
    EXPECT_EQ(log.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(ColourEditorWindow, ColourEditorUndo, testing::ValuesIn(kDragUndoCases),
                         [](const testing::TestParamInfo<DragUndoCase>& i)
                         { return std::string(i.param.name); });

// A change outside a drag (a typed tone sets the colour at once) as the first
// after a start: its entry too holds the real colours as its state before.
TEST(ColourEditorWindow, TheFirstSetToneAfterStartUndoesToTheRealColours)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    auto* paletteParam = dynamic_cast<CUIParam*>(e.find("ui.palette.ui-param-palette"));
    auto* band = dynamic_cast<CDynamicColor*>(e.find("ui.palette.Band1"));
    ASSERT_TRUE(paletteParam && band);
    const KeptColour kept(band);
    CByteBuffer none;
    paletteParam->setValueData(0, 0, none);
    e.run(10);
    const std::string toneBefore = str(band->getAttrString("tone"));
    const std::string tone = toneBefore == "ff8000" ? "0080ff" : "ff8000";
    const size_t entries = undoEntries(e).size();

    ASSERT_EQ(chainText(band->setAttr(CString("tone"), CString(tone.c_str()), true)), "");
    e.run(10);
    ASSERT_EQ(undoEntries(e).size(), entries + 1);
    e.instance.interfaceBase()->setPosition(int32_t(entries), true);
    e.run(10);
    EXPECT_EQ(str(band->getAttrString("tone")), toneBefore);
    e.instance.interfaceBase()->setPosition(int32_t(entries) + 1, true);
    e.run(10);
    EXPECT_EQ(str(band->getAttrString("tone")), tone);
    EXPECT_EQ(log.faults(), "");
}

// A double-click on the hex read-out opens its edit box in the dialog's own
// window; six hex digits and Return become the colour's tone, which the views
// then draw with.
TEST(ColourEditorWindow, AToneTypedIntoTheHexReadOutChangesTheColour)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openColourEditor(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    auto* list = dynamic_cast<CTextView*>(dialog->findObject(CString(".frame.picker.list")));
    auto* palette = dynamic_cast<CDynamicPalette*>(e.find("ui.palette"));
    auto* band = dynamic_cast<CDynamicColor*>(e.find("ui.palette.Band1"));
    ASSERT_TRUE(list && palette && band);
    const KeptColour kept(band);
    const int32_t row = colourRow(e, "Band1");
    ASSERT_GE(row, 0);
    clickParagraph(e, list, row, 2.0);
    // A tone Band1 does not have yet.
    const std::string tone = str(band->getAttrString("tone")) == "ff8000" ? "0080ff" : "ff8000";
    const uint32_t seenBefore = seenColour(palette, "Band1");

    auto* readout =
        dynamic_cast<CView*>(dialog->findObject(CString(".frame.picker.controls.tone-group.readout")));
    ASSERT_NE(readout, nullptr);
    const CAreaRect& a = readout->viewArea()->totalArea();
    const platform::CPoint o = originOf(readout);
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
    e.context->injector().click(0);
    e.context->injector().click(0);
    e.run(4);
    auto* shared = dynamic_cast<CWindowSharedData*>(e.find("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    auto* box = dynamic_cast<CView*>(shared->getKeyFocusView());
    ASSERT_NE(box, nullptr) << "the edit box takes the keys";
    EXPECT_EQ(box->getRootView(), dialog) << str(box->getFullName());
    e.context->injector().type(tone);
    e.context->injector().tap(36, "\r");
    e.run();
    EXPECT_EQ(shared->getKeyFocusView(), nullptr) << "Return ends the entry";
    EXPECT_EQ(str(band->getAttrString("tone")), tone);
    EXPECT_EQ(str(readout->getAttrString("title")), tone);
    EXPECT_NE(seenColour(palette, "Band1"), seenBefore) << "the views draw the new tone";
    EXPECT_EQ(log.faults(), "");
}

} // namespace
