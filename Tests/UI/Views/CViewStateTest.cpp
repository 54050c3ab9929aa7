// The state layer: states and morphs on a manual frame clock stepped by "render"
// of a stand-in window, the declarative commands, and the colour record's
// resolution against a palette that names what it was asked.
#include "ViewsTestSupport.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewStateData.h"
#include "XMLCompiler.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace zun;
using viewtest::CLogCapture;
using viewtest::CTestSharedData;
using zuntest::CProbe;
using zuntest::str;

namespace
{

constexpr double kPi = 3.141592653589793;

// Objects shared by the tests. The fixture finds them by path, such as "ui.palette" and "ui.win",
// so the names here must match those lookups.
const char* const kUi = R"(<core:object _name="ui">
      <ui:window-shared-data _name="window-shared-data"/>
      <test:named-palette _name="palette"/>
      <test:window _name="win"/>
    </core:object>)";

// A palette that gives one colour per name asked for (made on first use), so
// that a test can tell which name each resolved colour came from.
class CNamedPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // The same name gives the same pointer each time, which lets nameOf() work backwards from a
    // pointer. Repeated requests are recorded too, so the size of asked counts lookups and not
    // distinct names. The second argument has no influence.
    CColor* getColor(const CString& name, double) override
    {
        auto& c = colours[str(name)];
        if (!c)
            c = std::make_unique<CColor>();
        asked.push_back(str(name));
        return c.get();
    }
    CColor* getFallbackColor() override { return &fallback; }
    // The name a resolved colour stands for, or "?".
    std::string nameOf(const CColor* c) const
    {
        // The fallback is not in the map, so it has to be recognised by its address first.
        if (c == &fallback)
            return "<fallback>";
        for (auto& [name, colour] : colours)
            if (colour.get() == c)
                return name;
        return c ? "?" : "<null>";
    }

    std::map<std::string, std::unique_ptr<CColor>> colours;
    std::vector<std::string> asked;
    CColor fallback;
};

// Posted argument sets wait until the test delivers them.
class CQueueBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap& args) override
    {
        // Immediate mode runs the arguments at once but leaves them in posted as well. Set
        // deferred before the first post if posted is to hold only waiting sets.
        if (!deferred)
        {
            posted.push_back(args);
            return handler ? handler->runBridgedEvent(posted.back()) : nullptr;
        }
        posted.push_back(args);
        return nullptr;
    }
    void deliver()
    {
        std::vector<CAttrMap> batch;
        // The list is swapped out before running, so anything posted during delivery goes into the
        // emptied list and waits for the next call.
        batch.swap(posted);
        for (CAttrMap& args : batch)
            EXPECT_EQ(handler->runBridgedEvent(args), nullptr);
    }

    // Not owned. It is null until loadOk() has added the handler object, and until then an
    // immediate post succeeds without running anything.
    CObjectEventBridgeHandler* handler = nullptr;
    std::vector<CAttrMap> posted;
    bool deferred = false;
};

void registerStateCreators()
{
    // SetUp() runs for every test, but the static initialiser registers the table only once per
    // process.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CNamedPalette>("test:named-palette"),
            creatorEntry<CObjectEventBridgeHandler>("test:bridge-handler"),
            {"ui:param-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        deleteError(registerCreatorTable(table));
        return true;
    }();
    (void)once;
}

