// The main window's module pages on a real product instance: each page shows by
// its tab, each of its controls is on its parameter and in its panel, and a drag
// or a typed value reaches the audio side; the band points of the curve editor
// follow the band page, show in their colour and take a real click.
#include "MainWindowFixture.h"
#include "TextFit.h"

#include "UI/Colours/CDynamicPalette.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Values/CKnob.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Presets/CQuickPresetSelector.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowResizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace mainwindowtest;
using compositiontest::TextFit;
using compositiontest::textsOf;
using zuntest::chainText;

constexpr const char* kPages = "ui.main-window.bottom.pages.";

// Group 0 of an instance parameter after the editor's changes came through.
std::vector<double> baseAfter(Editor& e, const std::string& relative)
{
    settle(e);
    return baseValues(e.instance, relative);
}

// Presses and releases a page's tab button, as a click does, and lays out.
std::string showPage(Editor& e, const std::string& page)
{
    CObject* tab = e.find(("ui.main-window.bottom.tabs.tab-" + page).c_str());
    if (!tab)
        return "no tab for " + page;
    CAttrMap none;
    std::string r = chainText(tab->runEvent(CString("mouse-press"), none));
    r += chainText(tab->runEvent(CString("mouse-release"), none));
    r += chainText(e.mainView()->updateLayout());
    return r;
}

// The pages whose tab was pressed last, by visibility.
std::string shownPages(Editor& e)
{
    std::string r;
    for (const char* t : {"band", "comp", "tube", "sat", "io"})
        if (e.as<CView>((std::string(kPages) + t).c_str())->viewArea()->isVisibleSelf())
            r += std::string(r.empty() ? "" : " ") + t;
    return r;
}

void dragUp(Editor& e, CView* v)
{
    const CAreaRect& a = v->viewArea()->totalArea();
    const double cx = a.x + a.width / 2, cy = a.y + a.height / 2;
    e.context->injector().move(cx, cy);
    e.context->injector().press(0);
    e.context->injector().drag(cx, cy - 20);
    e.context->injector().release(0);
}

// A double-click opens the read-out's edit box; the text and Return end the entry.
void typeInto(Editor& e, CView* v, const std::string& text)
{
    const CAreaRect& a = v->viewArea()->totalArea();
    e.context->injector().move(a.x + a.width / 2, a.y + a.height / 2);
    e.context->injector().click(0);
    e.context->injector().click(0);
    settle(e);
    e.context->injector().type(text);
    e.context->injector().tap(36, "\r");
}

// \name Module pages

enum class Action
{
    DragReadOut, // up by 20 pixels: the value grows
    DragKnob,
    Type,
};

struct ControlCase
{
    const char* page;
    const char* cell;  // below the page
    const char* param; // below "plugin.modMain."
    Action action;
    const char* typed;
    double expected; // the base's value after the typed text
};

std::string controlName(const testing::TestParamInfo<ControlCase>& info)
{
    const char* const actions[] = {"drag", "knob", "typed"};
    std::string r =
        std::string(info.param.page) + "_" + info.param.cell + "_" + actions[int(info.param.action)];
    for (char& c : r)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return r;
}

// Every user-editable value of the tube, saturation and I/O pages, in the order
// the pages show them.
const ControlCase kControls[] = {
    {"tube", "row1.enable", "caldrix-enable", Action::Type, "On", 1.0},
    {"tube", "row1.ratio-a", "caldrix.ratio-a", Action::Type, "50", 0.5},
    {"tube", "row1.ratio-b", "caldrix.ratio-b", Action::Type, "25", 0.25},
    {"tube", "row1.knee-a", "caldrix.knee-a", Action::DragReadOut, "", 0.0},
    // The knee widths are held plain (factors of full scale) and typed in
    // decibels of full scale: 20 dB is a width of 10.
    {"tube", "row1.knee-b", "caldrix.knee-b", Action::Type, "20", 10.0},
    {"tube", "row1.bias-v", "caldrix.bias-V", Action::DragReadOut, "", 0.0},
    // The input's offset and drive are plain factors.
    {"tube", "row1.bias-i", "caldrix.bias-I", Action::Type, "-2", -2.0},
    {"tube", "row2.gain-v", "caldrix.gain-V", Action::DragReadOut, "", 0.0},
    {"tube", "row2.gain-i", "caldrix.gain-I", Action::Type, "2.5", 2.5},
    {"tube", "row2.auto-gain", "caldrix.auto-gain-point", Action::Type, "200", 2.0},
    {"tube", "row2.feed-freq", "caldrix.feed-freq", Action::Type, "100", 100.0},
    {"tube", "row2.feed-inv", "caldrix.feed-freq-inv", Action::Type, "On", 1.0},
    {"tube", "row2.makeup", "caldrix.makeup-gain", Action::Type, "-3", 0.70794578438413791},
    {"sat", "enable", "satev-enable", Action::Type, "On", 1.0},
    {"sat", "drive", "satev-drive", Action::DragKnob, "", 0.0},
    {"sat", "drive", "satev-drive", Action::Type, "-6", 0.50118723362727224},
    {"sat", "mode", "satev-mode", Action::Type, "Band", 0.0},
    {"io", "os", "oversampling", Action::Type, "4X", 3.0},
    {"io", "phase", "filter-phase", Action::Type, "Linear", 1.0},
    // The default routing preset shows every channel.
    {"io", "all-channels", "io-params.show-all-channels", Action::Type, "Off", 0.0},
};

