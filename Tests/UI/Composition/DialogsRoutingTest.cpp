// The routing dialog, opened from the curve area, and the settings' scale
// drop-down: each opens through the injector on a real product instance, lays
// out cleanly, and a choice made in it reaches the parameter, the audio or the
// store.
#include "DialogsFixture.h"
#include "TextFit.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/App/CAppData.h"
#include "UI/Lists/CControlArray.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

namespace
{

using namespace dialogtest;

constexpr const char* kOpener = "ui.main-window.curve.corner.row.routing-open";

CView* openRouting(Editor& e)
{
    return e.openFrom(kOpener, "routing-window");
}

CView* viewIn(CView* root, const std::string& path)
{
    return dynamic_cast<CView*>(root->findObject(CString(path.c_str())));
}

// Group 0 of an instance parameter, as the audio side holds it.
std::vector<double> baseValues(zuntest::ProductInstance& w, const std::string& relative)
{
    CAudioParam* p = w.param(relative);
    if (!p)
        return {};
    const int n = p->values.elementCount(0);
    const double* v = p->values.groupValues(0);
    return std::vector<double>(v, v + n);
}

// Clicks item i of the open popup list made from the template.
void pick(Editor& e, const char* popupTag, int item)
{
    CView* popup = e.windowOf(popupTag);
    ASSERT_NE(popup, nullptr) << popupTag;
    ASSERT_EQ(chainText(popup->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_LT(item, list->wrapper()->paragraphCountNoUpdate());
    const CAreaRect& a = list->viewArea()->totalArea();
    const auto& p = list->wrapper()->paragraph(item);
    const platform::CPoint o = Editor::viewOf(rendererOf(popup))->screenOrigin();
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + p.startY + p.height / 2);
    e.context->injector().click(0);
    e.run();
}

TEST(RoutingWindow, OpensFromTheCurveAreaCentredLaysOutAndCloses)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    CWindowRenderer* r = rendererOf(dialog);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isWindowOpen());
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    const CAreaRect& main = e.mainView()->viewArea()->totalArea();
    const CAreaRect& own = dialog->viewArea()->totalArea();
    const platform::CPoint mainAt = Editor::viewOf(e.renderer)->screenOrigin();
    const platform::CPoint at = Editor::viewOf(r)->screenOrigin();
    EXPECT_NEAR(at.x, mainAt.x + (main.width - own.width) / 2, 1.0);
    EXPECT_NEAR(at.y, mainAt.y + (main.height - own.height) / 2, 1.0);
    EXPECT_TRUE(dialog->getAttrBool("is-window-draggable"));
    EXPECT_EQ(str(dialog->getAttrString("window-position-id")), "routing");
    // The heading names the current group's routing: the stereo default.
    EXPECT_EQ(str(dialog->findObject(CString(".frame.top.group-label"))->getAttrString("title")),
              "L[SUP]1[/SUP], R[SUP]2[/SUP]");
    expectCleanTree(dialog);
    savePng(dialog, "dialog-routing");

    const CString name = dialog->getFullName();
    e.click(viewIn(dialog, ".frame.top.close"));
    e.run();
    EXPECT_EQ(e.root->findObject(name), nullptr);
    EXPECT_EQ(e.windowOf("routing-window"), nullptr);
    EXPECT_EQ(log.faults(), "");
}

// Every heading, caption and column title holds its whole text, descenders
// included.
TEST(RoutingWindow, EveryCaptionIsWhole)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    const std::vector<compositiontest::TextFit> texts = compositiontest::textsOf(dialog);
    EXPECT_GE(texts.size(), 10u) << "the window's captions and titles";
    constexpr double kEps = 0.01;
    for (const compositiontest::TextFit& t : texts)
    {
        EXPECT_LE(t.needH, t.haveH + kEps) << t.name;
        EXPECT_LE(t.needW, t.haveW + kEps) << t.name;
    }
}

// \name Columns

struct ColumnCase
{
    const char* array; // below the dialog's ".frame."
    const char* param; // below "plugin.modMain.io-params."
    int elements;      // one per host port, internal channel or group
    const char* firstTitle;
};

class RoutingColumn : public testing::TestWithParam<ColumnCase>
{
};