// Fixture for the state tests. Time moves only through frame() or a direct write to frameTime, so
// each morph can be inspected at an exact moment.
class ViewStateTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        viewtest::registerViewCreators();
        registerStateCreators();
        root->setOwnEventBridge(&bridge, CThreadId::current());
        // The probe journal is static and would otherwise carry entries over from the previous
        // test.
        CProbe::journal.clear();
    }

    // Hands the error back instead of expecting success, so that tests of bad declarations can
    // read its text.
    CError* load(const std::string& body)
    {
        const std::string text = "<doc>" + std::string(kUi) + body + "</doc>";
        const CXMLCompileResult result = compileXML(text, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // A test may load several documents, so each buffer is kept. When the outer vector grows,
        // the inner vectors are moved and their data() pointers stay valid.
        documents.push_back(result.bytes);
        return root->loadXMLMemory(documents.back().data(), uint32_t(documents.back().size()), true, true);
    }
    void loadOk(const std::string& body)
    {
        expectOk(load(body));
        // The handler is created after the document has loaded, so a command whose event is
        // bridged can only run its event from here on.
        bridge.handler = dynamic_cast<CObjectEventBridgeHandler*>(add(root, "test:bridge-handler", "bridge"));
    }
    // A root view "top" in window "ui.win" holding the body.
    void loadView(const std::string& body)
    {
        loadOk(R"(<ui:view _name="top" is-root-view="true" window="ui.win">)" + body + "</ui:view>");
    }

    CView* v(const char* path) { return dynamic_cast<CView*>(root->findObject(path)); }
    CTestSharedData* shared()
    {
        return dynamic_cast<CTestSharedData*>(root->findObject("ui.window-shared-data"));
    }
    CNamedPalette* palette() { return dynamic_cast<CNamedPalette*>(root->findObject("ui.palette")); }
    // Sets the frame time and sends the window's "render".
    void frame(double t)
    {
        // The time has to be in place before "render" goes out, because that event steps the
        // morphs. Writing frameTime alone sets the start time of the next change but moves
        // nothing.
        shared()->frameTime = t;
        expectOk(root->findObject("ui.win")->sendEvent("render", false));
    }
    static std::string attr(CView* view, const char* name) { return str(view->getAttrString(name)); }
    static std::string message(CError* e)
    {
        CString text;
        return takeErrorText(e, text, false) ? str(text) : "";
    }

    std::vector<std::vector<uint8_t>> documents;
    CQueueBridge bridge;
};

// Reference curve for the expected values, half a sine wave from start to end. x = 0 gives start,
// x = 1 gives end, and ease(10, 30, 0.5) gives 20. x is not clamped, and beyond 1 the curve swings
// back, so use it only within 0 to 1.
double ease(double start, double end, double x)
{
    return (std::sin(x * kPi - kPi / 2.0) + 1.0) * (end - start) * 0.5 + start;
}

// \name States

TEST_F(ViewStateTest, UnregisteredNamesCountInTheKeyOnly)
{
    loadView(R"(<ui:view _name="a" opacity="1">
        <ui:view-state _name="s" state-name="p" state-attrs="color-state" color-state="Lit"/>
      </ui:view>)");
    CView* a = v("top.a");
    ASSERT_TRUE(a && a->stateData());
    // No view-state declares "hover". It still becomes active and appears in the key, but the
    // colour state comes from "p" alone.
    expectOk(a->setState("hover p", true));
    const CViewStateData& d = *a->stateData();
    EXPECT_TRUE(a->isStateActive("hover"));
    EXPECT_TRUE(a->isStateActive("p"));
    EXPECT_EQ(str(d.nextTarget.key), "hover p");
    EXPECT_EQ(str(d.nextTarget.colorState), "Lit");
}

TEST_F(ViewStateTest, TheLaterNameWinsAndItsDurationTimesAllMorphs)
{
    // b registers first; name order still puts it last.
    loadView(R"(<ui:view _name="a" opacity="1" height="10">
        <ui:view-state _name="sb" state-name="b" state-attrs="opacity" opacity="0.6" duration="2"/>
        <ui:view-state _name="sa" state-name="a" state-attrs="opacity height" opacity="0.2" height="30"
                       duration="1"/>
      </ui:view>)");
    CView* a = v("top.a");
    // The start time of the morph. It is written directly because no frame should be stepped yet.
    shared()->frameTime = 10.0;
    expectOk(a->setState("a b", false));
    // One second of b's two, so x = 0.5: opacity is 0.8 and height is 20. With the one second of
    // state a, height would already stand at 30.
    frame(11.0);
    // Halfway through b's two seconds.
    EXPECT_NEAR(a->getAttrDouble("opacity"), ease(1.0, 0.6, 0.5), 1e-9);
    EXPECT_NEAR(a->getAttrDouble("height"), ease(10.0, 30.0, 0.5), 1e-9);
    EXPECT_TRUE(a->isMorphing());
    // Past the end at 12.0, where the targets are written exactly and the morph is switched off.
    frame(12.5);
    EXPECT_DOUBLE_EQ(a->getAttrDouble("opacity"), 0.6);
    EXPECT_DOUBLE_EQ(a->getAttrDouble("height"), 30.0);
    EXPECT_FALSE(a->stateData()->attrMorphActive);
}

struct ColourStateCase
{
    const char* states;
    // The colour state expected once the states have been applied to the view's own "Base".
    const char* colourState;
};