class MainWindowModulePage : public testing::TestWithParam<ControlCase>
{
};

TEST_P(MainWindowModulePage, TheTabShowsTheControlOnItsParameterAndAnEditReachesIt)
{
    const ControlCase& c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, c.page), "");
    EXPECT_EQ(shownPages(e), c.page);
    const std::string page = std::string(kPages) + c.page;
    const std::string cell = page + "." + c.cell;
    auto* pageView = e.as<CView>(page.c_str());
    ASSERT_NE(pageView, nullptr);
    const CAreaRect pa = pageView->viewArea()->totalArea();

    auto* r = e.as<CReadOut>((cell + ".readout").c_str());
    ASSERT_NE(r, nullptr) << cell;
    ASSERT_NE(r->uiParam(), nullptr);
    ASSERT_NE(r->uiParam()->bridge(), nullptr);
    EXPECT_EQ(str(r->uiParam()->bridge()->getAttrString("param")), std::string("plugin.modMain.") + c.param);
    EXPECT_TRUE(r->uiParam()->bridge()->hasInfo());
    EXPECT_EQ(r->element(), 0);
    EXPECT_TRUE(r->getAttrBool("is-focusable"));
    EXPECT_EQ(str(r->getAttrString("tab-group")), c.page);
    EXPECT_FALSE(r->getAttrString("hint").isEmpty()) << "the status line names it";
    std::vector<CView*> shown{r};
    auto* knob = e.as<CKnob>((cell + ".knob-base").c_str());
    if (knob)
    {
        ASSERT_NE(knob->uiParam(), nullptr);
        EXPECT_EQ(knob->uiParam()->bridge(), r->uiParam()->bridge()) << "knob and read-out on one value";
        EXPECT_EQ(knob->element(), 0);
        shown.push_back(knob);
    }
    for (CView* v : shown)
    {
        const CAreaRect& a = v->viewArea()->totalArea();
        EXPECT_GT(a.width, 0.0) << str(v->getFullName());
        EXPECT_GT(a.height, 0.0) << str(v->getFullName());
        EXPECT_GE(a.x, pa.x) << str(v->getFullName());
        EXPECT_GE(a.y, pa.y) << str(v->getFullName());
        EXPECT_LE(a.x + a.width, pa.x + pa.width) << str(v->getFullName());
        EXPECT_LE(a.y + a.height, pa.y + pa.height) << str(v->getFullName());
    }

    const std::vector<double> before = baseValues(e.instance, c.param);
    ASSERT_EQ(before.size(), 1u) << c.param;
    if (c.action == Action::Type)
    {
        ASSERT_NE(before[0], c.expected) << "the entry must change the value";
    }
    switch (c.action)
    {
    case Action::DragReadOut: dragUp(e, r); break;
    case Action::DragKnob:
        ASSERT_NE(knob, nullptr);
        dragUp(e, knob);
        break;
    case Action::Type: typeInto(e, r, c.typed); break;
    }
    const std::vector<double> after = baseAfter(e, c.param);
    ASSERT_EQ(after.size(), 1u);
    if (c.action == Action::Type)
        EXPECT_NEAR(after[0], c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected))) << c.typed;
    else
        EXPECT_GT(after[0], before[0]);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowModulePage, testing::ValuesIn(kControls), controlName);

struct TabOrderCase
{
    const char* page;
    std::vector<const char*> cells; // in visual order: left to right, row by row
};

const TabOrderCase kTabOrders[] = {
    {"tube",
     {"row1.enable", "row1.ratio-a", "row1.ratio-b", "row1.knee-a", "row1.knee-b", "row1.bias-v",
      "row1.bias-i", "row2.gain-v", "row2.gain-i", "row2.auto-gain", "row2.feed-freq", "row2.feed-inv",
      "row2.makeup"}},
    {"sat", {"enable", "drive", "mode"}},
    {"io", {"os", "phase", "all-channels"}},
};

class MainWindowPageTabOrder : public testing::TestWithParam<TabOrderCase>
{
};