// Each column is a control array over its own routing parameter, one element
// per port, channel or group, whose buttons show the element's current choice.
TEST_P(RoutingColumn, ShowsOneChoicePerElementOfItsParameter)
{
    const ColumnCase c = GetParam();
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    auto* array =
        dynamic_cast<CControlArray*>(dialog->findObject(CString((std::string(".frame.") + c.array).c_str())));
    ASSERT_NE(array, nullptr) << c.array;
    auto* values = dynamic_cast<CUIParam*>(array->findObject(CString(".ui-param-values")));
    ASSERT_NE(values, nullptr);
    ASSERT_NE(values->bridge(), nullptr);
    EXPECT_EQ(str(values->bridge()->getAttrString("param")),
              std::string("plugin.modMain.io-params.") + c.param);
    int shown = 0;
    for (int i = 0; i < array->childCount(); ++i)
        if (auto* v = dynamic_cast<CView*>(array->child(i)); v && v->viewArea()->isVisible())
            ++shown;
    EXPECT_EQ(shown, c.elements);
    auto* first = array->findObject(CString(".object0.label"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->getAttrString("title")), c.firstTitle);
}

INSTANTIATE_TEST_SUITE_P(Dialog, RoutingColumn,
                         testing::Values(ColumnCase{"ports.inputs.routes", "in-routing", 2, "1"},
                                         ColumnCase{"ports.outputs.routes", "out-routing", 2, "1"},
                                         ColumnCase{"channels.groups", "grouping", 16, "STEREO"},
                                         ColumnCase{"channels.pairs", "ms-pairs", 16, "Off"},
                                         ColumnCase{"channels.sidechains", "sidechain", 16, "1"},
                                         ColumnCase{"channels.mutes", "sidechain-mute", 16, "Off"}));

// A pick in a column's popup writes the element and is heard: input L routed
// nowhere leaves the left output silent while the right one still passes.
TEST(RoutingWindow, APickInTheInputColumnReroutesTheAudio)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    auto level = [&](int channel)
    {
        std::vector<std::vector<double>> x(2, std::vector<double>(2048));
        for (size_t i = 0; i < x[0].size(); ++i)
        {
            x[0][i] = 0.5 * std::sin(0.05 * double(i));
            x[1][i] = 0.25 * std::sin(0.07 * double(i));
        }
        const auto y = e.instance.run(x, 2048);
        double peak = 0.0;
        for (size_t i = 1024; i < y[size_t(channel)].size(); ++i)
            peak = std::max(peak, std::fabs(y[size_t(channel)][i]));
        return peak;
    };
    ASSERT_GT(level(0), 0.4);
    // The audio side's own start-up lines are not the dialog's.
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    CView* button = viewIn(dialog, ".frame.ports.inputs.routes.object0");
    ASSERT_NE(button, nullptr);
    e.click(button);
    // "---" heads the choices: routed nowhere.
    pick(e, "ui:window-app-popup-list", 0);
    EXPECT_EQ(e.windowOf("ui:window-app-popup-list"), nullptr);
    ASSERT_GE(baseValues(e.instance, "io-params.in-routing").size(), 2u);
    EXPECT_EQ(baseValues(e.instance, "io-params.in-routing")[0], 0.0);
    EXPECT_EQ(baseValues(e.instance, "io-params.in-routing")[1], 2.0);
    EXPECT_EQ(str(button->findObject(CString(".label"))->getAttrString("title")), "---");
    EXPECT_EQ(log.faults(), "");
    EXPECT_LT(level(0), 1e-6);
    EXPECT_GT(level(1), 0.2);
}

// A group picked for channel 3 in the group column lands in "grouping".
TEST(RoutingWindow, APickInTheGroupColumnRegroupsTheChannel)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    CView* button = viewIn(dialog, ".frame.channels.groups.object2");
    ASSERT_NE(button, nullptr);
    e.click(button);
    pick(e, "ui:window-app-popup-list", 4);
    const std::vector<double> grouping = baseValues(e.instance, "io-params.grouping");
    ASSERT_GE(grouping.size(), 4u);
    EXPECT_EQ(grouping[2], 4.0);
    EXPECT_EQ(grouping[3], 1.0);
    EXPECT_EQ(str(button->findObject(CString(".label"))->getAttrString("title")), "G-5");
    EXPECT_EQ(log.faults(), "");
}

