// A band dragged in the product bundle's editor and let go somewhere else than
// on the curve (right of or below the editor's window, above it where a host's
// title bar would be, or over a knob) ends its drag there, with real X11 input
// (XTest under Xvfb) in the test host: the host is told the end of the edit,
// and a pointer that comes back with no button held leaves the band, and a
// value the host sets meanwhile, alone.
#include "EditorX11Fixture.h"

#include <cmath>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

constexpr const char* kInKnob = "ui.main-window.meters.knobs.in-gain.knob-base";

// Where the button comes up, from the editor's window.
enum class Place
{
    kRight,
    kBelow,
    kAbove,
    kOverAKnob
};

struct ReleaseCase
{
    const char* name;
    Place place;
};

class DragEndTest : public EditorX11Test, public testing::WithParamInterface<ReleaseCase>
{
protected:
    void SetUp() override
    {
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        options.hostParameters = start;
        openHarness(options);
        if (stopped())
            return;
        double x = 0, y = 0;
        ASSERT_TRUE(harness.bandPoint(0, x, y)) << "band 1 is not drawn";
        point = {int(std::lround(x)), int(std::lround(y)), 0, 0};
        ASSERT_TRUE(boxOf(harness, kInKnob, knob)) << kInKnob;
        // Room above the host's window for the release "over its title bar".
        openInHost(start, 1000, 700, 0, 60);
        if (stopped())
            return;
        size = placeOf(editor);
        ASSERT_GT(size.width, 0);
        ASSERT_GT(oy, 20) << "no room above the editor";
    }

    // The root position of a press released at place.
    void releasePlace(Place place, int& x, int& y) const
    {
        x = ox + point.x, y = oy + point.y;
        switch (place)
        {
        // Lower than the press: a band that follows the pointer all the way
        // ends at another gain than its start.
        case Place::kRight: x = ox + size.width + 15, y += 20; break;
        case Place::kBelow: y = oy + size.height + 15; break;
        case Place::kAbove: y = oy - 15; break;
        case Place::kOverAKnob: x = ox + knob.cx(), y = oy + knob.cy(); break;
        }
    }

    // Moves in steps, the button as it is.
    void glide(int x0, int y0, int x1, int y1, int steps)
    {
        for (int i = 1; i <= steps; ++i)
        {
            XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 0);
            settle(2);
        }
    }

    // Everything the X server sent the editor before this call has been taken:
    // a wheel notch on the input knob is told to the host after it.
    void waitForTheEditor()
    {
        const size_t before = handler.calls.size();
        XTestFakeMotionEvent(display, -1, ox + knob.cx(), oy + knob.cy(), 0);
        XTestFakeButtonEvent(display, 4, True, 0);
        XTestFakeButtonEvent(display, 4, False, 0);
        const std::string tag = "perform " + std::to_string(ids["Input"]) + " ";
        ASSERT_TRUE(settleUntil(
            [&]
            {
                for (size_t i = before; i < handler.calls.size(); ++i)
                    if (handler.calls[i].rfind(tag, 0) == 0)
                        return true;
                return false;
            }))
            << "the editor took no wheel notch";
    }

    const Params start = {{"Bands", 1.0 / 24.0},
                          {"B1 Type", 1.0 / 11.0},
                          {"B1 Freq", normOfFreq(1000.0)},
                          {"B1 Gain", normOfDb(0.0)}};
    Box point, knob, size;
};

class DragEndBelowTest : public DragEndTest
{
    // The parameterised fixture's set-up uses no parameter.
};