// Tab walks the page's read-outs in visual order and wraps; Shift+Tab goes back.
TEST_P(MainWindowPageTabOrder, TabVisitsTheReadOutsInVisualOrder)
{
    const TabOrderCase& c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, c.page), "");
    std::vector<CReadOut*> readouts;
    for (const char* cell : c.cells)
    {
        const std::string path = std::string(kPages) + c.page + "." + cell + ".readout";
        readouts.push_back(e.as<CReadOut>(path.c_str()));
        ASSERT_NE(readouts.back(), nullptr) << path;
    }
    for (size_t i = 1; i < readouts.size(); ++i)
    {
        const CAreaRect& a = readouts[i - 1]->viewArea()->totalArea();
        const CAreaRect& b = readouts[i]->viewArea()->totalArea();
        EXPECT_TRUE(a.y + a.height <= b.y || (a.y == b.y && a.x < b.x)) << c.cells[i];
    }
    auto tab = [&](bool back)
    {
        CAttrMap args;
        args["keycode"].setInt(0xE005);
        args["is-ctrl"].setBool(false);
        args["is-shift"].setBool(back);
        EXPECT_EQ(chainText(e.renderer->runEvent(CString("key-press"), args)), "");
        // The box opens at the next layout.
        EXPECT_EQ(chainText(e.mainView()->updateLayout()), "");
        settle(e);
    };
    // The read-out with the key focus, itself or in its edit box (Tab opens
    // the next one's box); -1 for none, -2 for more than one.
    auto focused = [&]
    {
        int r = -1;
        for (size_t i = 0; i < readouts.size(); ++i)
        {
            CObject* box = readouts[i]->findChild(CString("temp-editbox"));
            auto* field = box ? dynamic_cast<CTextView*>(box->findChild(CString("readout"))) : nullptr;
            if (readouts[i]->hasKeyFocus || (field && field->hasKeyFocus))
                r = r == -1 ? int(i) : -2;
        }
        return r;
    };
    ASSERT_EQ(chainText(readouts[0]->changeKeyFocus(readouts[0]->getFullName(), false)), "");
    ASSERT_EQ(focused(), 0);
    for (size_t i = 1; i <= readouts.size(); ++i)
    {
        tab(false);
        EXPECT_EQ(focused(), int(i % readouts.size())) << i;
    }
    tab(true);
    EXPECT_EQ(focused(), int(readouts.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowPageTabOrder, testing::ValuesIn(kTabOrders),
                         [](const testing::TestParamInfo<TabOrderCase>& info)
                         { return std::string(info.param.page); });

// \name Whole texts

struct PageTextCase
{
    const char* page;
    double scale;
    bool minimum; // the project's minimum size, else the default
};

std::vector<PageTextCase> pageTextCases()
{
    std::vector<PageTextCase> r;
    for (const char* page : {"band", "comp", "tube", "sat", "io"})
        for (double s : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75})
            for (bool minimum : {true, false})
                r.push_back({page, s, minimum});
    return r;
}

class MainWindowPageText : public testing::TestWithParam<PageTextCase>
{
};

// Every caption and read-out of the page holds its whole text, descenders
// included, at every scale and at the minimum size.
TEST_P(MainWindowPageText, EveryCaptionAndReadOutIsWhole)
{
    const PageTextCase c = GetParam();
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        // A selected band with a long type name.
        w.set("eq.band-count", 2);
        setList(w, "eq.type", {4.0, 1.0});
        setList(w, "eq.band-sel", {1.0});
    };
    ASSERT_EQ(e.open(c.scale), "");
    if (c.minimum)
    {
        auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
        ASSERT_EQ(chainText(resizer->requestSize(true, false, kMinW * c.scale, kMinH * c.scale)), "");
    }
    ASSERT_EQ(showPage(e, c.page), "");
    settle(e);
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    const std::vector<TextFit> texts = textsOf(e.as<CView>((std::string(kPages) + c.page).c_str()));
    EXPECT_GE(texts.size(), 6u) << "the page's captions and read-outs";
    constexpr double kEps = 0.01;
    for (const TextFit& t : texts)
    {
        EXPECT_LE(t.needH, t.haveH + kEps) << t.name;
        EXPECT_LE(t.needW, t.haveW + kEps) << t.name;
    }
    // The smallest and the largest case, for a person to look at.
    if ((c.scale == 0.8 && c.minimum) || (c.scale == 1.75 && !c.minimum))
    {
        const CAreaRect bottom = e.as<CView>("ui.main-window.bottom")->viewArea()->totalArea();
        int w = 0, h = 0;
        e.savePng(std::string("main-window-page-") + c.page + "-" +
                      std::to_string(int(std::lround(c.scale * 100))) + (c.minimum ? "-min" : ""),
                  w, h, &bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(PagesScalesSizes, MainWindowPageText, testing::ValuesIn(pageTextCases()),
                         [](const testing::TestParamInfo<PageTextCase>& info)
                         {
                             return std::string(info.param.page) + "_" +
                                    std::to_string(int(std::lround(info.param.scale * 100))) +
                                    (info.param.minimum ? "_min" : "_default");
                         });

// The tube stage's input offset and drive are factors of the curves' input:
// their captions carry no unit and their read-outs show the plain factor, not
// a percentage of it.
TEST(MainWindowTubePage, InputOffsetAndDriveShowAsPlainFactors)
{
    struct Shown
    {
        const char* cell;
        const char* caption;
        const char* param;
    };
    const Shown kShown[] = {{"row1.bias-i", "Bias", "caldrix.bias-I"},
                            {"row2.gain-i", "Drive", "caldrix.gain-I"}};
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, "tube"), "");
    settle(e);
    for (const Shown& c : kShown)
    {
        const std::string cell = std::string(kPages) + "tube." + c.cell;
        SCOPED_TRACE(cell);
        CObject* caption = e.find((cell + ".caption").c_str());
        auto* r = e.as<CReadOut>((cell + ".readout").c_str());
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(str(caption->getAttrString("title")), c.caption);
        const std::string text = str(r->getAttrString("title"));
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
        const std::vector<double> value = baseValues(e.instance, c.param);
        ASSERT_EQ(value.size(), 1u);
        char* end = nullptr;
        const double shown = std::strtod(text.c_str(), &end);
        ASSERT_NE(end, text.c_str()) << "no number in \"" << text << "\"";
        EXPECT_NEAR(shown, value[0], 0.006) << text;
    }
}

