// The drag controller on a real product instance, hosted by a plain view of a
// headless editor whose pointer the injector moves: the limit at the range,
// scale drags and their read-out, the centre, element ranges, the update timer
// on the manual clock, wheel entries, masters, and the curve editor's selection.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"

#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

// The host "ui.top.h" covers the window (300 x 600); the parameters live under
// "ui.p" (a counting owner): "gain" and "type" on the band parameters, "count"
// a plain value; the read-out "ui.top.h.box.readout" starts hidden.
class ControllerTest : public testing::Test
{
protected:
    // Order matters here: the creators must be registered before the product starts, and the
    // product must run before its parameters can be set.
    void SetUp() override
    {
        ASSERT_EQ(registerValuesCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        // The gain is stored as a linear factor: 1 is 0 dB, the middle of the range.
        w.setAll("eq.gain", 4, 1.0);
        // The type starts at plain value 1, which the first wheel step of the discrete test counts
        // up from.
        w.setAll("eq.type", 4, 1.0);
    }
    // Controllers: (name, attributes) pairs; the host also holds the stand-in
    // curve editor "cs" (its "update-fps" 0).
    void open(const std::vector<std::pair<std::string, std::string>>& controllers,
              const std::string& settings = "drag-precision=\"0\" "
                                            "mouse-wheel-precision=\"1\" "
                                            "shift-key-precision=\"0\"",
              const std::string& countValue = "2")
    {
        std::string body = R"(<ui:view _name="h" placement="overlay" width="300" height="600">
            <test:surface-stand-in _name="cs" placement="overlay" width="0" height="0" update-fps="0"/>
            <ui:view _name="box" placement="overlay" width="0" height="0" is-hidden="1">
              <ui:view _name="readout" placement="overlay" width="0" height="0"/>
            </ui:view>)";
        // The controllers go inside "h" before its closing tag, so they are found as "top.h." plus
        // their name. They have zero size, as the tests call their handlers directly instead of
        // hitting them with the pointer.
        for (const auto& [name, attrs] : controllers)
            body +=
                "<ui:ui-param-controller _name=\"" + name +
                "\" placement=\"overlay\" width=\"0\" height=\"0\" interface-client=\"ui.interface-client\" "
                "timer-tag=\"timer-tpl\" active-audio-groups=\"ui.groups\" " +
                attrs + "/>";
        body += "</ui:view>";
        body = R"(<test:counting-owner _name="p-host"/>)" + body;
        ASSERT_EQ(ed.open(w, body, 1.0, 300, 600, settings), "");
        // The parameters under a counting owner beside the views.
        auto* owner = ed.find<CObject>("top.p-host");
        ASSERT_TRUE(owner);
        // The parameters are added after the document has loaded, so the paths in the controllers'
        // "ui-param" attributes name nothing yet while the controllers are being created. A test
        // below relies on this order.
        for (auto [name, attrs] : {std::pair{"gain", "bridge=\"ui.gain\""},
                                   {"type", "bridge=\"ui.type\""},
                                   {"count", "is-simple-attr=\"1\""}})
            ed.addChild(owner, "ui:ui-param", name, attrs);
        ASSERT_EQ(
            chainText(
                ed.find<CUIParam>("top.p-host.count")->setSimpleAttrText(CString(countValue.c_str()), true)),
            "");
        ed.deliver();
        gain = ed.find<CUIParam>("top.p-host.gain");
        ASSERT_TRUE(gain && gain->isActive());
        ASSERT_GE(gain->getItemCount(-1), 4);
        // Taken last, so that entries made while opening don't count in added().
        baseline = history().size();
    }
    CUIParamController* c(const std::string& name) { return ed.find<CUIParamController>("top.h." + name); }
    // Reads the stored value from the audio parameter itself, under its lock, and maps it to 0..1
    // through the bridge. This checks what reached the product, not what the UI parameter shows. A
    // missing element gives -1, which no expected value equals.
    double base(const char* param, int element, int group = 0)
    {
        CAudioParam* p = w.param(param);
        CAudioParamLock lock(p);
        if (p->values.elementCount(group) <= element)
            return -1.0;
        const char* bridge = std::string(param) == "eq.gain" ? "gain" : "type";
        return ed.find<CParamBridge>(bridge)->valueToNorm(0, p->values.groupValues(group)[element]);
    }
    void setGain(int element, double v)
    {
        gain->setNormValue(element, -1, CUIParamValue{{v, 0.0, 0.0, 0.0}});
        ed.deliver();
    }
    std::vector<std::string> history()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(text(names[i]));
        return out;
    }
    // Delivers first, so that changes still waiting in the queue are in the history before it is
    // counted.
    size_t added()
    {
        ed.deliver();
        return history().size() - baseline;
    }

    // Declared before the editor so that it is destroyed after it: the editor is opened on this
    // instance.
    zuntest::ProductInstance w;
    ValuesEditor ed;
    CUIParam* gain = nullptr;
    size_t baseline = 0;
};