class ColourStateTest : public ViewStateTest, public testing::WithParamInterface<ColourStateCase>
{
};

// States are applied in name order, whatever order the text gives. A leading "_" appends to the
// value so far, and a leading "/" throws that value away. "hover reset zz" goes from Base_H to
// Only to Only_Z.
TEST_P(ColourStateTest, ColourStatesAccumulateInNameOrder)
{
    loadView(R"(<ui:view _name="a" color-state="Base">
        <ui:view-state _name="s1" state-name="hover" state-attrs="color-state" color-state="_H"/>
        <ui:view-state _name="s2" state-name="pushed" state-attrs="color-state" color-state="_P"/>
        <ui:view-state _name="s3" state-name="reset" state-attrs="color-state" color-state="/Only"/>
        <ui:view-state _name="s4" state-name="zz" state-attrs="color-state" color-state="_Z"/>
      </ui:view>)");
    CView* a = v("top.a");
    expectOk(a->setState(GetParam().states, true));
    EXPECT_EQ(str(a->stateData()->nextTarget.colorState), GetParam().colourState);
}

const ColourStateCase kColourStates[] = {
    {"hover", "Base_H"},
    {"pushed hover", "Base_H_P"},
    {"hover reset", "Only"},
    {"hover reset zz", "Only_Z"},
};

INSTANTIATE_TEST_SUITE_P(Combinations, ColourStateTest, testing::ValuesIn(kColourStates));

// Both durations are three seconds, yet an immediate change must not use them. The command on
// "state-ready" reports to the probe once the view has settled.
TEST_F(ViewStateTest, ImmediateStatesTakeTheirTargetInTheFirstStep)
{
    loadView(R"(<ui:view _name="a" opacity="1" color-state="">
        <ui:view-state _name="s" state-name="dim" state-attrs="opacity color-state" opacity="0.25"
                       color-state="_D" duration="3" morph-duration="3"/>
        <ui:view-command _name="c" on-event="state-ready" run-event="ping" run-event-target="^.probe"/>
      </ui:view>
      <test:probe _name="probe"/>)");
    CView* a = v("top.a");
    ASSERT_TRUE(a);
    CProbe::journal.clear();
    shared()->frameTime = 5.0;
    expectOk(a->setState("dim", true));
    EXPECT_DOUBLE_EQ(a->getAttrDouble("opacity"), 0.25);
    // The cross-fade snaps in its first step; the attribute morph ends at the
    // first step later than its end.
    EXPECT_EQ(str(a->stateData()->fromTarget.colorState), "_D");
    // The morph starts and ends at 5.0, and the step at 5.0 is not later than that end, so it
    // still counts as active.
    EXPECT_TRUE(a->stateData()->attrMorphActive);
    // The first step after 5.0 closes the morph, and this is what lets "state-ready" run the
    // command.
    frame(5.001);
    EXPECT_FALSE(a->isMorphing());
    EXPECT_FALSE(CProbe::journal.empty());
    EXPECT_EQ(CProbe::journal.back(), "ping probe");
}

TEST_F(ViewStateTest, PercentagesMorphInPercentAndPlainNumbersAreWrittenAtOnce)
{
    loadView(R"(<ui:view _name="a" width="50%" height="40%">
        <ui:view-state _name="s" state-name="big" state-attrs="width height" width="80%" height="20"
                       duration="1"/>
      </ui:view>)");
    CView* a = v("top.a");
    shared()->frameTime = 1.0;
    // Width goes from percent to percent and can be morphed. Height would change from 40% to a
    // plain 20, so it takes the new value without steps.
    expectOk(a->setState("big", false));
    // The plain number is written at once.
    EXPECT_DOUBLE_EQ(a->getAttrDouble("height"), 20.0);
    frame(1.5);
    // Halfway from 50 to 80 is 65. The value is written back as text with four decimals and the
    // percent sign.
    EXPECT_EQ(attr(a, "width"), "65.0000%");
    frame(2.5);
    EXPECT_EQ(attr(a, "width"), "80.0000%");
}