// On the pages laid out in rows of labelled values, each value sits right under
// its label: no more than two pixels apart, at the default and the largest
// scale.
TEST(MainWindowPageRows, EachValueSitsRightUnderItsLabel)
{
    for (const double scale : {1.0, 1.75})
        for (const char* page : {"tube", "io"})
        {
            SCOPED_TRACE(std::string(page) + " at " + std::to_string(scale));
            Editor e;
            ASSERT_EQ(e.open(scale), "");
            ASSERT_EQ(showPage(e, page), "");
            settle(e);
            int cells = 0;
            walk(e.find((std::string(kPages) + page).c_str()),
                 [&](CObject* o)
                 {
                     auto* cell = dynamic_cast<CView*>(o);
                     auto* caption =
                         cell ? dynamic_cast<CView*>(cell->findChild(CString("caption"))) : nullptr;
                     if (!caption)
                         return;
                     const CAreaRect c = caption->viewArea()->totalArea();
                     const CAreaRect w = cell->viewArea()->totalArea();
                     // A label over its value spans its cell; a row's own label sits beside it.
                     if (std::abs(c.width - w.width) > 0.5)
                         return;
                     // The value is the cell's view nearest under the label
                     // (buttons of a column may stand at its foot).
                     CView* value = nullptr;
                     double gap = 1e9;
                     for (int i = 0; i < cell->childCount(); ++i)
                     {
                         auto* v = dynamic_cast<CView*>(cell->child(i));
                         if (!v || v == caption || v->viewArea()->totalArea().height < 1.0)
                             continue;
                         const double g = v->viewArea()->totalArea().y - (c.y + c.height);
                         if (g < gap)
                             gap = g, value = v;
                     }
                     if (!value)
                         return;
                     EXPECT_GE(gap, -0.5) << str(value->getFullName());
                     EXPECT_LE(gap, 2.0)
                         << str(value->getFullName()) << " is " << gap << " px under its label";
                     ++cells;
                 });
            EXPECT_GE(cells, 5);
        }
}