TEST_F(ControllerTest, LimitAtTheRangeStopsAccumulatingTravel)
{
    // 0.05 x 0.1: 0.005 per pixel, upward drags raise the value.
    open({{"v", "ui-param=\"ui.top.p-host.gain\" is-vertical=\"1\" sensitivity=\"0.1\""}});
    setGain(0, 0.9);
    // The press carries no coordinates, so the pointer must already be at the starting point when
    // it is called.
    ed.user().move(100, 300);
    // Element 0, a count of 1 and no master. Other tests pass -1 and -1 to take the elements given
    // by the count parameter.
    c("v")->handleMousePress(CUIParamController::Shift, 0, 1, nullptr, false, false);
    // 30 pixels up give 0.9 + 0.15 = 1.05, written as 1. The next 50 pixels lie beyond the limit
    // and are dropped, so 10 pixels back give 1.05 - 0.05 = 1 and 10 more give 0.95. If the
    // dropped travel counted, the last step would stand at 0.9 + 0.3 = 1.2 and still write 1.
    const struct
    {
        double y, value;
    } steps[] = {{270, 1.0}, {220, 1.0}, {230, 1.0}, {240, 0.95}};
    for (const auto& step : steps)
    {
        ed.user().move(100, step.y);
        c("v")->handleMouseMove(false, false, true);
        ed.deliver();
        EXPECT_NEAR(base("eq.gain", 0), step.value, 1e-9) << step.y;
    }
    c("v")->handleMouseRelease();
    // Four moves between one press and one release make a single history entry.
    EXPECT_EQ(added(), 1u);
}

TEST_F(ControllerTest, WithoutSensitivityADragChangesNothing)
{
    // No "sensitivity" attribute is given, so even 100 pixels of travel leave the gain at its
    // initial 0.5.
    open({{"v", "ui-param=\"ui.top.p-host.gain\" is-vertical=\"1\""}});
    ed.user().move(100, 300);
    c("v")->handleMousePress(CUIParamController::Shift, 0, 1, nullptr, false, false);
    ed.user().move(100, 200);
    c("v")->handleMouseMove(false, false, true);
    c("v")->handleMouseRelease();
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.5, 1e-12);
}

TEST_F(ControllerTest, ScaleDragShowsItsFactorInTheReadout)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\" ui-param-count=\"ui.top.p-host.count\" is-vertical=\"1\" "
                "sensitivity=\"0.1\" scale-readout=\"ui.top.h.box.readout\""}});
    setGain(0, 0.2);
    setGain(1, 0.6);
    auto* readout = ed.find<CObject>("top.h.box.readout");
    // Showing and hiding acts on the read-out's parent, while the title is set on the read-out
    // itself.
    auto* box = ed.find<CObject>("top.h.box");
    ed.user().move(100, 300);
    CAttrMap start;
    ASSERT_EQ(chainText(c("v")->runEvent(CString("start-scale"), start)), "");
    EXPECT_EQ(text(readout->getAttrString("title")), "100%");
    EXPECT_FALSE(box->getAttrBool("is-hidden"));
    EXPECT_EQ(c("v")->draggedCount(), 2);
    EXPECT_DOUBLE_EQ(c("v")->centre(), 0.4);
    // 50 pixels up at 0.005: factor 1.25; then 240 down from the press: -0.2.
    const struct
    {
        double y;
        const char* title;
        // Each value is centre + (start - centre) x factor. For 1.25: 0.4 - 0.2 x 1.25 = 0.15 and
        // 0.4 + 0.2 x 1.25 = 0.65. For -0.2 the two change sides: 0.44 and 0.36. The factor
        // applies to the values at the start of the drag; applied to the previous step's 0.15 it
        // would give 0.45.
        double v0, v1;
    } steps[] = {{250, "125%", 0.15, 0.65}, {540, "-20%", 0.44, 0.36}};
    for (const auto& step : steps)
    {
        ed.user().move(100, step.y);
        CAttrMap advance;
        ASSERT_EQ(chainText(c("v")->runEvent(CString("advance-scale"), advance)), "");
        ed.deliver();
        EXPECT_EQ(text(readout->getAttrString("title")), step.title);
        EXPECT_NEAR(base("eq.gain", 0), step.v0, 1e-9);
        EXPECT_NEAR(base("eq.gain", 1), step.v1, 1e-9);
    }
    ASSERT_EQ(chainText(c("v")->runEvent(CString("finish-scale"))), "");
    EXPECT_TRUE(box->getAttrBool("is-hidden"));
    EXPECT_EQ(added(), 1u);
}