TEST_P(DragEndTest, ReleasingTheButtonAnywhereEndsTheBandsDrag)
{
    if (stopped())
        return;
    const ParamID freqId = ids["B1 Freq"], gainId = ids["B1 Gain"];
    const int px = ox + point.x, py = oy + point.y;
    int rx = 0, ry = 0;
    releasePlace(GetParam().place, rx, ry);

    moveToRoot(px, py);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle(5);
    // Up and to the right on the curve first, then out to the release place.
    glide(px, py, px + 40, py - 30, 4);
    glide(px + 40, py - 30, rx, ry, 8);
    XTestFakeButtonEvent(display, 1, False, 0);
    Edits freq, gain;
    const bool ended = settleUntil(
        [&]
        {
            freq = gain = Edits{};
            return editsOf(handler.calls, freqId, freq) && editsOf(handler.calls, gainId, gain) &&
                   freq.ends >= 1 && gain.ends >= 1;
        });
    ASSERT_TRUE(ended) << "the host was never told the end of the band's edit";
    EXPECT_EQ(freq.begins, 1);
    EXPECT_EQ(freq.ends, 1);
    EXPECT_EQ(gain.begins, 1);
    EXPECT_EQ(gain.ends, 1);
    ASSERT_GE(gain.performs, 1) << "the drag moved nothing";
    const double freqAtRelease = normalized("B1 Freq"), gainAtRelease = normalized("B1 Gain");
    EXPECT_NE(gainAtRelease, normOfDb(0.0)) << "the band did not follow the pointer";
    EXPECT_NEAR(gainAtRelease, gain.last, 1e-6);

    // Back over the curve with no button held, across the band's old and new
    // places and beyond.
    glide(rx, ry, px - 80, py + 60, 10);
    glide(px - 80, py + 60, px + 120, py - 50, 10);
    waitForTheEditor();
    if (HasFatalFailure())
        return;
    freq = gain = Edits{};
    EXPECT_TRUE(editsOf(handler.calls, freqId, freq) && editsOf(handler.calls, gainId, gain))
        << "an edit outside begin/end";
    EXPECT_EQ(gain.begins, 1) << "a move with no button edited the band";
    EXPECT_EQ(freq.begins, 1) << "a move with no button edited the band";
    EXPECT_EQ(normalized("B1 Freq"), freqAtRelease);
    EXPECT_EQ(normalized("B1 Gain"), gainAtRelease);
    // The audio holds the band where it was let go: a peaking band's response
    // at its own frequency is its gain, after the input gain the wheel turned.
    EXPECT_NEAR(levelChangeDb(host.processor, freqOf(freqAtRelease)),
                dbOf(gainAtRelease) + plainOf("Input", normalized("Input")), 0.1);

    // A value the host sets stays when the pointer moves over the curve again.
    const double hostGain = normOfDb(-6.0);
    ASSERT_EQ(host.controller->setParamNormalized(gainId, hostGain), kResultOk);
    settle(5);
    glide(ox + knob.cx(), oy + knob.cy(), px + 60, py + 40, 10);
    glide(px + 60, py + 40, px - 60, py - 40, 10);
    waitForTheEditor();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(normalized("B1 Gain"), hostGain) << "the pointer overwrote the host's edit";
}

// A band dragged straight down past the plot and out of the editor's window
// stops at the plot's floor (the gain range's bottom the plot shows, -24 dB),
// not where the pointer last was inside.
TEST_F(DragEndBelowTest, ABandDraggedBelowThePlotStopsAtItsFloor)
{
    if (stopped())
        return;
    const int px = ox + point.x, py = oy + point.y;
    moveToRoot(px, py);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle(5);
    glide(px, py, px, oy + size.height + 40, 12);
    XTestFakeButtonEvent(display, 1, False, 0);
    ASSERT_TRUE(settleUntil(
        [&]
        {
            Edits gain;
            return editsOf(handler.calls, ids["B1 Gain"], gain) && gain.ends >= 1;
        }))
        << "the drag did not end";
    EXPECT_NEAR(dbOf(normalized("B1 Gain")), -24.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Places, DragEndTest,
                         testing::Values(ReleaseCase{"RightOfTheEditor", Place::kRight},
                                         ReleaseCase{"BelowTheEditor", Place::kBelow},
                                         ReleaseCase{"AboveTheEditor", Place::kAbove},
                                         ReleaseCase{"OverAKnob", Place::kOverAKnob}),
                         [](const testing::TestParamInfo<ReleaseCase>& i)
                         { return std::string(i.param.name); });

} // namespace