// The all-channels switch flips "show-all-channels" both ways.
TEST(RoutingWindow, TheAllChannelsSwitchFlipsItsParameter)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    CView* button = viewIn(dialog, ".frame.top.all-channels");
    ASSERT_NE(button, nullptr);
    // The stereo routing preset of a new instance shows every channel.
    ASSERT_EQ(baseValues(e.instance, "io-params.show-all-channels"), std::vector<double>{1.0});
    EXPECT_EQ(button->getAttrInt("is-active"), 1);
    e.click(button);
    EXPECT_EQ(baseValues(e.instance, "io-params.show-all-channels"), std::vector<double>{0.0});
    EXPECT_EQ(button->getAttrInt("is-active"), 0);
    e.click(button);
    EXPECT_EQ(baseValues(e.instance, "io-params.show-all-channels"), std::vector<double>{1.0});
    EXPECT_EQ(log.faults(), "");
}

// \name Names

// A name typed into an input's field goes to "in-channel-names", and the
// heading's routing label follows it.
TEST(RoutingWindow, ATypedInputNameRenamesTheChannel)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    CView* field = viewIn(dialog, ".frame.ports.inputs.names.object0.name");
    ASSERT_NE(field, nullptr);
    e.click(field);
    ASSERT_EQ(e.root->findObject(CString("ui.window-shared-data")) != nullptr, true);
    auto* shared = dynamic_cast<CWindowSharedData*>(e.find("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->getKeyFocusView(), field);
    e.context->injector().type("Kick");
    e.context->injector().tap(36, "\r");
    e.run();
    CAudioParam* names = e.instance.param("io-params.in-channel-names");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(str(names->getString(0, 0)), "Kick");
    EXPECT_EQ(str(names->getString(0, 1)), "R");
    EXPECT_EQ(str(dialog->findObject(CString(".frame.top.group-label"))->getAttrString("title")),
              "Kick[SUP]1[/SUP], R[SUP]2[/SUP]");
    EXPECT_EQ(log.faults(), "");
}

// Tab walks the dialog's name fields in visual order, top to bottom: the inputs,
// then the groups, and from the last back to the first.
TEST(RoutingWindow, TabVisitsTheNameFieldsInVisualOrderAndWraps)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = openRouting(e);
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    std::vector<CView*> fields;
    walk(dialog,
         [&](CObject* o)
         {
             auto* v = dynamic_cast<CView*>(o);
             if (v && v->getAttrString("tab-group") == "routing" && v->viewArea()->isVisible())
                 fields.push_back(v);
         });
    ASSERT_EQ(fields.size(), 2u + 8u);
    std::stable_sort(fields.begin(), fields.end(),
                     [](CView* a, CView* b)
                     {
                         const CAreaRect &ra = a->viewArea()->totalArea(), &rb = b->viewArea()->totalArea();
                         return ra.x + 0.5 < rb.x || (std::fabs(ra.x - rb.x) <= 0.5 && ra.y < rb.y);
                     });
    auto* shared = dynamic_cast<CWindowSharedData*>(e.find("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    e.click(fields[0]);
    ASSERT_EQ(shared->getKeyFocusView(), fields[0]);
    for (size_t i = 1; i <= fields.size(); ++i)
    {
        e.context->injector().tap(48, "\t");
        e.run(2);
        EXPECT_EQ(shared->getKeyFocusView(), fields[i % fields.size()]) << i;
    }
    EXPECT_EQ(log.faults(), "");
}

// Shows the main window's I/O page, as its tab does.
void showIoPage(Editor& e)
{
    e.click(dynamic_cast<CView*>(e.find("ui.main-window.bottom.tabs.tab-io")));
    e.run();
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
}

// The routing window opens from the curve area and from the I/O page alike.
TEST(RoutingWindow, OpensFromTheIoPageToo)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    showIoPage(e);
    auto* opener = dynamic_cast<CView*>(e.find("ui.main-window.bottom.pages.io.routing.routing-open"));
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(opener->viewArea()->isVisible());
    EXPECT_FALSE(opener->getAttrString("hint").isEmpty());
    CView* dialog = e.openFrom(opener, "routing-window");
    ASSERT_NE(dialog, nullptr) << log.faults();
    ASSERT_TRUE(rendererOf(dialog)->isWindowOpen());
    // Dialogs open one at a time: the curve area's opener closes the I/O
    // page's routing window and opens its own, never a second beside it.
    const std::string ioWindow = str(dialog->getFullName());
    e.click(dynamic_cast<CView*>(e.find(kOpener)));
    e.run();
    EXPECT_EQ(e.find(ioWindow.c_str()), nullptr) << "the I/O page's routing window stayed open";
    int windows = 0;
    walk(e.root,
         [&](CObject* o)
         {
             auto* v = dynamic_cast<CView*>(o);
             if (v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == "routing-window")
                 ++windows;
         });
    EXPECT_EQ(windows, 1);
    CView* corner = e.windowOf("routing-window");
    ASSERT_NE(corner, nullptr);
    e.click(viewIn(corner, ".frame.top.close"));
    e.run();
    EXPECT_EQ(e.windowOf("routing-window"), nullptr);
    dialog = e.openFrom(opener, "routing-window");
    ASSERT_NE(dialog, nullptr) << "opens again";
    e.click(viewIn(dialog, ".frame.top.close"));
    e.run();
    EXPECT_EQ(e.windowOf("routing-window"), nullptr);
    EXPECT_EQ(log.faults(), "");
}

// Where a routing preset button sits: in the routing window or on the I/O page.
enum class PresetButton
{
    RoutingWindow,
    IoPage,
};

class RoutingPresets : public testing::TestWithParam<PresetButton>
{
};

// The preset button lists the routing registry's banks; the factory bank opens
// the built-in routing presets in a list beside it, and a pick there reroutes
// the audio side.
TEST_P(RoutingPresets, TheButtonListsTheBanksAndTheFactoryPresets)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* button = nullptr;
    if (GetParam() == PresetButton::RoutingWindow)
    {
        CView* dialog = openRouting(e);
        ASSERT_NE(dialog, nullptr) << log.faults();
        ASSERT_EQ(chainText(dialog->updateLayout()), "");
        button = viewIn(dialog, ".frame.top.presets");
    }
    else
    {
        showIoPage(e);
        button = dynamic_cast<CView*>(e.find("ui.main-window.bottom.pages.io.preset.button"));
    }
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->viewArea()->isVisible());
    e.click(button);
    CView* banks = e.windowOf("opener-list-popup");
    ASSERT_NE(banks, nullptr);
    ASSERT_EQ(chainText(banks->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(banks->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->wrapper()->paragraphCountNoUpdate(), 2);
    EXPECT_EQ(str(list->wrapper()->paragraph(0).text), "Session Bank");
    EXPECT_EQ(str(list->wrapper()->paragraph(1).text), "Factory ROM");
    pick(e, "opener-list-popup", 1);
    CView* presets = e.windowOf("ui:window-app-popup-list");
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(str(presets->getAttrString("original-opener")), str(button->getFullName()));

    // The names the audio side's routing registry holds, in its order.
    auto* registry =
        dynamic_cast<CAudioParamRegistry*>(e.instance.root()->findObject("plugin.param-registry-io"));
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->presetList(), nullptr);
    const CAudioPresetBank& factory = *registry->presetList();
    ASSERT_GT(factory.presets.count(), 1);
    ASSERT_EQ(chainText(presets->updateLayout()), "");
    auto* names = dynamic_cast<CTextView*>(presets->findObject(CString(".list")));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->wrapper()->paragraphCountNoUpdate(), factory.presets.count());
    int midSide = -1;
    for (int i = 0; i < factory.presets.count(); ++i)
    {
        const std::string full = str(factory.presets[i].name);
        const std::string shown = str(names->wrapper()->paragraph(i).text);
        EXPECT_EQ(shown, full.substr(full.find(':') + 1)) << i;
        if (shown == "Mid-Side Stereo")
            midSide = i;
    }
    ASSERT_GE(midSide, 0);
    ASSERT_EQ(baseValues(e.instance, "io-params.ms-pairs")[0], 0.0);
    pick(e, "ui:window-app-popup-list", midSide);
    e.run();
    const std::vector<double> pairs = baseValues(e.instance, "io-params.ms-pairs");
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], 1.0) << "the first two channels are a mid/side pair";
    EXPECT_EQ(pairs[1], 1.0);
    EXPECT_EQ(log.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Buttons, RoutingPresets,
                         testing::Values(PresetButton::RoutingWindow, PresetButton::IoPage),
                         [](const testing::TestParamInfo<PresetButton>& info)
                         { return info.param == PresetButton::RoutingWindow ? "RoutingWindow" : "IoPage"; });