TEST_F(ControllerTest, ScaleDragSkipsElementsOutsideTheCurveEditorsSelection)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\" ui-param-count=\"ui.top.p-host.count\" is-vertical=\"1\" "
                "sensitivity=\"0.1\" control-surface=\"ui.top.h.cs\""}});
    setGain(0, 0.2);
    setGain(1, 0.6);
    // Set before the press, so the selection is in place when the drag begins.
    ed.find<CSurfaceStandIn>("top.h.cs")->selected = {1};
    ed.user().move(100, 300);
    c("v")->handleMousePress(CUIParamController::Scale, -1, -1, nullptr, false, false);
    ed.user().move(100, 250);
    c("v")->handleMouseMove(false, false, false);
    c("v")->handleMouseRelease();
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.2, 1e-9);
    // The centre is still 0.4, taken from both elements although just one is selected: 0.4 + 0.2 x
    // 1.25 = 0.65. Around its own value, 0.6, the selected element would not have moved.
    EXPECT_NEAR(base("eq.gain", 1), 0.65, 1e-9);
}

// One "scale" event on the values 0.2 and 0.6. Factor 2 around 0.4 gives 0 and 0.8; a missing
// factor acts as 0 and puts both on the centre. With a count of 1 the centre is the element's own
// 0.2, so it stays. With "is-axis-zero" the centre is 0 dB, at 0.5: 0.5 - 0.3 x 2 = -0.1 is
// limited to 0, and 0.6 becomes 0.7. Naming element 1 alone keeps the common centre 0.4, hence
// 0.8.
struct ScaleCase
{
    const char* name;
    const char* count; // the plain "count" value
    const char* args;  // the "scale" event's parameters
    const char* attrs; // more controller attributes
    double v0, v1;     // after the event
};

// Values 0.2 and 0.6 at elements 0 and 1 (the centre of all elements 0.4).
const ScaleCase kScaleCases[] = {
    {"FactorTwo", "2", "scale=2", "", 0.0, 0.8},
    {"WithoutFactorToTheCentre", "2", "", "", 0.4, 0.4},
    {"OneElementAroundItself", "1", "scale=3", "", 0.2, 0.6},
    {"AxisZeroAroundDisplayZero", "2", "scale=2", "is-axis-zero=\"1\"", 0.0, 0.7},
    {"OnlyTheNamedElement", "2", "scale=2 element=1 element-count=1", "", 0.2, 0.8},
};

class ScaleEventTest : public ControllerTest, public testing::WithParamInterface<ScaleCase>
{
};

TEST_P(ScaleEventTest, ScalesAroundTheCentreInOneEntry)
{
    const ScaleCase& k = GetParam();
    open({{"v",
           std::string("ui-param=\"ui.top.p-host.gain\" ui-param-count=\"ui.top.p-host.count\" ") + k.attrs}},
         "drag-precision=\"0\" mouse-wheel-precision=\"1\" shift-key-precision=\"0\"", k.count);
    setGain(0, 0.2);
    setGain(1, 0.6);
    // Taken again after the two preparing writes, so that the count at the end covers the event
    // alone.
    baseline = history().size();
    CAttrMap args;
    std::string list = k.args;
    // Splits the list at spaces into name=number pairs. For the last pair find() returns npos,
    // which min() cuts to the list's length, and the next start then lies past the end. An empty
    // list leaves the map empty, which is the case without a factor.
    for (size_t at = 0; at < list.size();)
    {
        const size_t end = std::min(list.find(' ', at), list.size());
        const std::string pair = list.substr(at, end - at);
        const size_t eq = pair.find('=');
        args[CString(pair.substr(0, eq).c_str())].setDouble(std::stod(pair.substr(eq + 1)));
        at = end + 1;
    }
    ASSERT_EQ(chainText(c("v")->runEvent(CString("scale"), args)), "");
    EXPECT_NEAR(base("eq.gain", 0), k.v0, 1e-9);
    EXPECT_NEAR(base("eq.gain", 1), k.v1, 1e-9);
    EXPECT_EQ(added(), 1u);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ScaleEventTest, testing::ValuesIn(kScaleCases),
                         [](const testing::TestParamInfo<ScaleCase>& i)
                         { return std::string(i.param.name); });