TEST_F(ViewStateTest, ATargetRequestedMidFadeWaitsUntilTheFadePasses095)
{
    loadView(R"(<ui:view _name="a" color-state="">
        <ui:view-state _name="s1" state-name="one" state-attrs="color-state" color-state="_1" morph-duration="1"/>
        <ui:view-state _name="s2" state-name="two" state-attrs="color-state" color-state="/2" morph-duration="1"/>
      </ui:view>)");
    CView* a = v("top.a");
    // A reference to the live record, so the checks below see each frame's changes without
    // fetching it again.
    const CViewStateData& d = *a->stateData();
    shared()->frameTime = 0.0;
    expectOk(a->setState("one", false));
    frame(0.3);
    EXPECT_NEAR(d.fraction, ease(0.0, 1.0, 0.3), 1e-12);
    // The request replaces only the waiting target; the running fade keeps its own. Both states
    // are active now, and "/2" discards the "_1" before it, which leaves "2".
    expectOk(a->setState("two", false));
    EXPECT_EQ(str(d.toTarget.colorState), "_1");
    EXPECT_EQ(str(d.nextTarget.colorState), "2");
    // x = 0.85 gives f = 0.946: still on the first fade.
    frame(0.85);
    EXPECT_EQ(str(d.fromTarget.colorState), "");
    EXPECT_EQ(str(d.toTarget.colorState), "_1");
    // x = 0.86 gives f = 0.952: snaps, and fades to the waiting target from now.
    frame(0.86);
    EXPECT_EQ(str(d.fromTarget.colorState), "_1");
    EXPECT_EQ(str(d.toTarget.colorState), "2");
    EXPECT_EQ(d.fraction, 0.0);
    // The second fade is timed from the frame that started it, not from the moment of the request
    // at 0.3.
    EXPECT_DOUBLE_EQ(d.colorStart, 0.86);
    // The second fade began at 0.86 and lasts one second, so this frame is past its end. The extra
    // frame at 2.1 lets the view notice that the fade is finished.
    frame(2.0);
    frame(2.1);
    EXPECT_EQ(str(d.fromTarget.colorState), "2");
    EXPECT_FALSE(d.colorMorphActive);
}

TEST_F(ViewStateTest, UnsettingReturnsTheBaseValuesAndDecreasingMorphsEase)
{
    loadView(R"(<ui:view _name="a" opacity="0.9" is-decorative="false">
        <ui:view-state _name="s" state-name="dim" state-attrs="opacity is-decorative" opacity="0.1"
                       is-decorative="true" duration="1"/>
      </ui:view>)");
    CView* a = v("top.a");
    shared()->frameTime = 0.0;
    // The view's own values, 0.9 and false, have to be remembered here, since unsetting the state
    // must bring them back.
    expectOk(a->setState("dim", false));
    // Set at once, not morphed.
    EXPECT_TRUE(a->getAttrBool("is-decorative"));
    frame(0.25);
    // Eased downward too, not snapped to the target.
    EXPECT_NEAR(a->getAttrDouble("opacity"), ease(0.9, 0.1, 0.25), 1e-9);
    // A quarter of the way the eased value is about 0.783, while a straight line would be at 0.7.
    // The bound therefore tells the two apart.
    EXPECT_GT(a->getAttrDouble("opacity"), 0.7);
    frame(1.5);
    EXPECT_DOUBLE_EQ(a->getAttrDouble("opacity"), 0.1);
    // The way back starts at the current frame time of 1.5. The boolean returns at once, the
    // opacity only by morphing.
    expectOk(a->unsetState("dim", false));
    EXPECT_FALSE(a->getAttrBool("is-decorative"));
    frame(3.0);
    EXPECT_DOUBLE_EQ(a->getAttrDouble("opacity"), 0.9);
}

TEST_F(ViewStateTest, TogglingATextOfTwoNamesSetsThemAgain)
{
    // The attribute gives the view a state record although no view-state child is declared.
    loadView(R"(<ui:view _name="a" has-view-states="true"/>)");
    CView* a = v("top.a");
    expectOk(a->setState("x y", true));
    // Both names are active, yet toggling the two together does not clear them. Only the single
    // name toggled below is switched off.
    expectOk(a->toggleState("x y", true));
    EXPECT_TRUE(a->isStateActive("x"));
    EXPECT_TRUE(a->isStateActive("y"));
    expectOk(a->toggleState("x", true));
    EXPECT_FALSE(a->isStateActive("x"));
    EXPECT_TRUE(a->isStateActive("y"));
}

