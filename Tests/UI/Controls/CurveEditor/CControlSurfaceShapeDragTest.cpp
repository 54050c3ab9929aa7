// The curve editor's shape drags on a real product instance: bandwidth and
// dynamics by horizontal travel, freeform strokes with the right button, and
// panning of the zoomed plot. Every check reads the band parameters at the
// audio side, the undo history or the scroller views.
#include "CurveEditorPointerFixture.h"

#include "UI/Views/CViewWindowServices.h"
#include "UI/Windows/CGlobalSettings.h"

#include <algorithm>
#include <cmath>

using namespace zun;
using namespace zuntest;

namespace
{

// A window as far as the control sees it: it records where the pointer is warped to.
class CWarpWindow : public CObject, public CViewWindowRenderer
{
public:
    static inline std::vector<std::pair<double, double>> warps;

    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CWarpWindow, &CWarpWindow::onNothing>("focus-lost");
        desc.addEvent<CWarpWindow, &CWarpWindow::onNothing>("update-window-origin");
        desc.addEvent<CWarpWindow, &CWarpWindow::onNothing>("wrap-around-mouse-cursor");
        desc.addEventWithArgs<CWarpWindow, &CWarpWindow::onMoveMouseCursor>("move-mouse-cursor");
    }
    bool viewHasNativeWindow() const noexcept override { return false; }
    bool viewIsMouseInWindow() const noexcept override { return true; }
    CError* viewUpdateActualPos(bool) override { return nullptr; }
    void viewWindowOrigin(double& x, double& y) const noexcept override { x = y = 0.0; }
    double viewDragSpeedFactor() const noexcept override { return 1.0; }
    CObject* viewTopWindow() override { return this; }
    CObject* viewRootView() const noexcept override { return nullptr; }
    void* viewNativeWindow() const noexcept override { return nullptr; }
    void** viewNativeWindowRef() noexcept override { return &native; }

private:
    CError* onNothing() { return nullptr; }
    CError* onMoveMouseCursor(CAttrMap& args)
    {
        warps.emplace_back(findAttr(args, "x")->getDouble(), findAttr(args, "y")->getDouble());
        return nullptr;
    }
    void* native = nullptr;
};

std::string registerWarpWindow()
{
    static const std::string errors = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CWarpWindow>("test:warp-window"), kEndOfCreators};
        return findCreator(CString("test:warp-window")) ? std::string()
                                                        : chainText(registerCreatorTable(table));
    }();
    return errors;
}

// Two scrollable views whose offsets the panning moves.
const char* const kScrollers =
    R"(<ui:view _name="zoom-x" is-scrollable="true" width="100" height="50"><ui:view width="400" height="50"/></ui:view>
       <ui:view _name="zoom-y" is-scrollable="true" width="100" height="50"><ui:view width="100" height="200"/></ui:view>)";

class ShapeDragTest : public CurveEditorPointerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerWarpWindow(), "");
        CWarpWindow::warps.clear();
        CurveEditorPointerFixture::SetUp();
    }
    void open(const std::string& csAttrs = "", const std::string& siblings = "")
    {
        openEditor(R"(<test:warp-window _name="window"/>)", csAttrs, siblings, "ui.window");
    }
    double precision()
    {
        CGlobalSettings* s = settings();
        return s ? s->shiftKeyPrecision : 0.0;
    }
};

// \name Bandwidth and dynamics drags

struct ValueDragCase
{
    const char* name;
    unsigned flags; // the buttons and keys the motion holds
    bool dynamics;
    double travel; // in plot widths
};

const ValueDragCase kValueDragCases[] = {
    {"BandwidthByBothButtons", kLeft | kRight, false, 0.1},
    {"BandwidthByOption", kLeft | kAlt, false, 0.1},
    {"BandwidthLeftwards", kLeft | kRight, false, -0.15},
    {"BandwidthFineWithShift", kLeft | kRight | kShift, false, 0.1},
    {"DynamicsByCommand", kLeft | kRight | kCtrl, true, 0.1},
    {"DynamicsLeftwards", kLeft | kRight | kCtrl, true, -0.25},
};