struct CountCase
{
    const char* count;
    int dragged;
};

// 2.5 goes up to 3, where rounding half to even would give 2, and 3.49 goes down to 3. -0.5 rounds
// away from zero to -1, and a negative count drags nothing.
const CountCase kCountCases[] = {{"2.5", 3}, {"-0.5", 0}, {"3.49", 3}, {"0", 0}};

class ElementCountTest : public ControllerTest, public testing::WithParamInterface<CountCase>
{
};

TEST_P(ElementCountTest, AllElementsFollowTheCountRoundedHalfAwayFromZero)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\" ui-param-count=\"ui.top.p-host.count\" is-vertical=\"1\" "
                "sensitivity=\"0.1\""}},
         "drag-precision=\"0\" mouse-wheel-precision=\"1\" shift-key-precision=\"0\"", GetParam().count);
    ed.user().move(100, 300);
    c("v")->handleMousePress(CUIParamController::Shift, -1, -1, nullptr, false, false);
    EXPECT_EQ(c("v")->draggedCount(), GetParam().dragged);
    ed.user().move(100, 280);
    c("v")->handleMouseMove(false, false, true);
    c("v")->handleMouseRelease();
    ed.deliver();
    // Goes over four elements whatever the count, to show that those past it keep 0.5. The dragged
    // ones gain 20 pixels x 0.005 = 0.1.
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(base("eq.gain", x), x < GetParam().dragged ? 0.6 : 0.5, 1e-9) << x;
}

INSTANTIATE_TEST_SUITE_P(Table, ElementCountTest, testing::ValuesIn(kCountCases));

TEST_F(ControllerTest, WheelNotchesMergePerElement)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\""}});
    // Read back from the settings object, so the expected values follow the step in force.
    const double step = ed.settings()->mouseWheelPrecision;
    for (int i = 0; i < 3; ++i)
        c("v")->handleMouseWheel(0, 1, false, 1.0);
    // Three notches on element 0 share one entry; the notch on element 1 below starts a second.
    EXPECT_EQ(added(), 1u);
    c("v")->handleMouseWheel(1, 1, false, 1.0);
    EXPECT_EQ(added(), 2u);
    EXPECT_NEAR(base("eq.gain", 0), 0.5 + 3 * step, 1e-9);
    EXPECT_NEAR(base("eq.gain", 1), 0.5 + step, 1e-9);
    // Shift takes the fine factor.
    c("v")->handleMouseWheel(1, 1, true, -1.0);
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 1), 0.5 + step - step * ed.settings()->shiftKeyPrecision, 1e-9);
}

TEST_F(ControllerTest, DiscreteWheelStepsOneUnitPerNotch)
{
    open({{"t", "ui-param=\"ui.top.p-host.type\""}});
    auto* bridge = ed.find<CParamBridge>("type");
    const double one = bridge->valueToNorm(0, 1.0);
    // The size of the delta doesn't matter: 5 and 0.02 both go up by one, -7 goes down by one. The
    // direction turns at a small positive delta, not at zero, since 0.01 already steps down. The
    // plain value runs 1, 2, 3, 2, 1.
    const struct
    {
        double delta, plain;
    } steps[] = {{5.0, 2.0}, {0.02, 3.0}, {0.01, 2.0}, {-7.0, 1.0}};
    for (const auto& step : steps)
    {
        c("t")->handleMouseWheel(0, 1, false, step.delta);
        ed.deliver();
        EXPECT_NEAR(base("eq.type", 0), bridge->valueToNorm(0, step.plain), 1e-12) << step.delta;
    }
    // Guards the comparisons above: with a bridge that maps everything to 0 they would hold
    // without any step.
    EXPECT_GT(one, 0.0);
}