// Each declaration is refused while loading, so the error comes from load() and not from a later
// setState(). The three cases are a reserved attribute, a missing state name and a parent that is
// no view.
TEST_F(ViewStateTest, StateDeclarationErrors)
{
    EXPECT_NE(message(load(R"(<ui:view _name="top" is-root-view="true">
        <ui:view-state _name="s" state-name="x" state-attrs="duration"/></ui:view>)"))
                  .find("Reserved attribute name specified in state-attrs in top.s"),
              std::string::npos);
    EXPECT_NE(message(load(R"(<ui:view _name="top2" is-root-view="true">
        <ui:view-state _name="s" state-attrs="opacity"/></ui:view>)"))
                  .find("State name is empty."),
              std::string::npos);
    EXPECT_NE(message(load(R"(<core:object _name="plain"><ui:view-state _name="s" state-name="x"
        state-attrs="opacity"/></core:object>)"))
                  .find("Parent object is not a view."),
              std::string::npos);
}

// Without state children or "has-view-states" there is no state record. Setting a state then
// succeeds and does nothing.
TEST_F(ViewStateTest, ViewsWithoutStateDataIgnoreStates)
{
    loadView(R"(<ui:view _name="a"/>)");
    CView* a = v("top.a");
    EXPECT_EQ(a->stateData(), nullptr);
    expectOk(a->setState("hover", false));
    EXPECT_FALSE(a->isStateActive("hover"));
}

// \name Commands

struct CommandCase
{
    const char* name;
    const char* command; // attributes of the command on "go"
    const char* states;  // active before the run (immediate)
    bool morphing;       // a cross-fade runs during the run
    // The exact probe entries expected, in order. An empty list means that no step may reach a
    // probe.
    std::vector<std::string> journal;
};

class CommandTest : public ViewStateTest, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(CommandTest, RunsItsStepsOnTheTargets)
{
    const CommandCase& c = GetParam();
    // One tree serves all cases; only the attributes of the command differ. State "fade" exists to
    // start a cross-fade on demand, and "^" in the targets leads from the view to its parent,
    // where the probes are.
    loadView(std::string(R"(<ui:view _name="a" has-view-states="true">
        <ui:view-state _name="f" state-name="fade" state-attrs="color-state" color-state="_F" morph-duration="1"/>
        <ui:view-command _name="c" on-event="go" )") +
             c.command + R"(/>
        <core:object _name="params" popup-tag="menu">
          <ui:param-data _name="p1" attr="x" value="7"/>
        </core:object>
      </ui:view>
      <test:probe _name="probe"/>
      <test:probe _name="probe2"/>)");
    CView* a = v("top.a");
    ASSERT_TRUE(a);
    expectOk(a->setState(c.states, true));
    // A finished fade is noticed at the next frame.
    frame(0.0);
    ASSERT_FALSE(a->isMorphing());
    if (c.morphing)
    {
        // No frame follows, so the one-second fade is still running when the command is run.
        shared()->frameTime = 0.0;
        expectOk(a->setState("fade", false));
        ASSERT_TRUE(a->isMorphing());
    }
    CProbe::journal.clear();
    CAttrMap args;
    // x is 3 here and 7 in the parameter container, so the journal shows which source was used.
    // "other" is never listed for forwarding and must not turn up.
    args["x"].setInt(3);
    args["other"].setInt(4);
    expectOk(a->runCommand("go", &args));
    EXPECT_EQ(CProbe::journal, c.journal) << c.name;
}

// Conditional commands are skipped while a morph runs even if their condition holds; unconditional
// ones run. Container values are filled in first and forwarded ones then replace them, so x
// changes from 7 to 3, and a forwarded name absent from the arguments is passed over. Toggling an
// absent attribute treats it as false and writes 1. Within one command the event comes first, then
// set-attr, then toggle-attr.
const CommandCase kCommands[] = {
    {"set condition met",
     R"(condition-state-set="on" run-event="ping" run-event-target="^.probe")",
     "on",
     false,
     {"ping probe"}},
    {"set condition unmet",
     R"(condition-state-set="on" run-event="ping" run-event-target="^.probe")",
     "",
     false,
     {}},
    {"unset condition met",
     R"(condition-state-unset="on" run-event="ping" run-event-target="^.probe")",
     "",
     false,
     {"ping probe"}},
    {"conditions skip during a morph",
     R"(condition-state-unset="on" run-event="ping" run-event-target="^.probe")",
     "",
     true,
     {}},
    {"unconditional during a morph",
     R"(run-event="ping" run-event-target="^.probe")",
     "",
     true,
     {"ping probe"}},
    {"both targets",
     R"(run-event="ping" run-event-target="^.probe ^.probe2")",
     "",
     false,
     {"ping probe", "ping probe2"}},
    {"container arguments",
     R"(run-event="poke" run-event-target="^.probe" run-event-params="^.params")",
     "",
     false,
     {"poke probe x=7"}},
    {"forwarded argument replaces",
     R"(run-event="poke" run-event-target="^.probe" run-event-params="^.params"
       run-event-forward-params="x missing")",
     "",
     false,
     {"poke probe x=3"}},
    {"set-attr on a target",
     R"(set-attr="y" set-attr-target="^.probe" set-attr-value="5")",
     "",
     false,
     {"set y=5"}},
    {"toggle-attr on an absent attribute",
     R"(toggle-attr="z" toggle-attr-target="^.probe")",
     "",
     false,
     {"set z=1"}},
    {"step order",
     R"(run-event="ping" run-event-target="^.probe" set-attr="x" set-attr-target="^.probe"
       set-attr-value="1" toggle-attr="z" toggle-attr-target="^.probe")",
     "",
     false,
     {"ping probe", "set x=1", "set z=1"}},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandTest, testing::ValuesIn(kCommands));

TEST_F(ViewStateTest, AMissingFirstTargetLogsOnceAndTheSecondStillRuns)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c" on-event="go" run-event="ping" run-event-target="^.nothing ^.probe"/>
      </ui:view>
      <test:probe _name="probe"/>)");
    CLogCapture log;
    CProbe::journal.clear();
    // A run without arguments is allowed, so null is passed here.
    expectOk(v("top.a")->runCommand("go", nullptr));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"ping probe"}));
    ASSERT_EQ(log.lines.size(), 1u);
    // The message quotes the path as it was written in the command, followed by the event name and
    // the path of the view.
    EXPECT_EQ(log.lines[0], "Target not found: '^.nothing' (command go) // top.a");
}