// Pictures of each page for a person to look at.
TEST(MainWindowPagePictures, EachPageByItsTab)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 4);
        setList(w, "eq.freq", {60, 400, 2500, 9000});
        setList(w, "eq.band-sel", {2.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    for (const char* page : {"band", "comp", "tube", "sat", "io"})
    {
        ASSERT_EQ(showPage(e, page), "");
        settle(e);
        int w = 0, h = 0;
        e.savePng(std::string("main-window-page-") + page, w, h);
        EXPECT_EQ(shownPages(e), page);
    }
}

// The same at the smallest window and 80 %: every view of each page stays whole
// inside the page.
TEST(MainWindowPagePictures, EachPageWholeAtTheSmallestWindowAt80Percent)
{
    constexpr double kScale = 0.8;
    Editor e;
    ASSERT_EQ(e.open(kScale), "");
    auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
    ASSERT_NE(resizer, nullptr);
    ASSERT_EQ(chainText(resizer->requestSize(true, false, kMinW * kScale, kMinH * kScale)), "");
    for (const char* page : {"band", "comp", "tube", "sat", "io"})
    {
        ASSERT_EQ(showPage(e, page), "");
        settle(e);
        auto* pageView = e.as<CView>((std::string(kPages) + page).c_str());
        ASSERT_NE(pageView, nullptr);
        const CAreaRect pa = pageView->viewArea()->totalArea();
        EXPECT_NEAR(pa.x + pa.width, (kMinW - 6) * kScale, 1.0) << page;
        walk(pageView,
             [&](CObject* o)
             {
                 auto* v = dynamic_cast<CView*>(o);
                 if (!v || v == pageView || !v->viewArea()->isVisible())
                     return;
                 const CAreaRect& a = v->viewArea()->totalArea();
                 const std::string name = str(v->getFullName());
                 EXPECT_GT(a.width, 0.0) << name;
                 EXPECT_GT(a.height, 0.0) << name;
                 EXPECT_GE(a.x, pa.x - 0.01) << name;
                 EXPECT_GE(a.y, pa.y - 0.01) << name;
                 EXPECT_LE(a.x + a.width, pa.x + pa.width + 0.01) << name;
                 EXPECT_LE(a.y + a.height, pa.y + pa.height + 0.01) << name;
             });
        int w = 0, h = 0;
        e.savePng(std::string("main-window-page-") + page + "-min-80", w, h);
        EXPECT_EQ(shownPages(e), page);
    }
}

// \name Mode presets

struct PresetCase
{
    const char* page;
    const char* cell;     // the selector, below the page
    const char* registry; // its registry's full name
    const char* modeName; // the name the registry's presets write, below "plugin.modMain."
    int choice;           // the list position chosen
    const char* shown;    // the name of that preset
};

const PresetCase kPresets[] = {
    {"comp", "mode.preset", "plugin.param-registry-compander", "compander.mode-name", 1, "Expander Light"},
    {"tube", "mode.preset", "plugin.param-registry-caldrix", "caldrix.mode-name", 0, nullptr},
    {"sat", "mode-preset.preset", "plugin.param-registry-satev", "satev.mode-name", 0, nullptr},
};

class MainWindowModePreset : public testing::TestWithParam<PresetCase>
{
};

// Each stage's preset control is its registry's quick selector: it lists the
// shipped presets, shows the name the current one left, and a pick in its list
// loads that preset on the audio side.
TEST_P(MainWindowModePreset, TheRegistrysSelectorListsShowsAndLoadsItsPresets)
{
    const PresetCase& c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, c.page), "");
    settle(e);
    const std::string page = std::string(kPages) + c.page;
    auto* qs = e.as<CQuickPresetSelector>((page + "." + c.cell).c_str());
    ASSERT_NE(qs, nullptr) << c.cell;
    EXPECT_EQ(str(qs->getAttrString("param-registry")), c.registry);
    EXPECT_TRUE(qs->isListening());
    ASSERT_GE(qs->sharedTexts().count(), 2) << "the shipped presets are listed";
    CAudioParam* name = e.instance.param(c.modeName);
    ASSERT_NE(name, nullptr);
    const std::string before = str(name->getString(0, 0));
    EXPECT_EQ(str(qs->getAttrString("title")), before);
    EXPECT_FALSE(qs->getAttrString("hint").isEmpty());
    const CAreaRect pa = e.as<CView>(page.c_str())->viewArea()->totalArea();
    const CAreaRect& a = qs->viewArea()->totalArea();
    EXPECT_GT(a.width, 40.0);
    EXPECT_GE(a.x, pa.x);
    EXPECT_LE(a.x + a.width, pa.x + pa.width);
    EXPECT_GE(a.y, pa.y);
    EXPECT_LE(a.y + a.height, pa.y + pa.height);

    // A preset other than the current one, unless the case names it.
    int choice = c.choice;
    std::string wanted = c.shown ? c.shown : "";
    if (!c.shown)
        for (int i = 0; i < qs->sharedTexts().count(); ++i)
            if (str(qs->sharedTexts()[i]) != before)
            {
                choice = i;
                wanted = str(qs->sharedTexts()[i]);
                break;
            }
    ASSERT_NE(wanted, before);
    std::vector<std::string> shown;
    chooseFromPopupList(e, qs, "opener-list-popup", choice, &shown);
    ASSERT_EQ(int(shown.size()), qs->sharedTexts().count());
    EXPECT_EQ(shown[size_t(choice)], wanted);
    EXPECT_EQ(str(name->getString(0, 0)), wanted);
    EXPECT_EQ(str(qs->getAttrString("title")), wanted);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowModePreset, testing::ValuesIn(kPresets),
                         [](const testing::TestParamInfo<PresetCase>& info)
                         { return std::string(info.param.page); });

// The compander's switch shows "disable" and a click flips it; a preset that
// turns the compander on (every one but "Off") lights it off.
TEST(MainWindowCompanderSwitch, FollowsItsParameterAndAClickFlipsIt)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, "comp"), "");
    settle(e);
    auto* off = e.as<CButton>((std::string(kPages) + "comp.mode.disable").c_str());
    ASSERT_NE(off, nullptr);
    ASSERT_EQ(baseValues(e.instance, "compander.disable"), std::vector<double>{1.0});
    EXPECT_TRUE(off->isActive());
    clickView(e, off);
    EXPECT_EQ(baseValues(e.instance, "compander.disable"), std::vector<double>{0.0});
    EXPECT_FALSE(off->isActive());
    clickView(e, off);
    EXPECT_EQ(baseValues(e.instance, "compander.disable"), std::vector<double>{1.0});
    EXPECT_TRUE(off->isActive());

    auto* qs = e.as<CQuickPresetSelector>((std::string(kPages) + "comp.mode.preset").c_str());
    ASSERT_NE(qs, nullptr);
    std::vector<std::string> shown;
    chooseFromPopupList(e, qs, "opener-list-popup", 1, &shown);
    EXPECT_EQ(baseValues(e.instance, "compander.disable"), std::vector<double>{0.0});
    EXPECT_FALSE(off->isActive());
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Bindings in the second channel group