class ValueDragTest : public ShapeDragTest, public testing::WithParamInterface<ValueDragCase>
{
};

// Two selected bands at 0.2 and 0.9 move by the travel over the plot width,
// each clamped to 0..1; the positions stay and one undo entry names the group.
TEST_P(ValueDragTest, EverySelectedBandMovesByTheTravel)
{
    const ValueDragCase& c = GetParam();
    open();
    setBands({100.0, 2000.0, 8000.0}, {0.0, 3.0, -3.0});
    CControlSurfaceLayerData* bands = cs->layer(0);
    CUIParam* field = c.dynamics ? bands->UIParamDyn : bands->UIParamBW;
    CUIParam* other = c.dynamics ? bands->UIParamBW : bands->UIParamDyn;
    setNorm(field, 0, 0.2);
    setNorm(field, 1, 0.9);
    setNorm(field, 2, 0.5);
    const double others[3] = {norm(other, 0), norm(other, 1), norm(other, 2)};
    selectBands({0, 1});

    double x = 0.0, y = 0.0;
    shownAt(1, x, y);
    press(x, y);
    // The first motion with the buttons begins the drag where the pointer is.
    move(x, y, c.flags);
    ASSERT_EQ(c.dynamics ? cs->shapeDrags.isDynamicsDragging : cs->shapeDrags.isBandwidthDragging, 1);
    const double dx = c.travel * kPlotWidth;
    move(x + dx / 3.0, y + 7.0, c.flags);
    move(x + dx, y - 4.0, c.flags);
    EXPECT_EQ(hid->cursorHideCount, 1) << "the pointer hides while the drag runs";
    release(x + dx, y - 4.0);
    // The left release leaves a dynamics drag to the next motion without its buttons.
    move(x + dx, y - 4.0, 0);
    EXPECT_EQ(cs->shapeDrags.isBandwidthDragging, 0);
    EXPECT_EQ(cs->shapeDrags.isDynamicsDragging, 0);
    EXPECT_FALSE(cs->shapeDrags.bandwidthDrag.isActive());
    EXPECT_FALSE(cs->shapeDrags.dynamicsDrag.isActive());
    EXPECT_EQ(hid->cursorHideCount, 0);

    const double d = c.travel * ((c.flags & kShift) ? precision() : 1.0);
    EXPECT_NEAR(norm(field, 0), std::clamp(0.2 + d, 0.0, 1.0), 1e-9);
    EXPECT_NEAR(norm(field, 1), std::clamp(0.9 + d, 0.0, 1.0), 1e-9);
    EXPECT_NEAR(norm(field, 2), 0.5, 1e-12) << "not selected";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(norm(other, i), others[i], 1e-12) << i;
    EXPECT_NEAR(freq(0), 100.0, 1e-6);
    EXPECT_NEAR(gainDb(1), 3.0, 1e-6);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control points group position change (1)"});
    undoLast(w);
    editor.deliver();
    EXPECT_NEAR(norm(field, 0), 0.2, 1e-9);
    EXPECT_NEAR(norm(field, 1), 0.9, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueDragTest, testing::ValuesIn(kValueDragCases),
                         [](const testing::TestParamInfo<ValueDragCase>& i)
                         { return std::string(i.param.name); });

struct OvershootCase
{
    const char* name;
    double start;
    double out;     // travel that drives the band past an end (plot widths)
    double further; // more travel the same way
    double back;    // travel back
};

// Past 0 or 1 the travel stops accumulating, so the way back acts at once:
// the value ends at the end minus (plus) the way back, not at the clamp.
const OvershootCase kOvershootCases[] = {
    {"PastOne", 0.9, 0.3, 0.3, -0.25},
    {"PastZero", 0.2, -0.3, -0.4, 0.35},
};

class OvershootTest : public ShapeDragTest, public testing::WithParamInterface<OvershootCase>
{
};

TEST_P(OvershootTest, TheWayBackActsAtOnce)
{
    const OvershootCase& c = GetParam();
    open();
    setBands({1000.0}, {0.0});
    CUIParam* bw = cs->layer(0)->UIParamBW;
    setNorm(bw, 0, c.start);
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x, y, kLeft | kRight);
    double at = x + c.out * kPlotWidth;
    move(at, y, kLeft | kRight);
    at += c.further * kPlotWidth;
    move(at, y, kLeft | kRight);
    at += c.back * kPlotWidth;
    move(at, y, kLeft | kRight);
    release(at, y);
    // Held at the travel that first went past the end.
    EXPECT_NEAR(norm(bw, 0), c.start + c.out + c.back, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, OvershootTest, testing::ValuesIn(kOvershootCases),
                         [](const testing::TestParamInfo<OvershootCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ShapeDragTest, ReleasingTheRightButtonEndsTheBandwidthDragAndPointerReturns)
{
    open();
    setBands({1000.0}, {0.0});
    CUIParam* bw = cs->layer(0)->UIParamBW;
    setNorm(bw, 0, 0.4);
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x, y, kLeft | kRight);
    move(x + 0.2 * kPlotWidth, y, kLeft | kRight);
    ASSERT_EQ(cs->shapeDrags.isBandwidthDragging, 1);
    CWarpWindow::warps.clear();
    CAttrMap r = event(x + 0.2 * kPlotWidth, y, kLeft);
    ASSERT_EQ(chainText(cs->onMouseReleaseR(r)), "");
    EXPECT_EQ(cs->shapeDrags.isBandwidthDragging, 0);
    EXPECT_FALSE(cs->shapeDrags.bandwidthDrag.isActive());
    // Back to where the point drag began.
    ASSERT_EQ(CWarpWindow::warps.size(), 1u);
    EXPECT_NEAR(CWarpWindow::warps[0].first, x, 1e-9);
    EXPECT_NEAR(CWarpWindow::warps[0].second, y, 1e-9);
    release(x, y);
    EXPECT_NEAR(norm(bw, 0), 0.6, 1e-9);
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
    EXPECT_EQ(hid->cursorHideCount, 0);
}

TEST_F(ShapeDragTest, ARightClickDuringAPointDragLeavesThePointerAlone)
{
    open();
    setBands({1000.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x + 80.0, y - 30.0, kLeft);
    // No bandwidth drag runs: ending it must not move the pointer.
    CWarpWindow::warps.clear();
    CAttrMap r = event(x + 80.0, y - 30.0, kLeft);
    ASSERT_EQ(chainText(cs->onMouseReleaseR(r)), "");
    EXPECT_TRUE(CWarpWindow::warps.empty());
    release(x + 80.0, y - 30.0);
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(1000.0) + 80.0 / kPlotWidth, 1e-9);
}

TEST_F(ShapeDragTest, WithoutASelectionTheDragMovesNothing)
{
    open();
    setBands({1000.0}, {0.0});
    CUIParam* bw = cs->layer(0)->UIParamBW;
    setNorm(bw, 0, 0.4);
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    // Hovering fills the active points, but nothing is selected.
    move(x, y, 0);
    ASSERT_EQ(cs->dragState.activePoints.count(), 1);
    move(x, y, kLeft | kRight);
    move(x + 200.0, y, kLeft | kRight);
    EXPECT_EQ(cs->shapeDrags.isBandwidthDragging, 1);
    move(x + 200.0, y, 0);
    EXPECT_EQ(cs->shapeDrags.isBandwidthDragging, 0);
    editor.deliver();
    EXPECT_NEAR(norm(bw, 0), 0.4, 1e-12);
}

// \name Freeform strokes

struct StrokeCase
{
    const char* name;
    bool vertical;       // the layer's points stand side by side and the stroke sets y
    unsigned flags;      // keys held
    double offType;      // band 1's filter type before the stroke
    bool expectsDefault; // Command: touched bands take their default gain
};

const StrokeCase kStrokeCases[] = {
    {"GainsAlongTheStroke", true, 0, 1.0, false},
    {"FrequenciesAlongTheStroke", false, 0, 1.0, false},
    {"AnOffBandComesOn", true, 0, 0.0, false},
    {"CommandResetsToDefault", true, kCtrl, 1.0, true},
};

class StrokeTest : public ShapeDragTest, public testing::WithParamInterface<StrokeCase>
{
};

// One fast motion from the press to the last band: the bands it passes land
// on the straight line from the press to the pointer, the last one on the pointer.
TEST_P(StrokeTest, TheBandsItCrossesLandOnTheStroke)
{
    const StrokeCase& c = GetParam();
    open(R"(is-freehand-mode-allowed="true" freehand-right-button-delta="5")");
    if (c.vertical)
    {
        CObject* bands = editor.root->findObject(CString("ui.top.cs.bands"));
        ASSERT_NE(bands, nullptr);
        ASSERT_EQ(chainText(bands->setAttr(CString("is-vertical"), CString("true"), true)), "");
    }
    // Rising in both frequency and gain, so neither ordering changes.
    setBands({100.0, 1000.0, 5000.0}, {-12.0, 0.0, 12.0}, {1.0, c.offType, 1.0});
    double px[3], py[3];
    for (int i = 0; i < 3; ++i)
        shownAt(i, px[i], py[i]);
    ASSERT_GT(px[0], 0.0);

    // From below left of band 0 to band 2's column (vertical) or row (horizontal).
    const double ax = c.vertical ? px[0] - 40.0 : 150.0, ay = c.vertical ? 400.0 : py[0] + 60.0;
    const double bx = c.vertical ? px[2] : 850.0, by = c.vertical ? 60.0 : py[2];
    pressR(ax, ay, c.flags);
    EXPECT_EQ(cs->gestureState.isFreeformStroke, 1);
    moveR(bx, by, c.flags);
    releaseR(bx, by, c.flags);
    EXPECT_EQ(cs->gestureState.isFreeformStroke, 0);

    CUIParam* gain = cs->layer(0)->UIParamY;
    for (int i = 0; i < 3; ++i)
    {
        if (c.expectsDefault)
        {
            EXPECT_NEAR(gainFraction(gainDb(i)), gain->getNormDefaultValue(i, 0), 1e-9) << i;
            EXPECT_NEAR(gainDb(i), 0.0, 1e-9) << i;
            continue;
        }
        if (c.vertical)
        {
            const double lineY = ay + (px[i] - ax) / (bx - ax) * (by - ay);
            EXPECT_NEAR(gainFraction(gainDb(i)), 1.0 - lineY / kPlotHeight, 1e-9) << i;
        }
        else
        {
            const double lineX = ax + (py[i] - ay) / (by - ay) * (bx - ax);
            EXPECT_NEAR(freqFraction(freq(i)), lineX / kPlotWidth, 1e-9) << i;
        }
    }
    EXPECT_NE(audioItem(w, "eq.type", 1), 0.0);
    // Switching the Off band on is its own entry, named by the change group
    // after the one parameter it changed.
    std::vector<std::string> expected = {"Control point position change (1)"};
    if (c.offType == 0.0)
        expected.insert(expected.begin(), "Band type change (1)");
    EXPECT_EQ(newEntries(), expected);
    // A stroke keeps the selection: the right release selects nothing.
    EXPECT_EQ(cs->currentSelection()->points.count(), 0);
    undoLast(w);
    editor.deliver();
    const double gains[3] = {-12.0, 0.0, 12.0}, freqs[3] = {100.0, 1000.0, 5000.0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(gainDb(i), gains[i], 1e-6) << i;
        EXPECT_NEAR(freq(i), freqs[i], freqs[i] * 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StrokeTest, testing::ValuesIn(kStrokeCases),
                         [](const testing::TestParamInfo<StrokeCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ShapeDragTest, AStrokeShorterThanTheDeltaChangesNothing)
{
    open(R"(is-freehand-mode-allowed="true" freehand-right-button-delta="20")");
    setBands({100.0, 1000.0}, {-6.0, 6.0});
    double x = 0.0, y = 0.0;
    shownAt(1, x, y);
    pressR(x - 6.0, y + 100.0);
    moveR(x, y + 100.0);
    moveR(x + 6.0, y + 96.0);
    EXPECT_LT(cs->gestureState.strokeLength, 20.0);
    releaseR(x + 6.0, y + 96.0);
    EXPECT_NEAR(gainDb(0), -6.0, 1e-6);
    EXPECT_NEAR(gainDb(1), 6.0, 1e-6);
    EXPECT_TRUE(newEntries().empty());
}

TEST_F(ShapeDragTest, AStrokeInSliderModeActsFromItsFirstPixel)
{
    open(R"(is-freehand-mode-allowed="true" freehand-right-button-delta="20" is-slider-mode="true")");
    CObject* bands = editor.root->findObject(CString("ui.top.cs.bands"));
    ASSERT_EQ(chainText(bands->setAttr(CString("is-vertical"), CString("true"), true)), "");
    setBands({100.0, 1000.0}, {-6.0, 6.0});
    double x = 0.0, y = 0.0;
    shownAt(1, x, y);
    pressR(x, 300.0);
    releaseR(x, 300.0);
    EXPECT_NEAR(gainFraction(gainDb(1)), 1.0 - 300.0 / kPlotHeight, 1e-9);
    EXPECT_NEAR(gainDb(0), -6.0, 1e-6);
}

// \name Panning

struct PanCase
{
    const char* name;
    double dx, dy;  // pointer travel, view pixels
    double offsetX; // expected, with ratio 0.25 from 0.5
    double offsetY; // expected, with ratio 0.5 from 0.25
};

const PanCase kPanCases[] = {
    {"Inside", 100.1, -50.1, 0.5 + 0.1, 0.25 - 0.1},
    {"PastTheEnd", 500.5, 400.8, 0.75, 0.5},
    {"PastTheStart", -700.7, -200.4, 0.0, 0.0},
};

class PanTest : public ShapeDragTest, public testing::WithParamInterface<PanCase>
{
};

TEST_P(PanTest, OffsetsFollowTheTravelWithinTheirRange)
{
    const PanCase& c = GetParam();
    open(
        R"(is-zooming-enabled="true" scroller-base-view-x="ui.top.zoom-x" scroller-base-view-y-alt="ui.top.zoom-y")",
        kScrollers);
    setBands({1000.0}, {0.0});
    CView* zx = view("ui.top.zoom-x");
    CView* zy = view("ui.top.zoom-y");
    ASSERT_NE(zx, nullptr);
    ASSERT_NE(zy, nullptr);
    ASSERT_EQ(chainText(zx->setAttrDouble(CString("ratio-x"), 0.25, true)), "");
    ASSERT_EQ(chainText(zx->setAttrDouble(CString("offset-x"), 0.5, true)), "");
    ASSERT_EQ(chainText(zy->setAttrDouble(CString("ratio-y"), 0.5, true)), "");
    ASSERT_EQ(chainText(zy->setAttrDouble(CString("offset-y"), 0.25, true)), "");
    const double x = 500.0, y = 250.0;
    pressR(x, y, kAlt);
    ASSERT_EQ(cs->gestureState.isPanning, 1);
    moveR(x + c.dx / 2.0, y + c.dy / 2.0, kAlt);
    moveR(x + c.dx, y + c.dy, kAlt);
    releaseR(x + c.dx, y + c.dy, kAlt);
    EXPECT_EQ(cs->gestureState.isPanning, 0);
    EXPECT_NEAR(zx->viewArea()->value(CViewArea::kOffsetX), c.offsetX, 1e-9);
    EXPECT_NEAR(zy->viewArea()->value(CViewArea::kOffsetY), c.offsetY, 1e-9);
    // The pointer goes back to where the panning began.
    ASSERT_FALSE(CWarpWindow::warps.empty());
    EXPECT_NEAR(CWarpWindow::warps.back().first, x, 1e-9);
    EXPECT_NEAR(CWarpWindow::warps.back().second, y, 1e-9);
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
    EXPECT_TRUE(newEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PanTest, testing::ValuesIn(kPanCases),
                         [](const testing::TestParamInfo<PanCase>& i) { return std::string(i.param.name); });

TEST_F(ShapeDragTest, PanningWithoutScrollerViewsDoesNothing)
{
    open(R"(is-zooming-enabled="true")");
    setBands({1000.0}, {0.0});
    pressR(500.0, 250.0, kAlt);
    moveR(600.0, 200.0, kAlt);
    releaseR(600.0, 200.0, kAlt);
    EXPECT_EQ(cs->gestureState.isPanning, 0);
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
}

} // namespace