// \name The settings' scale

// The drop-down lists the scales by title; a pick stores the scale for the
// next editor and the title follows.
TEST(SettingsScale, APickedScaleIsStoredAndShown)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.settings-open", "settings-window");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    CView* choice = viewIn(dialog, ".frame.scale.choice");

    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(str(choice->getAttrString("title")), "100%");
    e.click(choice);
    CView* popup = e.windowOf("opener-list-popup");
    ASSERT_NE(popup, nullptr) << log.faults();
    ASSERT_EQ(chainText(popup->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->wrapper()->paragraphCountNoUpdate(), 7);
    EXPECT_EQ(str(list->wrapper()->paragraph(4).text), "125%");
    pick(e, "opener-list-popup", 4);
    CString stored;
    ASSERT_EQ(chainText(appDataLocal()->readString(CString("ui-scale"), CString("1.0"), stored)), "");
    EXPECT_EQ(str(stored), "1.2500");
    EXPECT_EQ(str(choice->getAttrString("title")), "125%");
    // Back to 100 %, for the other tests of the process.
    e.click(choice);
    pick(e, "opener-list-popup", 2);
    ASSERT_EQ(chainText(appDataLocal()->readString(CString("ui-scale"), CString("1.0"), stored)), "");
    EXPECT_EQ(str(stored), "1.0000");
    EXPECT_EQ(log.faults(), "");
}

} // namespace