struct GroupRowCase
{
    const char* page;    // shown first; null for a control outside the pages
    const char* control; // below "ui.main-window."
    const char* param;   // below "plugin.modMain."
    bool grouped;        // false: one value for the whole instance
};

const GroupRowCase kGroupRows[] = {
    {"band", "bottom.pages.band.gain.knob-base", "eq.gain", true},
    {"comp", "bottom.pages.comp.comp1.thr.readout", "compander.comp1-threshold", true},
    {"tube", "bottom.pages.tube.row1.bias-v.readout", "caldrix.bias-V", true},
    {"sat", "bottom.pages.sat.drive.knob-base", "satev-drive", true},
    // Oversampling is the instance's: it stays on its one value.
    {"io", "bottom.pages.io.os.readout", "oversampling", false},
    {nullptr, "meters.knobs.in-gain.knob-base", "in-gain", true},
};

class MainWindowGroupTwo : public testing::TestWithParam<GroupRowCase>
{
};

// With the right input routed to the second group, choosing that group in the
// header's drop-down moves the control to it: the control reads group 2's
// value and a drag changes that value only.
TEST_P(MainWindowGroupTwo, ChoosingGroupTwoMovesTheControlToGroupTwo)
{
    const GroupRowCase& c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        setList(w, "io-params.in-routing", {1, 3});
        // One selected band in each group, the second group's lower.
        for (int32_t g : {0, 1})
        {
            setList(w, "eq.band-count", {1.0}, g);
            setList(w, "eq.freq", {g == 0 ? 1000.0 : 200.0}, g);
            setList(w, "eq.gain", {1.0}, g);
            setList(w, "eq.band-sel", {1.0}, g);
        }
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    std::vector<std::string> shown;
    chooseFromPopupList(e, e.as<CView>("ui.main-window.header.tools-room.groups.choice.object0"),
                        "ui:window-app-popup-list", 1, &shown);
    ASSERT_EQ(shown.size(), 2u);
    auto* selector = e.as<CParamGroupSelector>("ui.group-selector");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->getGroupIndex(), 1);
    if (c.page)
    {
        ASSERT_EQ(showPage(e, c.page), "");
    }
    settle(e);

    const std::string path = std::string("ui.main-window.") + c.control;
    auto* v = e.as<CView>(path.c_str());
    ASSERT_NE(v, nullptr) << path;
    CUIParam* uiParam = nullptr;
    if (auto* r = dynamic_cast<CReadOut*>(v))
        uiParam = r->uiParam();
    else if (auto* k = dynamic_cast<CKnob*>(v))
        uiParam = k->uiParam();
    ASSERT_NE(uiParam, nullptr) << path;
    ASSERT_NE(uiParam->bridge(), nullptr);
    EXPECT_EQ(str(uiParam->bridge()->getAttrString("param")), std::string("plugin.modMain.") + c.param);
    if (c.grouped)
    {
        EXPECT_EQ(uiParam->currentGroup(), 1);
    }

    CAudioParam* p = e.instance.param(c.param);
    ASSERT_NE(p, nullptr);
    auto value = [&](int32_t g)
    {
        return p->values.groupValues(g)[0];
    };
    // A group the audio side holds no values for yet has the defaults, which
    // the untouched first group shows.
    const double first = value(0);
    const double before = c.grouped && p->values.groupCount() > 1 ? value(1) : first;
    if (c.grouped)
        dragUp(e, v);
    else
        typeInto(e, dynamic_cast<CReadOut*>(v), "4X");
    settle(e);
    if (!c.grouped)
    {
        EXPECT_EQ(value(0), 3.0) << "the instance's one value took the entry";
    }
    else
    {
        ASSERT_GE(p->values.groupCount(), 2);
        EXPECT_GT(value(1), before) << "the second group's value moved";
        EXPECT_EQ(value(0), first) << "the first group's value stays";
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Rows, MainWindowGroupTwo, testing::ValuesIn(kGroupRows),
                         [](const testing::TestParamInfo<GroupRowCase>& info)
                         {
                             std::string r = info.param.param;
                             for (char& ch : r)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return r;
                         });

// \name The band page and the curve editor

// A band in the middle of the plot, selected, at a known gain.
void oneSelectedBand(zuntest::ProductInstance& w, double linearGain)
{
    w.set("eq.band-count", 1);
    setList(w, "eq.freq", {1000});
    setList(w, "eq.gain", {linearGain});
    setList(w, "eq.band-sel", {1.0});
}

struct GainTextCase
{
    double linear;
    const char* shown;
};

class MainWindowBandGainText : public testing::TestWithParam<GainTextCase>
{
};

