// The level meter's knob link: mouse events reach the knob named by
// "target-knob" with the meter's flags, and a drag ends with the pointer on
// the threshold mark along the meter, where it was across it.
#include "LevelMeterTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Analysis/CLevelMeterDragTarget.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace metertest;

// Records what it is handed; stands in for the threshold knob.
class CRecordingKnob : public CView, public CLevelMeterDragTarget
{
public:
    // One recorded event. The flags keep their false defaults when the event has no attribute map
    // or the map lacks that attribute.
    struct Call
    {
        std::string event;
        bool fromMeter = false;
        bool inverse = false;
        bool vertical = false;
        // Tells an absent inverse attribute from one that is present and false; `inverse` alone
        // reads false in both cases.
        bool hasInverse = false;
    };

    // Adds nothing to CView's table; the events are captured by the virtual overrides below.
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }

    // Enter and exit carry no attribute map, so they are recorded with null and can never show a
    // meter flag.
    CError* onMouseEnter() override { return record("enter", nullptr); }
    CError* onMouseExit() override { return record("exit", nullptr); }
    CError* onMouseMove(CAttrMap& a) override { return record("move", &a); }
    CError* onMousePress(CAttrMap& a) override { return record("press", &a); }
    CError* onMousePressR(CAttrMap& a) override { return record("press-r", &a); }
    CError* onMouseRelease(CAttrMap& a) override { return record("release", &a); }
    CError* onMouseReleaseR(CAttrMap& a) override { return record("release-r", &a); }
    CError* onMouseWheel(CAttrMap& a) override { return record("wheel", &a); }
    CError* onMouseXButtonRelease(CAttrMap& a) override { return record("xbutton-release", &a); }

    // Shared by all the overrides. The call is stored before the failure check, so an event that
    // is made to fail still appears in `calls`.
    CError* record(const char* event, CAttrMap* args)
    {
        Call c;
        c.event = event;
        if (args)
        {
            // Copies a boolean attribute into `out` and returns whether it was there; a missing
            // attribute leaves `out` untouched.
            auto flag = [&](const char* name, bool& out)
            {
                auto* v = args->find(CString(name));
                if (v)
                    out = v->value.getBool();
                return v != nullptr;
            };
            flag("is-from-level-meter", c.fromMeter);
            c.hasInverse = flag("is-level-meter-inverse", c.inverse);
            flag("is-level-meter-vertical", c.vertical);
        }
        calls.push_back(c);
        if (failOn == event)
            return raiseError(CString("knob refused"));
        return nullptr;
    }

    std::vector<Call> calls;
    // Name of the event that should return an error, spelled as in the overrides, for example
    // "move" or "release".
    std::string failOn;
};