TEST_F(ViewStateTest, StateCommandsChangeTheTargetViewAndSetStateCommandsOrder)
{
    loadView(R"(<ui:view _name="a" has-view-states="true">
        <ui:view-command _name="c1" on-event="go" set-state="x y" state-target="."/>
        <ui:view-command _name="c2" on-event="go" unset-state="y" toggle-state="z" state-target="."/>
        <ui:view-command _name="c3" on-event="go" set-state="w"/>
      </ui:view>)");
    CView* a = v("top.a");
    // Commands for the same event run in the order of declaration. c1 switches x and y on, then c2
    // takes y off again and toggles z on. In the reverse order y would stay active.
    expectOk(a->runCommand("go", nullptr));
    EXPECT_TRUE(a->isStateActive("x"));
    EXPECT_FALSE(a->isStateActive("y"));
    EXPECT_TRUE(a->isStateActive("z"));
    // No state target: nothing happens.
    EXPECT_FALSE(a->isStateActive("w"));
}

TEST_F(ViewStateTest, AParamContainerChildWithAnotherTagFails)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c" on-event="go" run-event="ping" run-event-target="^.probe"
                         run-event-params="^.params"/>
        <core:object _name="params"><test:probe _name="bad"/></core:object>
      </ui:view>
      <test:probe _name="probe"/>)");
    CProbe::journal.clear();
    // The document loads without complaint; the child's tag is checked only when the command
    // gathers its parameters. That happens before the event is sent, so the probe hears nothing.
    const std::string text = message(v("top.a")->runCommand("go", nullptr));
    EXPECT_NE(text.find("Unexpected tag 'test:probe', expected <param>."), std::string::npos) << text;
    EXPECT_EQ(CProbe::journal, std::vector<std::string>{});
}

TEST_F(ViewStateTest, ABridgedEventRunsLater)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c" on-event="go" run-event="ping" run-event-target="^.probe"
                         is-run-event-bridged="true"/>
      </ui:view>
      <test:probe _name="probe"/>)");
    // Must be set before the run, or the bridge would execute the event inside postEvent().
    bridge.deferred = true;
    CProbe::journal.clear();
    expectOk(v("top.a")->runCommand("go", nullptr));
    EXPECT_EQ(CProbe::journal, std::vector<std::string>{});
    ASSERT_EQ(bridge.posted.size(), 1u);
    // Only now does the handler send the event on to the probe.
    bridge.deliver();
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"ping probe"}));
}