// The parameter holds the linear factor; the read-out shows its decibels.
TEST_P(MainWindowBandGainText, TheReadOutShowsDecibels)
{
    Editor e;
    e.before = [&](zuntest::ProductInstance& w)
    {
        oneSelectedBand(w, GetParam().linear);
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* r = e.as<CReadOut>("ui.main-window.bottom.pages.band.gain.readout");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->element(), 0);
    EXPECT_EQ(str(r->getAttrString("title")), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Gains, MainWindowBandGainText,
                         testing::Values(GainTextCase{2.0, "6.0"}, GainTextCase{0.5, "-6.0"},
                                         GainTextCase{1.0, "0.0"},
                                         GainTextCase{std::pow(10.0, 1.2 / 20), "1.2"}));

CControlSurface* curveEditor(Editor& e)
{
    return dynamic_cast<CControlSurface*>(e.find("ui.main-window.curve.plot.curve-editor"));
}

// The display point of band i where the layer's value puts it, in window pixels.
void expectPointOnItsValue(CControlSurface* cs, int i)
{
    const CControlSurfacePoint& p = cs->layer(0)->pointAt(i);
    const CAreaRect& area = cs->lastTotalArea();
    const double y = (1.0 - p.y) * cs->displayModel.plotRect[3] + cs->displayModel.plotRect[1];
    EXPECT_NEAR(cs->displayModel.displayPoints[i].pixelY, area.y + y, 0.5 + 1e-9);
}

// A drag on the page's gain knob moves the band's point on the curve editor.
TEST(MainWindowBandPoints, FollowAGainDragOnTheBandPage)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        oneSelectedBand(w, 1.0);
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const int before = cs->displayModel.displayPoints[0].pixelY;
    dragUp(e, e.as<CView>("ui.main-window.bottom.pages.band.gain.knob-base"));
    const std::vector<double> gains = baseAfter(e, "eq.gain");
    ASSERT_EQ(gains.size(), 1u);
    ASSERT_GT(gains[0], 1.0);
    // The fraction of the gain axis (-24 .. 24 dB) the new gain stands at.
    const double dB = 20.0 * std::log10(gains[0]);
    EXPECT_NEAR(cs->layer(0)->pointAt(0).y, (dB + 24.0) / 48.0, 1e-6);
    // The next frame shows it.
    int w = 0, h = 0;
    e.savePng("band-point-after-gain-drag", w, h);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    EXPECT_LT(cs->displayModel.displayPoints[0].pixelY, before) << "the point moved up";
    expectPointOnItsValue(cs, 0);
}

// \name Typed values on the band and compander pages and the meters' knobs

// Every value read-out there: a double-click opens its edit box with the key
// focus, as on the other pages, so that typed keys reach the field (a focused
// read-out without one takes keys and does nothing with them); Escape closes it.
TEST(MainWindowReadOutEntry, ADoubleClickOpensAFocusedEditBoxOnEveryValueReadOut)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        oneSelectedBand(w, 1.0);
    };
    ASSERT_EQ(e.open(1.0), "");
    int seen = 0;
    for (const char* page : {"band", "comp"})
    {
        ASSERT_EQ(showPage(e, page), "");
        settle(e);
        std::vector<CReadOut*> readouts;
        walk(e.as<CView>((std::string(kPages) + page).c_str()),
             [&](CObject* o)
             {
                 if (auto* r = dynamic_cast<CReadOut*>(o); r && r->uiParam())
                     readouts.push_back(r);
             });
        if (std::string(page) == "band")
            readouts.push_back(e.as<CReadOut>("ui.main-window.meters.knobs.in-gain.readout"));
        for (CReadOut* r : readouts)
        {
            ASSERT_NE(r, nullptr);
            const std::string name = str(r->getFullName());
            const CAreaRect& a = r->viewArea()->totalArea();
            e.context->injector().move(a.x + a.width / 2, a.y + a.height / 2);
            e.context->injector().click(0);
            e.context->injector().click(0);
            settle(e);
            CObject* box = r->findChild(CString("temp-editbox"));
            auto* field = box ? dynamic_cast<CTextView*>(box->findChild(CString("readout"))) : nullptr;
            ASSERT_NE(field, nullptr) << name << ": no edit box";
            EXPECT_TRUE(field->hasKeyFocus) << name;
            EXPECT_FALSE(r->hasKeyFocus) << name;
            e.context->injector().tap(53, "\x1b");
            settle(e);
            EXPECT_EQ(r->findChild(CString("temp-editbox")), nullptr) << name << ": Escape left the box open";
            ++seen;
        }
    }
    // Ten on the band page, fourteen on the compander page, the input gain.
    EXPECT_EQ(seen, 25);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

struct TypedCase
{
    const char* page;    // shown first; null for a control outside the pages
    const char* readout; // below "ui.main-window."
    const char* param;   // below "plugin.modMain."
    const char* typed;
    double expected; // group 0, element 0 of the base's value
};