// Must run before a window is built from a layout that names "test:recording-knob". Every
// LinkedMeter calls it, and the function-local static makes the registration happen once per
// process.
void registerKnobStandIn()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CRecordingKnob>("test:recording-knob"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// What varies between tests. The defaults give a vertical, non-inverse meter whose link resolves,
// so a test changes only the part it is about.
struct LinkSetup
{
    bool vertical = true;
    bool inverse = false;
    // Names the view "k", not the recorder itself: the recorder is k's child "knob-base", and that
    // child is what getTargetKnob() is expected to return.
    std::string target = "^k";
    bool thresholds = true;
};

// A meter of 20 x 100 (or 100 x 20) with its scale ruler, a threshold at
// -12 dB on bar 0 and, beside it, "k" holding the knob stand-in.
struct LinkedMeter
{
    explicit LinkedMeter(const LinkSetup& s)
        : window(setup(s))
    {
        // The window has to settle before the meter pointer is taken and the knob is looked up by
        // its path.
        window.settle();
        meter = window.meter;
        // Null if the path finds nothing or finds another type, so tests assert on it before use.
        knob = dynamic_cast<CRecordingKnob*>(window.w.e.ui->findObject(CString(".root.k.knob-base")));
        if (meter && s.thresholds)
        {
            // The threshold is set straight on the meter, not through the layout. The -12 is
            // repeated in markAlong(), so the two must change together.
            meter->hasThresholdBridge = true;
            meter->thresholds[0] = -12.0;
            meter->currentThreshold = 0;
        }
    }

    // Static because it runs in the constructor's initializer list, before any member exists; it
    // also registers the knob type ahead of the window's construction.
    static MeterSetup setup(const LinkSetup& s)
    {
        registerKnobStandIn();
        MeterSetup m;
        m.meter = {{"is-vertical", s.vertical ? "true" : "false"},
                   {"lamp-size", "8"},
                   {"is-update-ruler-scale", "true"},
                   {"is-threshold-inverse", s.inverse ? "true" : "0"},
                   {"target-knob", s.target}};
        // Only the horizontal case sets a size; the vertical one relies on the MeterSetup
        // defaults.
        if (!s.vertical)
        {
            m.width = 100;
            m.height = 20;
        }
        // Two siblings with the same shape: "k" has a recorder as its "knob-base", "plain" has an
        // ordinary view under that name. The second lets a test reach an existing object that
        // cannot act as a knob.
        m.siblings = {node("ui:view", "k", {{"placement", "overlay"}, {"width", "10"}, {"height", "10"}},
                           {node("test:recording-knob", "knob-base",
                                 {{"placement", "overlay"}, {"width", "10"}, {"height", "10"}})}),
                      node("ui:view", "plain", {{"placement", "overlay"}, {"width", "10"}, {"height", "10"}},
                           {node("ui:view", "knob-base", {{"placement", "overlay"}})})};
        return m;
    }

    CHIDInfo& hid() { return window.w.e.shared->hid(); }

    // Writes the shared pointer position without sending an event, so a test must call the meter's
    // handler itself. The same fields are read back to see whether the meter moved the pointer.
    void pointerAt(double x, double y)
    {
        hid().x = x;
        hid().y = y;
    }

    // Where the threshold mark is drawn along the meter, in window pixels:
    // the scale ruler puts v at startPos + (endPos - startPos)(1 - u).
    double markAlong() const
    {
        const double start = window.scaleRuler->scale().startPos;
        const double end = window.scaleRuler->scale().endPos;
        // Position of -12 dB on a scale from -60 to 0: 48 / 60 = 0.8. The mark then lies 0.2 of
        // the way from startPos to endPos, so a ruler running from 0 to 100 would put it 20 pixels
        // past the start of the meter's area.
        const double u = (-12.0 + 60.0) / 60.0;
        const CAreaRect& area = meter->viewArea()->totalArea();
        return (meter->isVertical ? area.y : area.x) + start + (end - start) * (1.0 - u);
    }

    MeterWindow window;
    CLevelMeter* meter = nullptr;
    CRecordingKnob* knob = nullptr;
};

// Used as `a = noArgs()`: the handlers take a non-const reference, which a temporary cannot bind
// to, and the assignment also drops whatever an earlier event left in the map.
CAttrMap noArgs()
{
    return CAttrMap();
}

TEST_F(LevelMeterTest, KnobLinkForwardsEveryMouseEventWithTheMeterFlags)
{
    for (const bool vertical : {true, false})
        for (const bool inverse : {false, true})
        {
            SCOPED_TRACE(std::string(vertical ? "vertical" : "horizontal") + (inverse ? " inverse" : ""));
            LinkSetup s;
            s.vertical = vertical;
            s.inverse = inverse;
            LinkedMeter m(s);
            ASSERT_NE(m.meter, nullptr);
            ASSERT_NE(m.knob, nullptr);
            ASSERT_EQ(m.meter->getTargetKnob(), m.knob);
            CAttrMap a;
            ASSERT_EQ(m.meter->onMouseEnter(), nullptr);
            ASSERT_EQ(m.meter->onMousePress(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseMove(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseRelease(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseWheel(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseXButtonRelease(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMousePressR(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseReleaseR(a = noArgs()), nullptr);
            ASSERT_EQ(m.meter->onMouseExit(), nullptr);

            struct Want
            {
                const char* event;
                bool fromMeter, hasInverse, vertical;
            };
            // In the order of the calls above, since the comparison goes by index. Only moves
            // carry all three flags; presses of either button omit the inverse one, and the
            // remaining events carry none.
            const Want want[] = {
                {"enter", false, false, false},     {"press", true, false, vertical},
                {"move", true, true, vertical},     {"release", false, false, false},
                {"wheel", false, false, false},     {"xbutton-release", false, false, false},
                {"press-r", true, false, vertical}, {"release-r", false, false, false},
                {"exit", false, false, false},
            };
            // Asserted, not expected, because the loop below indexes `calls` up to the size of
            // `want`.
            ASSERT_EQ(m.knob->calls.size(), std::size(want));
            for (size_t i = 0; i < std::size(want); ++i)
            {
                const auto& got = m.knob->calls[i];
                EXPECT_EQ(got.event, want[i].event);
                EXPECT_EQ(got.fromMeter, want[i].fromMeter) << got.event;
                EXPECT_EQ(got.hasInverse, want[i].hasInverse) << got.event;
                // On an inverse meter a press still expects false here, because only the move
                // carries the attribute.
                EXPECT_EQ(got.inverse, want[i].hasInverse && inverse) << got.event;
                EXPECT_EQ(got.vertical, want[i].vertical) << got.event;
            }
        }
}

TEST_F(LevelMeterTest, KnobLinkNeedsThresholdMarksAndAKnobAtThePath)
{
    struct Case
    {
        const char* name;
        std::string target;
        bool thresholds;
    };
    // Each case breaks one condition. In the first the path is good and only the threshold marks
    // are missing; in the others the marks are there and the path fails to reach a knob.
    const Case cases[] = {
        {"no threshold marks", "^k", false},
        {"empty path", "", true},
        {"path naming nothing", "^nowhere", true},
        {"path naming a view that is no knob", "^plain", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LinkSetup s;
        s.target = c.target;
        s.thresholds = c.thresholds;
        LinkedMeter m(s);
        ASSERT_NE(m.meter, nullptr);
        EXPECT_EQ(m.meter->getTargetKnob(), nullptr);
        m.pointerAt(5.0, 90.0);
        CAttrMap a;
        // Moves and presses keep their flags without a knob; nothing else happens.
        m.meter->isLeftMoved = m.meter->isRightMoved = false;
        EXPECT_EQ(m.meter->onMouseMove(a = noArgs()), nullptr);
        EXPECT_TRUE(m.meter->isLeftMoved);
        EXPECT_TRUE(m.meter->isRightMoved);
        EXPECT_EQ(m.meter->onMousePress(a = noArgs()), nullptr);
        EXPECT_FALSE(m.meter->isLeftMoved);
        EXPECT_EQ(m.meter->onMousePressR(a = noArgs()), nullptr);
        EXPECT_FALSE(m.meter->isRightMoved);
        // Sets the moved flags again, so the release that follows ends a real drag; the pointer
        // must still stay at 5, 90 because there is no knob.
        EXPECT_EQ(m.meter->onMouseMove(a = noArgs()), nullptr);
        EXPECT_EQ(m.meter->onMouseRelease(a = noArgs()), nullptr);
        EXPECT_EQ(m.hid().x, 5.0);
        EXPECT_EQ(m.hid().y, 90.0);
        // The recorder is part of the layout in every case, whatever the target says, so it must
        // have received nothing.
        if (m.knob)
            EXPECT_TRUE(m.knob->calls.empty());
    }
}

TEST_F(LevelMeterTest, KnobLinkPutsThePointerOnTheThresholdAfterADrag)
{
    for (const bool vertical : {true, false})
    {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        LinkSetup s;
        s.vertical = vertical;
        LinkedMeter m(s);
        ASSERT_NE(m.meter, nullptr);
        // The two values differ so that mixing up the axes would show.
        const double acrossStart = 7.0, alongStart = 30.0;
        // These three helpers translate between along/across and x/y, so one sequence serves both
        // orientations: along is y on a vertical meter and x on a horizontal one.
        auto place = [&](double along, double across)
        {
            if (vertical)
                m.pointerAt(across, along);
            else
                m.pointerAt(along, across);
        };
        auto along = [&]
        {
            return vertical ? m.hid().y : m.hid().x;
        };
        auto across = [&]
        {
            return vertical ? m.hid().x : m.hid().y;
        };
        CAttrMap a;

        // Press and release without a move: the pointer stays.
        place(alongStart, acrossStart);
        ASSERT_EQ(m.meter->onMousePress(a = noArgs()), nullptr);
        ASSERT_EQ(m.meter->onMouseRelease(a = noArgs()), nullptr);
        EXPECT_EQ(along(), alongStart);
        EXPECT_EQ(across(), acrossStart);

        // Press, move, release: onto the mark along the meter, same place across.
        ASSERT_EQ(m.meter->onMousePress(a = noArgs()), nullptr);
        place(alongStart + 9.0, acrossStart + 2.0);
        ASSERT_EQ(m.meter->onMouseMove(a = noArgs()), nullptr);
        ASSERT_EQ(m.meter->onMouseRelease(a = noArgs()), nullptr);
        // The mark's position is computed in floating point, hence the tolerance; the coordinate
        // across is not recalculated and must match exactly, 7 + 2 = 9.
        EXPECT_NEAR(along(), m.markAlong(), 1e-9);
        EXPECT_EQ(across(), acrossStart + 2.0);

        // A right drag moves it at the right release; the move set the left
        // flag too, so a left release without a press in between moves it again.
        ASSERT_EQ(m.meter->onMousePressR(a = noArgs()), nullptr);
        place(alongStart, acrossStart);
        ASSERT_EQ(m.meter->onMouseMove(a = noArgs()), nullptr);
        ASSERT_EQ(m.meter->onMouseReleaseR(a = noArgs()), nullptr);
        EXPECT_NEAR(along(), m.markAlong(), 1e-9);
        // Moves the pointer off the mark first, otherwise the left release could pass without
        // doing anything.
        place(alongStart, acrossStart);
        ASSERT_EQ(m.meter->onMouseRelease(a = noArgs()), nullptr);
        EXPECT_NEAR(along(), m.markAlong(), 1e-9);
    }
}

TEST_F(LevelMeterTest, KnobLinkKnobErrorsComeBackAndSkipTheFlagUpdate)
{
    // Braces matter here: with `LinkSetup()` this line would declare a function instead of an
    // object.
    LinkedMeter m(LinkSetup{});
    ASSERT_NE(m.knob, nullptr);
    CAttrMap a;
    ASSERT_EQ(m.meter->onMousePress(a = noArgs()), nullptr);
    m.knob->failOn = "move";
    CError* e = m.meter->onMouseMove(a = noArgs());
    ASSERT_NE(e, nullptr);
    // The error comes back to the caller, who has to free it; the test does so before going on.
    deleteError(e);
    // The press had cleared the flag, and the knob's error returns before the move can set it.
    EXPECT_FALSE(m.meter->isLeftMoved);
    m.knob->failOn = "release";
    m.pointerAt(3.0, 40.0);
    // Set by hand because the failed move left it false; without it the release would leave the
    // pointer alone anyway and the last check would prove nothing.
    m.meter->isLeftMoved = true;
    e = m.meter->onMouseRelease(a = noArgs());
    ASSERT_NE(e, nullptr);
    deleteError(e);
    // The default meter is vertical, so y is the coordinate a successful release would have
    // changed.
    EXPECT_EQ(m.hid().y, 40.0);
}

} // namespace
