// The main window's header bar from the product's own document, on a real
// product instance: what each control is bound to, a few of them driven through
// the injector as a user would, and pictures of the bar at 100 % and at the
// smallest window.
#include "MainWindowFixture.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/App/CUIScale.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Panels/CPicture.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"
#include "UI/Controls/Selectors/CSelectorScale.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowResizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace mainwindowtest;

constexpr const char* kHeader = "ui.main-window.header.";

CView* headerView(Editor& e, const std::string& relative)
{
    return e.as<CView>((kHeader + relative).c_str());
}

// The current program of the instance and the names of its programs.
int currentProgram(Editor& e, std::vector<std::string>* names = nullptr)
{
    CObjArray<CString> list;
    int current = -1;
    e.instance.paramRegistry()->getProgramNames(false, list, current);
    if (names)
        for (int i = 0; i < list.count(); ++i)
            names->push_back(str(list[i]));
    return current;
}

std::string shownName(const std::string& program)
{
    const size_t colon = program.find(':');
    return colon == std::string::npos ? program : program.substr(colon + 1);
}

// The list of a list button: the framework's popup list.
void chooseFromList(Editor& e, CView* opener, int item, std::vector<std::string>* shown)
{
    chooseFromPopupList(e, opener, "ui:window-app-popup-list", item, shown);
}

// \name Bindings

struct ParamCase
{
    const char* button; // below the header
    const char* param;
    bool grouped; // follows the editor's channel group
};

const ParamCase kParamCases[] = {
    {"bypass", "plugin.modMain.bypass-enable", false},
    {"solo", "plugin.modMain.group-solo", true},
};

class MainWindowHeaderParam : public testing::TestWithParam<ParamCase>
{
};

TEST_P(MainWindowHeaderParam, TheToggleIsOnItsParameter)
{
    const ParamCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    auto* b = dynamic_cast<CButton*>(headerView(e, c.button));
    ASSERT_NE(b, nullptr);
    auto* p = dynamic_cast<CUIParam*>(b->findChild(CString("ui-param-activity")));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->bridge(), nullptr);
    EXPECT_EQ(str(p->bridge()->getAttrString("param")), c.param);
    EXPECT_TRUE(p->bridge()->hasInfo());
    EXPECT_EQ(static_cast<CObject*>(p->groupSelector()), c.grouped ? e.find("ui.group-selector") : nullptr);
    EXPECT_FALSE(b->getAttrString("hint").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Toggles, MainWindowHeaderParam, testing::ValuesIn(kParamCases));

struct CommandCase
{
    const char* view; // below the header
    const char* event;
    const char* target; // full name
};

// What each push button asks of whom, when it is released.
const CommandCase kCommandCases[] = {
    {"copy", "on-copy", "ui.plugin-control"},
    {"reset", "on-reset", "ui.plugin-control"},
    {"preset.prev", "prev-preset", "ui.main-window.header.preset"},
    {"preset.next", "next-preset", "ui.main-window.header.preset"},
    {"history.button-undo", "undo-clicked", "ui.main-window.header.history"},
    {"history.button-redo", "redo-clicked", "ui.main-window.header.history"},
};

class MainWindowHeaderCommand : public testing::TestWithParam<CommandCase>
{
};