const TypedCase kTyped[] = {
    {"band", "bottom.pages.band.freq.readout", "eq.freq", "250", 250.0},
    // Gains are held linear and typed in decibels.
    {"band", "bottom.pages.band.gain.readout", "eq.gain", "-6", 0.50118723362727224},
    {"comp", "bottom.pages.comp.comp1.thr.readout", "compander.comp1-threshold", "-20", -20.0},
    // The compander's times are held in seconds and typed in milliseconds.
    {"comp", "bottom.pages.comp.comp1.att.readout", "compander.comp1-attack", "5", 0.005},
    {"comp", "bottom.pages.comp.comp2.rel.readout", "compander.comp2-release", "250", 0.25},
    {nullptr, "meters.knobs.out-gain.readout", "out-gain", "-6", 0.50118723362727224},
};

class MainWindowTypedValue : public testing::TestWithParam<TypedCase>
{
};

// A value typed into the read-out's edit box and ended with Return reaches the
// audio side, and the read-out shows it.
TEST_P(MainWindowTypedValue, ReachesTheBase)
{
    const TypedCase& c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        oneSelectedBand(w, 1.0);
    };
    ASSERT_EQ(e.open(1.0), "");
    if (c.page)
        ASSERT_EQ(showPage(e, c.page), "");
    settle(e);
    auto* r = e.as<CReadOut>((std::string("ui.main-window.") + c.readout).c_str());
    ASSERT_NE(r, nullptr) << c.readout;
    const std::vector<double> before = baseValues(e.instance, c.param);
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before[0], c.expected) << "the entry must change the value";
    typeInto(e, r, c.typed);
    const std::vector<double> after = baseAfter(e, c.param);
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(after[0], c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected))) << c.typed;
    EXPECT_EQ(r->findChild(CString("temp-editbox")), nullptr) << "Return closes the box";
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(ReadOuts, MainWindowTypedValue, testing::ValuesIn(kTyped),
                         [](const testing::TestParamInfo<TypedCase>& info)
                         {
                             std::string r = info.param.param;
                             for (char& ch : r)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return r;
                         });

// A colour as the surface holds it (red in the low byte), per channel.
int channel(uint32_t p, int k)
{
    return int((p >> (8 * k)) & 255u);
}

class MainWindowBandPointPicture : public testing::TestWithParam<double>
{
};

// The point's disc is drawn in the band's colour ("Band1" of the band swatch),
// centred on the point's spot: the pixels it adds to the picture have their
// middle there.
TEST_P(MainWindowBandPointPicture, InTheBandColourOnItsSpot)
{
    const double scale = GetParam();
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        oneSelectedBand(w, 2.0);
        // Not selected: no selection ring over the disc.
        setList(w, "eq.band-sel", {0.0});
    };
    ASSERT_EQ(e.open(scale), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const CControlSurfaceDisplayPoint d = cs->displayModel.displayPoints[0];
    EXPECT_EQ(str(d.colorName), "Band1");
    auto* palette = e.as<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    CColor* band = palette->getColor(CString("Band1"), 0.0);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(band->ramp(), nullptr);
    const uint32_t want = band->ramp()[255];

    int w = 0, h = 0;
    const std::vector<uint32_t> with = e.paint(w, h);
    e.savePng("band-point-" + std::to_string(int(scale * 100)), w, h);
    ASSERT_EQ(chainText(cs->setAttrInt(CString("is-hidden"), 1, true)), "");
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    const std::vector<uint32_t> without = e.paint(w, h);
    ASSERT_EQ(with.size(), without.size());

    // Pixels the editor adds near its spot in (about) the band's colour.
    const int reach = int(std::lround(12 * scale));
    double sumX = 0, sumY = 0;
    int n = 0;
    for (int y = d.pixelY - reach; y <= d.pixelY + reach; ++y)
        for (int x = d.pixelX - reach; x <= d.pixelX + reach; ++x)
        {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (with[i] == without[i])
                continue;
            int distance = 0;
            for (int k = 0; k < 3; ++k)
                distance += std::abs(channel(with[i], k) - channel(want, k));
            if (distance > 48)
                continue;
            sumX += x;
            sumY += y;
            ++n;
        }
    ASSERT_GT(n, int(40 * scale * scale)) << "the disc is in the band's colour";
    EXPECT_NEAR(sumX / n, d.pixelX, 1.0);
    EXPECT_NEAR(sumY / n, d.pixelY, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowBandPointPicture, testing::Values(1.0, 1.25, 2.0));

// A real click on a band's point (pointer, press, release through the
// injector) selects the band: the selection parameter and the band page follow.
TEST(MainWindowBandPoints, ARealClickSelectsTheBand)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 4);
        setList(w, "eq.freq", {60, 400, 2500, 9000});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 4);
    const CControlSurfaceDisplayPoint& d = cs->displayModel.displayPoints[2];
    e.context->injector().move(d.pixelX, d.pixelY);
    e.context->injector().click(0);
    settle(e);
    cs->applyPendingCurrentPoint();
    EXPECT_EQ(baseValues(e.instance, "eq.band-sel"), std::vector<double>{3.0});
    EXPECT_EQ(e.as<CReadOut>("ui.main-window.bottom.pages.band.gain.readout")->element(), 2);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

} // namespace