TEST_F(ViewStateTest, ACommandThatReleasesItsViewEndsTheRun)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c1" on-event="go" run-event="action" run-event-target="^.probe"
                         set-attr="x" set-attr-target="^.probe" set-attr-value="1"/>
        <ui:view-command _name="c2" on-event="go" run-event="ping" run-event-target="^.probe"/>
      </ui:view>
      <test:probe _name="probe"/>)");
    auto* probe = dynamic_cast<CProbe*>(root->findObject("top.probe"));
    CView* a = v("top.a");
    // The view is released from inside an event that its own command sent. The action returns no
    // error, so the run has to end because the view is gone and not because a step failed.
    probe->action = [a](CAttrMap&)
    {
        a->release();
        return nullptr;
    };
    CProbe::journal.clear();
    // Under ASan a step after the release would read freed memory.
    expectOk(a->runCommand("go", nullptr));
    // Neither the set-attr step of c1 nor the whole of c2 may follow the release.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"action probe"}));
    EXPECT_EQ(root->findObject("top.a"), nullptr);
}

TEST_F(ViewStateTest, ACommandThatReleasesItselfEndsTheRun)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c1" on-event="go" run-event="action" run-event-target="^.probe"
                         set-attr="x" set-attr-target="^.probe" set-attr-value="1"/>
      </ui:view>
      <test:probe _name="probe"/>)");
    auto* probe = dynamic_cast<CProbe*>(root->findObject("top.probe"));
    // Looked up beforehand, because the action needs the pointer while the command is running.
    CObject* command = root->findObject("top.a.c1");
    probe->action = [command](CAttrMap&)
    {
        // Only the command goes away and its view lives on, so the view can be asked to run the
        // same event again below.
        command->release();
        return nullptr;
    };
    CProbe::journal.clear();
    expectOk(v("top.a")->runCommand("go", nullptr));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"action probe"}));
    EXPECT_EQ(root->findObject("top.a.c1"), nullptr);
    // The list forgot it: a second run does nothing.
    expectOk(v("top.a")->runCommand("go", nullptr));
    EXPECT_EQ(CProbe::journal.size(), 1u);
}

// The command sends its view the very event it listens for. The nesting limit turns the endless
// recursion into an ordinary error that reaches the outermost caller.
TEST_F(ViewStateTest, ACommandRunningItsOwnEventStopsAtTheNestingLimit)
{
    loadView(R"(<ui:view _name="a">
        <ui:view-command _name="c" on-event="mouse-press" run-event="mouse-press" run-event-target="."/>
      </ui:view>)");
    const std::string text = message(v("top.a")->runCommand("mouse-press", nullptr));
    EXPECT_NE(text.find("Commands nested too deeply"), std::string::npos) << text;
}

// \name Colours