TEST_P(MainWindowHeaderCommand, TheReleaseRunsItsEventOnItsTarget)
{
    const CommandCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    CView* v = headerView(e, c.view);
    ASSERT_NE(v, nullptr);
    CObject* target = e.find(c.target);
    ASSERT_NE(target, nullptr);
    int found = 0;
    for (int i = 0; i < v->childCount(); ++i)
    {
        CObject* command = v->child(i);
        if (command->creatorTag() != CString("ui:view-command") ||
            command->getAttrString("on-event") != CString("mouse-release"))
            continue;
        ++found;
        EXPECT_EQ(str(command->getAttrString("run-event")), c.event);
        // Targets are named from the view that runs the command.
        EXPECT_EQ(v->findObject(command->getAttrString("run-event-target")), target);
    }
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(v->getAttrString("hint").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainWindowHeaderCommand, testing::ValuesIn(kCommandCases));

// The logo, the preset selector with its read-out, A/B with its copy button,
// the history with its list, the group row on the product's group list and the
// scale drop-down: each is its class and found what it links to.
TEST(MainWindowHeader, EachControlFoundWhatItLinksTo)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");

    auto* logo = dynamic_cast<CPicture*>(headerView(e, "logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_NE(logo->imageSet(), nullptr);
    EXPECT_EQ(str(logo->getAttrString("image-set")), "shared::is.brelmont");

    auto* selector = dynamic_cast<CInstancePresetSelector*>(headerView(e, "preset"));
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->isListening());
    std::vector<std::string> names;
    const int current = currentProgram(e, &names);
    ASSERT_GE(current, 0);
    EXPECT_EQ(selector->currentIndex(), current);
    auto* name = dynamic_cast<CReadOut*>(headerView(e, "preset.field.name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(str(name->getAttrString("title")), shownName(names[size_t(current)]));

    auto* ab = dynamic_cast<CButtonAB*>(headerView(e, "ab"));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->findObject(ab->getAttrString("copy-button-path")), headerView(e, "copy"));

    auto* history = dynamic_cast<CHistory*>(headerView(e, "history"));
    ASSERT_NE(history, nullptr);
    auto* list = dynamic_cast<CButton*>(headerView(e, "history.button-select"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->itemList(), nullptr);
    EXPECT_EQ(list->findObject(list->getAttrString("popup-result-target")), static_cast<CObject*>(history));
    // The list starts with the history's start.
    auto* steps = e.as<CValueList>("ui.main-window.header.history.history-list");
    ASSERT_NE(steps, nullptr);
    ASSERT_GE(steps->values().count(), 1);

    // The instance's name, on its parameter.
    auto* instanceName = dynamic_cast<CReadOut*>(headerView(e, "instance.name"));
    ASSERT_NE(instanceName, nullptr);
    ASSERT_NE(instanceName->uiParam(), nullptr);
    ASSERT_NE(instanceName->uiParam()->bridge(), nullptr);
    EXPECT_EQ(str(instanceName->uiParam()->bridge()->getAttrString("param")), "plugin.modMain.instance-name");
    EXPECT_EQ(str(instanceName->getAttrString("title")), "Quorvel");

    // The stereo instance has one group with channels; the drop-down shows it
    // and the hint names its channels.
    auto* groups = dynamic_cast<CSelectorGroupMinimal*>(headerView(e, "tools-room.groups"));
    ASSERT_NE(groups, nullptr);
    auto* groupList = e.as<CValueList>("ui.group-list");
    ASSERT_NE(groupList, nullptr);
    ASSERT_EQ(groupList->fullTexts().count(), 1);
    EXPECT_EQ(str(groupList->fullTexts()[0]), "STEREO;1");
    EXPECT_EQ(groups->shownGroup(), 0);
    EXPECT_EQ(groups->shownPosition(), 0);
    EXPECT_EQ(str(headerView(e, "tools-room.groups.choice.object0")->getAttrString("object-value-title")),
              "STEREO");
    const std::string hint = str(groups->getAttrString("hint"));
    EXPECT_EQ(hint.find("%s"), std::string::npos) << hint;
    EXPECT_NE(hint.find("L, R"), std::string::npos) << hint;
    // The status line shows it over the drop-down's button.
    EXPECT_EQ(str(headerView(e, "tools-room.groups.choice.object0")->getAttrString("hint")), hint);

    auto* scale = dynamic_cast<CSelectorScale*>(headerView(e, "tools-room.scale"));
    ASSERT_NE(scale, nullptr);
    auto* dropdown = dynamic_cast<CButton*>(headerView(e, "tools-room.scale.button"));
    ASSERT_NE(dropdown, nullptr);
    ASSERT_NE(dropdown->itemList(), nullptr);
    const std::string stored = str(e.find("ui.local-data.ui-scale")->getAttrString("ui-scale"));
    EXPECT_DOUBLE_EQ(scale->getAttrDouble("scale"), readStoredUIScale()) << stored;
    EXPECT_EQ(str(dropdown->getAttrString("title")), "100%");
    EXPECT_EQ(dropdown->getAttrInt("selected-item"), 2);
    EXPECT_EQ(str(e.find("ui.main-window.header.tools-room.scale.button.label")->getAttrString("title")),
              "100%");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Driven through the injector

// Next and previous step through the factory bank's programs in its order and
// wrap around at its ends; each step loads the program on the audio side and the
// read-out shows its name. A new name typed into the read-out's edit box renames
// that program on the audio side, and the read-out shows the audio side's answer.
TEST(MainWindowHeaderInput, PresetStepsWalkTheBankAndTheReadOutRenamesTheProgram)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    std::vector<std::string> names;
    ASSERT_EQ(currentProgram(e, &names), 0);
    ASSERT_GE(names.size(), 17u);
    const int count = int(names.size());
    auto* name = dynamic_cast<CReadOut*>(headerView(e, "preset.field.name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(str(name->getAttrString("title")), shownName(names[0]));
    EXPECT_EQ(shownName(names[0]), "Default");
    EXPECT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{0.0});

    // Forward through every program and round to the first; then back, the
    // first step wrapping to the last.
    for (int k = 1; k <= count; ++k)
    {
        clickView(e, headerView(e, "preset.next"));
        settle(e);
        const int want = k % count;
        ASSERT_EQ(currentProgram(e), want) << "next " << k;
        EXPECT_EQ(str(name->getAttrString("title")), shownName(names[size_t(want)])) << "next " << k;
    }
    for (int k = 1; k <= 3; ++k)
    {
        clickView(e, headerView(e, "preset.prev"));
        settle(e);
        const int want = count - k;
        ASSERT_EQ(currentProgram(e), want) << "prev " << k;
        EXPECT_EQ(str(name->getAttrString("title")), shownName(names[size_t(want)])) << "prev " << k;
    }
    // The audio side holds the program stepped to: a de-esser's one band.
    for (int k = 0; k < 3; ++k)
        clickView(e, headerView(e, "preset.next"));
    settle(e);
    ASSERT_EQ(currentProgram(e), 0);
    clickView(e, headerView(e, "preset.next"));
    settle(e);
    ASSERT_EQ(shownName(names[1]), "Vocal De-Esser");
    EXPECT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{1.0});
    clickView(e, headerView(e, "preset.prev"));
    settle(e);
    ASSERT_EQ(currentProgram(e), 0);
    EXPECT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{0.0});
    const std::string shown = str(name->getAttrString("title"));

    // A double click opens the name's edit box with the text selected; Return
    // ends the entry.
    const CAreaRect& a = name->viewArea()->totalArea();
    e.context->injector().move(a.x + a.width / 2, a.y + a.height / 2);
    e.context->injector().click(0);
    e.context->injector().click(0);
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    ASSERT_NE(name->findChild(CString("temp-editbox")), nullptr);
    e.context->injector().type("Vocal take");
    e.context->injector().tap(36, "\r");
    settle(e);
    names.clear();
    currentProgram(e, &names);
    ASSERT_EQ(int(names.size()), count);
    EXPECT_EQ(shownName(names[0]), "Vocal take");
    EXPECT_NE(shown, "Vocal take");
    EXPECT_EQ(str(name->getAttrString("title")), "Vocal take");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// A click on bypass switches the instance's bypass and the button's look; undo
// takes the switch back, redo does it again.
TEST(MainWindowHeaderInput, BypassTogglesAndUndoRedoFollowTheHistory)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    auto* bypass = dynamic_cast<CButton*>(headerView(e, "bypass"));
    ASSERT_NE(bypass, nullptr);
    auto* undo = headerView(e, "history.button-undo");
    auto* redo = headerView(e, "history.button-redo");
    ASSERT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{0.0});
    EXPECT_FALSE(bypass->isActive());

    clickView(e, bypass);
    EXPECT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{1.0});
    EXPECT_TRUE(bypass->isActive());
    EXPECT_EQ(undo->getAttrInt("is-disabled"), 0);
    EXPECT_EQ(redo->getAttrInt("is-disabled"), 1);

    clickView(e, undo);
    EXPECT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{0.0});
    EXPECT_FALSE(bypass->isActive());
    EXPECT_EQ(redo->getAttrInt("is-disabled"), 0);

    clickView(e, redo);
    EXPECT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{1.0});
    EXPECT_TRUE(bypass->isActive());

    clickView(e, bypass);
    EXPECT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{0.0});
    EXPECT_FALSE(bypass->isActive());
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The history's list names the steps and marks the current one; a step
// chosen in it is where the instance goes back to.
TEST(MainWindowHeaderInput, TheHistoryListJumpsToTheChosenStep)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    auto* list = dynamic_cast<CButton*>(headerView(e, "history.button-select"));
    ASSERT_NE(list, nullptr);
    clickView(e, headerView(e, "bypass"));
    clickView(e, headerView(e, "solo"));
    ASSERT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{1.0});
    ASSERT_EQ(e.instance.param("group-solo")->values.groupValues(0)[0], 1.0);
    EXPECT_EQ(list->getAttrInt("selected-item"), 2);

    std::vector<std::string> shown;
    chooseFromList(e, list, 0, &shown);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Undo history start");
    EXPECT_NE(shown[1].find("Bypass"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("Group solo"), std::string::npos) << shown[2];
    EXPECT_EQ(baseValues(e.instance, "bypass-enable"), std::vector<double>{0.0});
    EXPECT_EQ(e.instance.param("group-solo")->values.groupValues(0)[0], 0.0);
    EXPECT_EQ(list->getAttrInt("selected-item"), 0);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The history's open list marks the step the instance stands at, and a step
// undone moves the mark with it.
TEST(MainWindowHeaderInput, TheOpenHistoryListMarksTheCurrentStep)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    auto* select = dynamic_cast<CButton*>(headerView(e, "history.button-select"));
    ASSERT_NE(select, nullptr);
    clickView(e, headerView(e, "bypass"));
    clickView(e, headerView(e, "solo"));
    for (const int current : {2, 1})
    {
        SCOPED_TRACE("at step " + std::to_string(current));
        clickView(e, select);
        CView* popup = openWindowOf(e, "ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr);
        auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->wrapper()->selectedParagraph, current);
        // Closed again without a choice.
        clickView(e, select);
        ASSERT_EQ(openWindowOf(e, "ui:window-app-popup-list"), nullptr);
        clickView(e, headerView(e, "history.button-undo"));
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// With the right input routed to a channel of the second group, the group
// drop-down lists both groups; choosing the second shows that group everywhere
// (and in the drop-down), and group solo then switches that group's solo only.
// A group chosen elsewhere shows in the drop-down too.
TEST(MainWindowHeaderInput, TheGroupDropDownChoosesTheGroupThatSoloSwitches)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        setList(w, "io-params.in-routing", {1, 3});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* groups = dynamic_cast<CSelectorGroupMinimal*>(headerView(e, "tools-room.groups"));
    ASSERT_NE(groups, nullptr);
    CView* dropDown = headerView(e, "tools-room.groups.choice.object0");
    ASSERT_NE(dropDown, nullptr);
    auto* selector = e.as<CParamGroupSelector>("ui.group-selector");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->getGroupIndex(), 0);
    EXPECT_EQ(str(dropDown->getAttrString("object-value-title")), "STEREO");

    std::vector<std::string> shown;
    chooseFromList(e, dropDown, 1, &shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"STEREO", "G-2"}));
    EXPECT_EQ(selector->getGroupIndex(), 1);
    EXPECT_EQ(groups->shownGroup(), 1);
    EXPECT_EQ(str(dropDown->getAttrString("object-value-title")), "G-2");
    EXPECT_EQ(
        str(e.find("ui.main-window.header.tools-room.groups.choice.object0.label")->getAttrString("title")),
        "G-2");

    auto* solo = dynamic_cast<CButton*>(headerView(e, "solo"));
    ASSERT_NE(solo, nullptr);
    clickView(e, solo);
    CAudioParam* p = e.instance.param("group-solo");
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->values.groupCount(), 2);
    EXPECT_EQ(p->values.groupValues(0)[0], 0.0);
    EXPECT_EQ(p->values.groupValues(1)[0], 1.0);
    EXPECT_TRUE(solo->isActive());

    ASSERT_EQ(chainText(selector->setGroupIndex(0)), "");
    settle(e);
    EXPECT_EQ(groups->shownGroup(), 0);
    EXPECT_EQ(str(dropDown->getAttrString("object-value-title")), "STEREO");
    EXPECT_FALSE(solo->isActive());
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// A click on the instance's name lets the user type a new one; Return ends the
// entry, and the name reaches the instance's parameter.
TEST(MainWindowHeaderInput, TheInstanceNameIsTypedInPlace)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* name = dynamic_cast<CReadOut*>(headerView(e, "instance.name"));
    ASSERT_NE(name, nullptr);
    clickView(e, name);
    e.context->injector().type("Bass bus");
    e.context->injector().tap(36, "\r");
    settle(e);
    CAudioParam* p = e.instance.param("instance-name");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(p->getString(0, 0)), "Bass bus");
    EXPECT_EQ(str(name->getAttrString("title")), "Bass bus");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The scale drop-down lists the seven scales; choosing 125 % stores it for the