namespace
{

// \name Framework templates of the controls

// A knob's labels, made as the knob makes them on hover: evenly spaced values
// of the knob's own parameter round it, from its minimum to its maximum.
TEST(KnobLabelsTemplate, LabelsTheKnobsRangeEvenly)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CObject* knob = e.find("ui.main-window.meters.knobs.in-gain.knob-base");
    ASSERT_NE(knob, nullptr);
    CAttrMap scheme;
    scheme["bridge"].setText(CString("ui.in-gain-bridge"));
    scheme["group-selector"].setText(CString("ui.group-selector"));
    scheme["knob-label-count"].setInt(5);
    CView* labels = nullptr;
    ASSERT_EQ(
        chainText(knob->createChild(labels, CString("knob-labels"), CString("knob-labels"), true, &scheme)),
        "");
    ASSERT_NE(labels, nullptr);
    e.run();
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    std::vector<std::string> titles;
    for (int i = 0; i < labels->childCount(); ++i)
        // The second caption of a name is "label#1", and so on.
        if (str(labels->child(i)->getName()).rfind("label", 0) == 0)
            titles.push_back(str(labels->child(i)->getAttrString("title")));
    ASSERT_EQ(titles.size(), 5u);
    // The input gain runs from -24 to +24 dB: its ends and middle.
    EXPECT_NE(titles[0].find("24"), std::string::npos) << titles[0];
    EXPECT_NE(titles[0].find('-'), std::string::npos) << titles[0];
    EXPECT_NE(titles[2].find('0'), std::string::npos) << titles[2];
    EXPECT_NE(titles[4].find("24"), std::string::npos) << titles[4];
    EXPECT_EQ(titles[4].find('-'), std::string::npos) << titles[4];
    EXPECT_EQ(log.faults(), "");
}

// A multi-change display's row shows the group's name and its value.
TEST(MultiChangeTemplate, ARowShowsTheGroupAndItsValue)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CObject* host = e.find("ui.main-window.meters");
    ASSERT_NE(host, nullptr);
    CAttrMap scheme;
    scheme["group-name"].setText(CString("STEREO"));
    scheme["value"].setText(CString("-3.0 dB"));
    CView* item = nullptr;
    ASSERT_EQ(chainText(host->createChild(item, CString("multichange-item"), CString("item"), true, &scheme)),
              "");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(str(item->findObject(CString(".group"))->getAttrString("title")), "STEREO");
    EXPECT_EQ(str(item->findObject(CString(".value"))->getAttrString("title")), "-3.0 dB");
    // The display sets the texts again on every change of the value.
    ASSERT_EQ(chainText(item->setAttr(CString("value"), CString("-4.5 dB"), true)), "");
    EXPECT_EQ(str(item->findObject(CString(".value"))->getAttrString("title")), "-4.5 dB");
    EXPECT_EQ(log.faults(), "");
}

} // namespace