TEST_F(ControllerTest, FollowerOnTheMastersBridgeJoinsItsEntry)
{
    open({{"a", "ui-param=\"ui.top.p-host.gain\" is-vertical=\"1\" sensitivity=\"0.1\""},
          {"b", "ui-param=\"ui.top.p-host.gain\" is-vertical=\"1\" sensitivity=\"0.1\""}});
    ed.user().move(100, 300);
    c("a")->handleMousePress(CUIParamController::Shift, 0, 1, nullptr, false, false);
    // The master is passed in after its own press, when its change group can already take the
    // follower's writes. Both write through the same bridge, so the follower opens no group of its
    // own.
    c("b")->handleMousePress(CUIParamController::Shift, 1, 1, c("a"), false, false);
    ed.user().move(100, 280);
    c("a")->handleMouseMove(false, false, true);
    c("b")->handleMouseMove(false, false, true);
    EXPECT_TRUE(c("a")->isChangeGroupOpen());
    EXPECT_FALSE(c("b")->isChangeGroupOpen());
    // The follower is released first, so its last write still falls inside the master's open group
    // and the history gains one entry, not two.
    c("b")->handleMouseRelease();
    c("a")->handleMouseRelease();
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.6, 1e-9);
    EXPECT_NEAR(base("eq.gain", 1), 0.6, 1e-9);
    EXPECT_EQ(added(), 1u);
}

TEST_F(ControllerTest, UpdateTimerWritesOnlyAtTicksAndAtTheRelease)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\" is-vertical=\"1\" sensitivity=\"0.1\" update-fps=\"30\""}});
    ASSERT_TRUE(c("v")->updateTimer());
    ed.user().move(100, 300);
    c("v")->handleMousePress(CUIParamController::Shift, 0, 1, nullptr, false, false);
    ed.user().move(100, 290);
    c("v")->handleMouseMove(false, false, true);
    ed.deliver();
    // The move alone writes nothing; its 10 pixels wait for the next tick.
    EXPECT_NEAR(base("eq.gain", 0), 0.5, 1e-12);
    // At 30 per second a tick comes about every 0.033 s, so 0.04 s covers the first tick but not
    // the second at 0.067 s.
    ed.advance(0.04);
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.55, 1e-9);
    ed.user().move(100, 280);
    c("v")->handleMouseMove(false, false, true);
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.55, 1e-9);
    // No tick has passed since the last move, so the release itself must write the remaining 0.05.
    c("v")->handleMouseRelease();
    ed.deliver();
    EXPECT_NEAR(base("eq.gain", 0), 0.6, 1e-9);
    EXPECT_EQ(added(), 1u);
}

TEST_F(ControllerTest, ControlSurfaceRateReleasesTheTimerAndGovernsFromThen)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\" update-fps=\"30\" control-surface=\"ui.top.h.cs\""}});
    ASSERT_TRUE(c("v")->updateTimer());
    // Until this first event the controller runs on its own rate of 30. The notch makes it take
    // over the rate of the surface, which open() sets to 0, and the timer goes.
    c("v")->handleMouseWheel(0, 1, false, 1.0);
    EXPECT_EQ(c("v")->updateTimer(), nullptr);
    // Setting the controller's own rate again brings no timer back, as the surface's rate now
    // governs.
    ASSERT_EQ(chainText(c("v")->setAttrInt(CString("update-fps"), 30, true)), "");
    EXPECT_EQ(c("v")->updateTimer(), nullptr);
}

TEST_F(ControllerTest, ValuesBeforeTheParameterWasFoundAreZero)
{
    open({{"v", "ui-param=\"ui.top.p-host.gain\""}});
    // The getters don't look the parameter up; they return 0 while it is unknown.
    EXPECT_EQ(c("v")->getUIParam(), nullptr);
    EXPECT_DOUBLE_EQ(c("v")->getNormValue(0), 0.0);
    EXPECT_DOUBLE_EQ(c("v")->getValue(0), 0.0);
    // A notch with delta 0 makes the controller find its parameter without moving the value, so
    // the 0.5 read afterwards is the initial gain.
    c("v")->handleMouseWheel(0, 1, false, 0.0);
    EXPECT_EQ(c("v")->getUIParam(), gain);
    EXPECT_DOUBLE_EQ(c("v")->getNormValue(0), 0.5);
}

} // namespace