// machine, the drop-down shows it, and the next editor opens at that scale.
TEST(MainWindowHeaderInput, TheScaleDropDownSetsTheScaleTheEditorOpensAt)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(readStoredUIScale()), "");
    ASSERT_DOUBLE_EQ(readStoredUIScale(), 1.0);
    auto* dropdown = dynamic_cast<CButton*>(headerView(e, "tools-room.scale.button"));
    ASSERT_NE(dropdown, nullptr);

    auto choose = [&](int item, int marked)
    {
        std::vector<std::string> shown;
        clickView(e, dropdown);
        // The list marks the current scale.
        CView* popup = openWindowOf(e, "ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr);
        auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->wrapper()->selectedParagraph, marked);
        chooseInOpenPopupList(e, "ui:window-app-popup-list", item, &shown);
        // The list shows the titles only.
        EXPECT_EQ(shown, (std::vector<std::string>{"80%", "90%", "100%", "110%", "125%", "150%", "175%"}));
    };
    choose(4, 2);
    EXPECT_DOUBLE_EQ(readStoredUIScale(), 1.25);
    EXPECT_EQ(str(dropdown->getAttrString("title")), "125%");
    EXPECT_EQ(dropdown->getAttrInt("selected-item"), 4);
    {
        // As the VST3 view opens the next editor: at the stored scale.
        Editor next;
        ASSERT_EQ(next.open(readStoredUIScale()), "");
        const CAreaRect& whole = next.mainView()->viewArea()->totalArea();
        EXPECT_NEAR(whole.width, kDefW * 1.25, 1.0);
        EXPECT_NEAR(whole.height, kDefH * 1.25, 1.0);
        EXPECT_EQ(
            str(dynamic_cast<CButton*>(headerView(next, "tools-room.scale.button"))->getAttrString("title")),
            "125%");
    }
    // The second instance's own start-up lines are not the editor's.
    log.lines.clear();
    // Back to 100 %, for the other tests of the process.
    choose(2, 4);
    EXPECT_DOUBLE_EQ(readStoredUIScale(), 1.0);
    EXPECT_EQ(str(dropdown->getAttrString("title")), "100%");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Pictures