TEST_F(ViewStateTest, ResolvesRowsTimesNamesWithPrefixAndAbsoluteNames)
{
    // "Knob" is put in front of each name unless the name starts with "/" or the slot is marked as
    // an absolute path.
    loadView(R"(<ui:view _name="a" color="Knob" color-slots="Ring|/Abs">
        <ui:view-color-slot _name="s" slot-index="3" color="Far" is-color-abs-path="true"/>
      </ui:view>)");
    CView* a = v("top.a");
    CViewColors& c = *a->colors();
    // The record already has one entry, which is overwritten; the other two are added behind it.
    c.colorEntries[0] = "Face";
    c.colorEntries.add("/Top");
    c.colorEntries.add("Edge");
    // Adds a second row whose names end in "_hot". The index is set back to 0 afterwards so that
    // the first lookups use the plain row.
    c.selectState("hot");
    c.stateIndex = 0;
    // The entries were written directly, so the record has to be told that its resolved colours
    // are out of date.
    c.isChanged = true;
    c.resolve();
    // Two rows of three names, stored row after row: column 2 of row 1 is at 1 * 3 + 2 = 5.
    ASSERT_EQ(c.resolvedColors.count(), 6);
    const char* const expected[] = {"KnobFace", "Top", "KnobEdge", "KnobFace_hot", "Top_hot", "KnobEdge_hot"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(palette()->nameOf(c.resolvedColors[i]), expected[i]) << i;
    // Slots: two from "color-slots", the child's at 3, the empty one between.
    ASSERT_EQ(c.slotNames.count(), 4);
    EXPECT_EQ(palette()->nameOf(c.getSlotColor(0)), "KnobRing");
    EXPECT_EQ(palette()->nameOf(c.getSlotColor(1)), "Abs");
    // The unnamed slot resolves to the prefix alone.
    EXPECT_EQ(palette()->nameOf(c.getSlotColor(2)), "Knob");
    EXPECT_EQ(palette()->nameOf(c.getSlotColor(3)), "Far");
    // Changing the row needs no new resolve, since the colours of both rows are already there.
    c.stateIndex = 1;
    EXPECT_EQ(palette()->nameOf(c.getSlotColor(0)), "KnobRing_hot");
    EXPECT_EQ(palette()->nameOf(c.getColor(2)), "KnobEdge_hot");
    EXPECT_EQ(palette()->nameOf(c.disabledColor), "Disabled");
    // Resolved until something changes.
    const size_t asked = palette()->asked.size();
    // Nothing has changed since the last resolve, so the palette must not be asked again.
    c.resolve();
    EXPECT_EQ(palette()->asked.size(), asked);
}

TEST_F(ViewStateTest, ASlotOutsideTheRowTakesTheLoggedFallback)
{
    loadView(R"(<ui:view _name="a" color-slots="One|Two"/>)");
    CViewColors& c = *v("top.a")->colors();
    // Gives the table a second row, so that flat position 2 exists and a check against the table's
    // total size would let slot 2 through.
    c.selectState("x");
    c.stateIndex = 0;
    CLogCapture log;
    // Slot 2 of row 0 would be slot 0 of row 1.
    EXPECT_EQ(c.getSlotColor(2), &palette()->fallback);
    EXPECT_EQ(c.getSlotColor(-1), &palette()->fallback);
    ASSERT_EQ(log.lines.size(), 2u);
    // Only the start is compared, because the path of the view follows.
    EXPECT_EQ(log.lines[0].rfind("WRONG SLOT INDEX 2 (state 0) // ", 0), 0u) << log.lines[0];
}

TEST_F(ViewStateTest, RawNamesTakeRawColoursAndOnlyWhereThereIsOne)
{
    loadView(R"(<ui:view _name="a"/>)");
    CViewColors& c = *v("top.a")->colors();
    CColor raw;
    // Raw entries are matched to rawColors by position. Two entries ask for a raw colour but only
    // one is supplied, which leaves entry 1 without a partner.
    c.colorEntries[0] = "RAW";
    c.colorEntries.add("RAW");
    c.rawColors.add(&raw);
    c.isChanged = true;
    // There is no call to resolve() here; the lookup itself brings the changed record up to date.
    EXPECT_EQ(c.getColor(0), &raw);
    // Beyond the raw list there is no colour (and nothing is read out of bounds);
    // beyond the entries the logged palette fallback.
    EXPECT_EQ(c.getColor(1), nullptr);
    EXPECT_EQ(c.getColor(2), &palette()->fallback);
}

TEST_F(ViewStateTest, ANegativeSlotIndexIsLoggedAndIgnored)
{
    // Created before loading, because the message is logged while the slot child is being loaded.
    CLogCapture log;
    loadView(
        R"(<ui:view _name="a" color-slots="One"><ui:view-color-slot _name="s" slot-index="-2" color="X"/></ui:view>)");
    // The one slot from "color-slots" remains; the refused index neither adds a slot nor removes
    // one.
    EXPECT_EQ(v("top.a")->colors()->slotNames.count(), 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "Negative slot-index -2 ignored // top.a.s");
}

TEST_F(ViewStateTest, WithoutAPaletteTheRecordKeepsNoColours)
{
    loadView(R"(<ui:view _name="a"/>)");
    CView* top = v("top");
    CViewColors& c = *v("top.a")->colors();
    // Only the record of the root view loses its palette. The lookups on "a" then give null, which
    // shows that a child depends on the palette held above it.
    top->colors()->palette = nullptr;
    CLogCapture log;
    // The fallback colour belongs to the palette too, so without one the result is null and not a
    // fallback.
    EXPECT_EQ(c.getSlotColor(0), nullptr);
    EXPECT_EQ(c.getColor(0), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "PALETTE IS NULL");
}

} // namespace