struct PictureCase
{
    double scale;
    double width, height; // design units
    const char* png;
};

class MainWindowHeaderPicture : public testing::TestWithParam<PictureCase>
{
};

// The bar at the size given: every control of it shows whole inside it.
TEST_P(MainWindowHeaderPicture, PaintsTheBarWithEveryControlWhole)
{
    const PictureCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(c.scale), "");
    auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
    ASSERT_NE(resizer, nullptr);
    ASSERT_EQ(chainText(resizer->requestSize(true, false, c.width * c.scale, c.height * c.scale)), "");
    CView* header = e.as<CView>("ui.main-window.header");
    ASSERT_NE(header, nullptr);
    const CAreaRect bar = header->viewArea()->totalArea();
    EXPECT_NEAR(bar.width, c.width * c.scale, 1.0);
    for (const char* path : {"logo",
                             "preset",
                             "preset.prev",
                             "preset.next",
                             "preset.field.name",
                             "ab",
                             "copy",
                             "reset",
                             "history.button-undo",
                             "history.button-redo",
                             "history.button-select",
                             "bypass",
                             "solo",
                             "instance",
                             "instance.name",
                             "tools-room.groups",
                             "tools-room.groups.choice.object0",
                             "tools-room.scale.button",
                             "tools-room.presets-open",
                             "tools-room.settings-open",
                             "tools-room.about-open"})
    {
        CView* v = headerView(e, path);
        ASSERT_NE(v, nullptr) << path;
        ASSERT_TRUE(v->viewArea()->isVisible()) << path;
        const CAreaRect& a = v->viewArea()->totalArea();
        EXPECT_GT(a.width, 4.0 * c.scale) << path;
        EXPECT_GE(a.x, bar.x) << path;
        EXPECT_LE(a.x + a.width, bar.x + bar.width + 0.01) << path;
    }
    int w = 0, h = 0;
    e.savePng(c.png, w, h, &bar);
    EXPECT_EQ(w, int(std::lround(bar.width)));
    EXPECT_EQ(h, int(std::lround(bar.height)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowHeaderPicture,
                         testing::Values(PictureCase{1.0, kDefW, kDefH, "header-100"},
                                         PictureCase{1.0, kMinW, kMinH, "header-min-100"},
                                         PictureCase{0.8, kMinW, kMinH, "header-min-80"},
                                         PictureCase{1.75, kMinW, kMinH, "header-min-175"}));

} // namespace
