// Freeform drawing and frequency/gain curve files on an audio side of their own:
// a two-component (x, y) parameter in plain 0..1 units with its mode
// parameter, and a frequency/gain curve parameter. The interpolator is held
// against a Catmull-Rom evaluation of its own in long double.
#include "ParamsFixture.h"

#include "UI/Controls/CurveEditor/CCubicInterpolator.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"
#include "UI/Params/CMinMax.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <unistd.h>

using namespace paramtest;

namespace
{

// ---------------------------------------------------------------------------
// The interpolator

// The Catmull-Rom curve of segment j at t, end points repeated.
std::pair<long double, long double> catmullRom(const std::vector<double>& xs, const std::vector<double>& ys,
                                               int j, long double t)
{
    const int c = int(xs.size());
    // The four control points need 0 <= j <= c - 2, so at least two points. A missing neighbour is
    // replaced by the end point itself: with four points, segment 2 reads the indices 1, 2, 3, 3
    // and segment 0 reads 0, 0, 1, 2.
    const int idx[4] = {j > 0 ? j - 1 : 0, j, j + 1, j + 2 < c ? j + 2 : c - 1};
    const auto blend = [&](const std::vector<double>& v)
    {
        const long double p0 = v[idx[0]], p1 = v[idx[1]], p2 = v[idx[2]], p3 = v[idx[3]];
        // At t = 0 the sum leaves p1 and at t = 1 it leaves p2, so neighbouring segments meet
        // exactly on their shared point. x and y go through the same polynomial, which is why t
        // and not x is the curve's variable.
        return 0.5L * (2.0L * p1 + (p2 - p0) * t + (2.0L * p0 - 5.0L * p1 + 4.0L * p2 - p3) * t * t +
                       (3.0L * p1 - p0 - 3.0L * p2 + p3) * t * t * t);
    };
    return {blend(xs), blend(ys)};
}

// y of the curve at x, for points whose curve is monotone in x (bisection on t).
long double curveAt(const std::vector<double>& xs, const std::vector<double>& ys, long double x)
{
    // Finds the segment holding x. The bound stops at the last segment, so an x past the last
    // point is still evaluated there, and an x right on an inner point belongs to the segment
    // ending at it.
    int j = 0;
    while (j + 2 < int(xs.size()) && x > xs[j + 1])
        ++j;
    long double lo = 0.0L;
    long double hi = 1.0L;
    // x rises with t inside the segment, so each halving keeps the half that contains x. 200
    // halvings are more than a long double can resolve, so the bracket ends as narrow as the type
    // allows.
    for (int i = 0; i < 200; ++i)
    {
        const long double mid = 0.5L * (lo + hi);
        (catmullRom(xs, ys, j, mid).first < x ? lo : hi) = mid;
    }
    return catmullRom(xs, ys, j, 0.5L * (lo + hi)).second;
}

// Runs the interpolator over one row of cells. The default fill of -7 lies outside the curves used
// here, so a filled cell cannot be mistaken for a computed one.
std::vector<double> raster(const std::vector<double>& xs, const std::vector<double>& ys, int cells,
                           bool linear, double fill = -7.0)
{
    CCubicInterpolator interpolator;
    interpolator.init(uint32_t(cells), linear, 0.5);
    // 123 marks a cell that was never written. At least one element is allocated even for no
    // cells, so the case of zero cells has something to check for stray writes.
    std::vector<double> out(size_t(cells > 0 ? cells : 1), 123.0);
    interpolator.interpolate(xs.data(), ys.data(), int32_t(xs.size()), out.data(), cells, fill);
    return out;
}

// Checks the weight table against the kernel by its properties: weights that sum to one keep
// constants, and the first moment keeps straight lines. The last entry is compared without a
// tolerance.
TEST(CubicInterpolatorTest, WeightsAreTheCatmullRomKernelAndEndAtOne)
{
    CCubicInterpolator interpolator;
    interpolator.init(8, false, 0.5);
    for (uint32_t k = 1; k <= 8; ++k)
    {
        const long double t = (long double)k / 8.0L;
        const double* w = interpolator.weightsAt(k);
        // The kernel reproduces constants and straight lines.
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-15);
        // With the four points at the positions -1, 0, 1 and 2, the weighted sum of positions must
        // be t itself. For k = 4, t is 0.5 and the weights are -0.0625, 0.5625, 0.5625, -0.0625,
        // giving 0.0625 + 0.5625 - 0.125 = 0.5.
        EXPECT_NEAR(-w[0] + w[2] + 2 * w[3], double(t), 1e-15);
        EXPECT_NEAR(w[0], double(0.5L * (-t * t * t + 2 * t * t - t)), 1e-15);
    }
    // The last step must put its whole weight on the segment's end point, with no rounding left
    // over, so that a segment closes exactly on its point.
    const double* end = interpolator.weightsAt(8);
    EXPECT_EQ(end[0], 0.0);
    EXPECT_EQ(end[1], 0.0);
    EXPECT_EQ(end[2], 1.0);
    EXPECT_EQ(end[3], 0.0);
}

TEST(CubicInterpolatorTest, FollowsTheCurveBetweenItsPoints)
{
    const std::vector<double> xs = {0.0, 0.3, 0.55, 1.0};
    const std::vector<double> ys = {0.2, 0.8, 0.4, 0.6};
    // The sag of a chord goes with the square of the step, so 200 cells may be held to a far
    // tighter bound than 60.
    for (auto [cells, tolerance] : {std::pair{60, 2.5e-3}, std::pair{200, 4e-4}})
    {
        const std::vector<double> out = raster(xs, ys, cells, false);
        double worst = 0.0;
        for (int i = 0; i < cells; ++i)
        {
            // Cell i stands for x = i / (cells - 1), so the first and last cells lie on the
            // curve's two ends and not half a cell inside them.
            const long double x = (long double)i / (cells - 1);
            worst = std::max(worst, double(std::fabs(out[i] - curveAt(xs, ys, x))));
        }
        // Straight steps between the evaluations: the error is the chords' sag,
        // shrinking as the cells (and so the steps) get finer.
        EXPECT_LT(worst, tolerance) << cells;
    }
}

// Both modes must give a straight line here. In cubic mode x and y are blended with the same
// weights, so points on a line stay on it even where the repeated end points make t run unevenly
// along x.
TEST(CubicInterpolatorTest, StraightLinesComeOutExact)
{
    for (bool linear : {false, true})
    {
        const std::vector<double> out = raster({0.0, 1.0}, {0.0, 1.0}, 60, linear);
        for (int i = 0; i < 60; ++i)
            EXPECT_NEAR(out[i], i / 59.0, 1e-12) << i;
        // The three points lie on y = 0.9 - 0.6x, and 41 cells make 40 steps from 0.9 down to 0.3.
        const std::vector<double> three = raster({0.0, 0.5, 1.0}, {0.9, 0.6, 0.3}, 41, linear);
        for (int i = 0; i < 41; ++i)
            EXPECT_NEAR(three[i], 0.9 - 0.6 * i / 40.0, 1e-12) << i;
    }
}

// Only cells between the first and last point are computed. With 60 cells, 14/59 = 0.237 is still
// outside and 15/59 = 0.254 is inside; at the other end cell 44 is the last one on the curve.
TEST(CubicInterpolatorTest, CellsOutsideThePointsTakeTheFill)
{
    const std::vector<double> out = raster({0.25, 0.5, 0.75}, {0.5, 0.7, 0.5}, 60, false);
    for (int i = 0; i < 60; ++i)
    {
        const double x = i / 59.0;
        if (x < 0.25 || x > 0.75)
            EXPECT_EQ(out[i], -7.0) << i;
        else
            EXPECT_NEAR(out[i], double(curveAt({0.25, 0.5, 0.75}, {0.5, 0.7, 0.5}, x)), 4e-3) << i;
    }
}

// A single point gives its y to the whole row, wherever its x lies, and an empty list gives zeros.
// Neither case uses the fill value, which would show up as -7.
TEST(CubicInterpolatorTest, OneOrNoPointAndNoCells)
{
    EXPECT_EQ(raster({0.3}, {0.42}, 5, false), std::vector<double>(5, 0.42));
    EXPECT_EQ(raster({}, {}, 4, false), std::vector<double>(4, 0.0));
    // No cell: nothing written.
    EXPECT_EQ(raster({0.0, 1.0}, {0.0, 1.0}, 0, false), std::vector<double>(1, 123.0));
}

// ---------------------------------------------------------------------------
// The control on its own audio side

const char* const kDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="4"/>
    <audio:cvt-freq _name="freq" label="Hz"/>
    <audio:cvt-gain _name="gain" decimals="1" label="dB"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="xy" visual-name="XY" element-size="2" is-storable="true"
                 converter="shared::cvt.real" converter2="shared::cvt.real"
                 min-values="0 0" max-values="1 1" def-values="0 0,1 1"/>
    <audio:param _name="ff" visual-name="Freeform" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="1" def-values="0"/>
    <audio:param _name="curve" visual-name="Curve" element-size="2" is-storable="true"
                 converter="shared::cvt.freq" converter2="shared::cvt.gain"
                 min-values="20 -30" max-values="20000 30" def-values="20 0,20000 0"/>
  </core:object>
</shared>)";

// The bridges declared here are the names open() binds to: "ui.xy" or "ui.curve" for the points
// and "ui.ff" for the mode.
const char* const kEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="xy" interface-client="ui.interface-client" param="plugin.xy"/>
    <ui:param-bridge _name="ff" interface-client="ui.interface-client" param="plugin.ff"/>
    <ui:param-bridge _name="curve" interface-client="ui.interface-client" param="plugin.curve"/>
  </ui:ui-event-bridge>
</editor>)";

// A palette that answers every colour name with the same grey, so views can ask for colours
// without a palette document.
class CFreeformPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CFreeformPalette() { grey.setLinear(128, 128, 128); }
    // The pointer refers to a member, so it is good only as long as the palette lives.
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

void registerFreeformCreators()
{
    // SetUp runs for each test, but creator tables are registered per process; the function-local
    // static lets the lambda run just once.
    static const bool once = []
    {
        registerParamsTestCreators();
        // Errors from these two tables are dropped, while the test's own table below must register
        // without one.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        deleteError(registerCreatorTable(g_uiCurveEditorCreators));
        static const CCreatorEntry table[] = {creatorEntry<CFreeformPalette>("test:freeform-palette"),
                                              kEndOfCreators};
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

using Items = std::vector<std::pair<double, double>>;

// A simple-XY control whose one layer binds "xy" and "ff", or "curve".
class FreeformTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        registerFreeformCreators();
        ParamsTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so this check is needed
        // to stop before the members it should have set are used.
        if (HasFatalFailure())
            return;
        add(ui, "test:freeform-palette", "palette");
        // The layer's axes; an export needs both.
        add(ui, "ui:min-max", "mm-x", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}});
        add(ui, "ui:min-max", "mm-y", {{"min", "-30"}, {"max", "30"}});
        top = add(ui, "ui:view", "top", {{"is-root-view", "true"}, {"width", "101"}, {"height", "101"}});
        ASSERT_NE(top, nullptr);
    }
    const char* definitionsDocument() const override { return kDefinitions; }
    const char* editorDocument() const override { return kEditor; }
    std::vector<const char*> paramNames() const override { return {"xy", "ff", "curve"}; }

    // Builds the control, its layer and the two failure counters under top. The layer gets its
    // bindings as child objects with fixed names, and data is read only after deliver(). A test
    // that calls this twice must call close() in between.
    void open(const char* xyBridge, bool withMode, const char* tableFormat = "1")
    {
        cs = objectAs<CControlSurface>(add(top, "ui:control-surface", "cs",
                                           {{"interface-client", "ui.interface-client"},
                                            {"is-simple-xy-param-mode", "true"},
                                            {"csv-table-format", tableFormat},
                                            {"width", "101"},
                                            {"height", "101"}}));
        ASSERT_NE(cs, nullptr);
        // The document's answer to a failed file: a command that counts.
        loadFailed = objectAs<CEventCounter>(add(top, "test:event-counter", "load-failed"));
        saveFailed = objectAs<CEventCounter>(add(top, "test:event-counter", "save-failed"));
        add(cs, "ui:view-command", "on-load-error",
            {{"on-event", "error-csv-load"}, {"run-event", "count"}, {"run-event-target", "^.load-failed"}});
        add(cs, "ui:view-command", "on-save-error",
            {{"on-event", "error-csv-save"}, {"run-event", "count"}, {"run-event-target", "^.save-failed"}});
        // The point count of 60 set here is where the tests' rows of 60 items and their x steps of
        // 1/59 come from.
        CObject* layer = add(cs, "ui:control-surface-layer", "layer",
                             {{"is-editable", "true"},
                              {"is-sorted", "true"},
                              {"min-max-x", "ui.mm-x"},
                              {"min-max-y", "ui.mm-y"},
                              {"freeform-drawing-point-count", "60"}});
        ASSERT_NE(layer, nullptr);
        add(layer, "ui:ui-param", "ui-param-xy", {{"bridge", xyBridge}});
        // Without this child the layer has no mode parameter, which is how a test gets a control
        // that cannot switch to freeform drawing.
        if (withMode)
            add(layer, "ui:ui-param", "ui-param-freeform-drawing", {{"bridge", "ui.ff"}});
        deliver();
        data = cs->layer(0);
        ASSERT_NE(data, nullptr);
        ASSERT_NE(data->UIParamXY, nullptr);
    }

    // Items of group 0 at the audio side.
    Items audioItems(const char* name)
    {
        CAudioParam* p = audioParam(name);
        // The values are read under the parameter's lock and copied out as pairs, so callers
        // compare them after the lock is gone. They lie flat as x0, y0, x1, y1.
        CAudioParamLock lock(p);
        Items out;
        const double* v = p->values.groupValues(0);
        for (int i = 0; i < p->values.elementCount(0); ++i)
            out.emplace_back(v[2 * i], v[2 * i + 1]);
        return out;
    }
    // Items 0 .. n - 1 of group 0, the list ending there.
    void setAudioItems(const char* name, const Items& items)
    {
        // Takes normalised 0..1 values, whereas audioItems() returns the audio side's own units.
        // For "xy" the two are the same numbers; for "curve" they are hertz and a gain factor.
        std::vector<CUIParamValue> values;
        for (auto [x, y] : items)
        {
            CUIParamValue v;
            v.v[0] = x;
            v.v[1] = y;
            values.push_back(v);
        }
        // The write goes in through the UI parameter, and deliver() carries it across, so the
        // audio side is up to date when this returns.
        data->UIParamXY->setNormValues(0, int(values.size()), values.data(), true, -1);
        deliver();
        // Only the count is checked, since the values may have been converted on the way.
        ASSERT_EQ(audioItems(name).size(), items.size());
    }
    void expectItems(const Items& got, const Items& want, double tolerance)
    {
        // A fatal check, because the loop indexes both lists by the size of the first.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR(got[i].first, want[i].first, tolerance) << i;
            EXPECT_NEAR(got[i].second, want[i].second, tolerance) << i;
        }
    }
    // Releases what open() made and clears the pointers, so the same names can be built again in
    // one test. data is not reset and must not be used until the next open() sets it.
    void close()
    {
        for (CObject* o : {static_cast<CObject*>(cs), static_cast<CObject*>(loadFailed),
                           static_cast<CObject*>(saveFailed)})
            if (o)
                o->release();
        cs = nullptr;
        loadFailed = saveFailed = nullptr;
    }
    // Switches layer 0 and returns the error text, empty on success. Changes reach the audio side
    // only with deliver(), so it runs before a test looks at the items.
    std::string toggle(bool on)
    {
        std::string e = errorText(cs->setFreeformDrawing(0, on));
        deliver();
        return e;
    }

    CObject* top = nullptr;
    CControlSurface* cs = nullptr;
    // Record of the control's layer 0, set by open().
    CControlSurfaceLayerData* data = nullptr;
    CEventCounter* loadFailed = nullptr;
    CEventCounter* saveFailed = nullptr;
};

// Switching on writes both the points and the mode parameter, yet the history may grow by a single
// entry. Switching off adds one more, hence the final count of two.
TEST_F(FreeformTest, EnablingResamplesTwoPointsOntoTheStraightDenseRow)
{
    open("ui.xy", true);
    setAudioItems("xy", {{0.0, 0.0}, {1.0, 1.0}});
    // Taken after the points are set, so entries from the preparation are not counted.
    const auto before = history();
    ASSERT_EQ(toggle(true), "");
    EXPECT_TRUE(data->isFreeformDrawing);
    EXPECT_EQ(audioValue("ff"), 1.0);
    Items want;
    for (int i = 0; i < 60; ++i)
        want.emplace_back(i / 59.0, i / 59.0);
    expectItems(audioItems("xy"), want, 1e-9);
    auto after = history();
    ASSERT_EQ(after.size(), before.size() + 1);
    // rfind with position 0 tests whether the entry begins with the text, leaving what follows it
    // open.
    EXPECT_EQ(after.back().rfind("Freeform drawing mode toggle", 0), 0u) << after.back();

    // Back again: the straight row thins to its ends.
    ASSERT_EQ(toggle(false), "");
    EXPECT_FALSE(data->isFreeformDrawing);
    EXPECT_EQ(audioValue("ff"), 0.0);
    expectItems(audioItems("xy"), {{0.0, 0.0}, {1.0, 1.0}}, 1e-9);
    EXPECT_EQ(history().size(), before.size() + 2);
}

// The mode parameter starts at its default 0, so switching off asks for the state it already has.
// Neither a thinning of the points nor a history entry may result.
TEST_F(FreeformTest, SwitchingToTheStateItHasChangesNothing)
{
    open("ui.xy", true);
    setAudioItems("xy", {{0.1, 0.5}, {0.4, 0.2}, {0.7, 0.9}});
    const auto before = history();
    ASSERT_EQ(toggle(false), "");
    EXPECT_EQ(history(), before);
    expectItems(audioItems("xy"), {{0.1, 0.5}, {0.4, 0.2}, {0.7, 0.9}}, 1e-9);
}

// The row covers the full 0..1 range even though the points do not: cells 0 to 14 and 45 to 59 get
// a y of exactly 0, and the rest follow the curve.
TEST_F(FreeformTest, PointsSpanningTheMiddleLeaveTheOutsideAtZero)
{
    open("ui.xy", true);
    const std::vector<double> xs = {0.25, 0.5, 0.75};
    const std::vector<double> ys = {0.5, 0.8, 0.5};
    setAudioItems("xy", {{xs[0], ys[0]}, {xs[1], ys[1]}, {xs[2], ys[2]}});
    ASSERT_EQ(toggle(true), "");
    const Items items = audioItems("xy");
    ASSERT_EQ(items.size(), 60u);
    for (int i = 0; i < 60; ++i)
    {
        const double x = i / 59.0;
        EXPECT_NEAR(items[i].first, x, 1e-9);
        if (x < 0.25 || x > 0.75)
            EXPECT_EQ(items[i].second, 0.0) << i;
        else
            EXPECT_NEAR(items[i].second, double(curveAt(xs, ys, x)), 4e-3) << i;
    }
}

// One point spreads its y over the row, and no point gives zeros. Switching off again must also
// succeed on such a flat row.
TEST_F(FreeformTest, OneOrNoPointGivesAFlatRow)
{
    for (const Items& start : {Items{{0.3, 0.7}}, Items{}})
    {
        open("ui.xy", true);
        setAudioItems("xy", start);
        ASSERT_EQ(toggle(true), "");
        const Items items = audioItems("xy");
        ASSERT_EQ(items.size(), 60u);
        for (auto [x, y] : items)
            EXPECT_EQ(y, start.empty() ? 0.0 : 0.7);
        ASSERT_EQ(toggle(false), "");
        close();
    }
}

// Three points; the middle one lies `offset` off the chord of the other two.
struct ThinCase
{
    const char* name;
    Items points;
    // Number of items left after thinning, both ends included.
    size_t kept;
};

class FreeformThinTest : public FreeformTest, public testing::WithParamInterface<ThinCase>
{
};

TEST_P(FreeformThinTest, KeepsTheEndsAndPointsNotBelowTheThreshold)
{
    open("ui.xy", true);
    // The mode parameter says "on"; the record follows it.
    CUIParamValue on;
    on.v[0] = 1.0;
    // The mode is set by the parameter alone and the points follow afterwards, so what
    // toggle(false) thins is the case's own list and not a resampled row of 60.
    data->UIParamFreeformDrawing->setValue(0, -1, on);
    deliver();
    ASSERT_TRUE(data->isFreeformDrawing);
    setAudioItems("xy", GetParam().points);
    ASSERT_EQ(toggle(false), "");
    const Items items = audioItems("xy");
    ASSERT_EQ(items.size(), GetParam().kept);
    // The ends are compared exactly: thinning picks from the existing items and must not recompute
    // them.
    EXPECT_EQ(items.front(), GetParam().points.front());
    EXPECT_EQ(items.back(), GetParam().points.back());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreeformThinTest,
    testing::Values(ThinCase{"OffByTenth", {{0.0, 0.5}, {0.5, 0.6}, {1.0, 0.5}}, 3},
                    ThinCase{"OffByLess", {{0.0, 0.5}, {0.5, 0.54}, {1.0, 0.5}}, 2},
                    // The distance computes to the threshold's own double: kept.
                    ThinCase{"AtThreshold", {{0.0, 0.0}, {0.5, 0.05}, {1.0, 0.0}}, 3},
                    ThinCase{"JustBelow", {{0.0, 0.0}, {0.5, 0.0499}, {1.0, 0.0}}, 2},
                    ThinCase{"Coinciding", {{0.5, 0.5}, {0.7, 0.5}, {0.5, 0.5}}, 3},
                    ThinCase{"Line", {{0.0, 0.0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1.0, 1.0}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FreeformTest, ToggleEventFlipsTheActiveLayerAndWithoutModeParameterNothingHappens)
{
    open("ui.xy", true);
    setAudioItems("xy", {{0.0, 0.0}, {1.0, 1.0}});
    CAttrMap args;
    ASSERT_EQ(errorText(cs->runEvent(CString("toggle-freeform-drawing"), args)), "");
    deliver();
    EXPECT_TRUE(data->isFreeformDrawing);
    ASSERT_EQ(errorText(cs->runEvent(CString("toggle-freeform-drawing"), args)), "");
    deliver();
    EXPECT_FALSE(data->isFreeformDrawing);
    expectItems(audioItems("xy"), {{0.0, 0.0}, {1.0, 1.0}}, 1e-9);
    close();

    // The second control has no mode parameter. The request must return no error and leave the
    // record, the points and the history as they were.
    open("ui.xy", false);
    const auto before = history();
    ASSERT_EQ(toggle(true), "");
    EXPECT_FALSE(data->isFreeformDrawing);
    EXPECT_EQ(audioItems("xy").size(), 2u);
    EXPECT_EQ(history(), before);
}

// ---------------------------------------------------------------------------
// Frequency/gain curve files (table format 1) on the "curve" parameter

// A folder of its own per test, removed afterwards.
class CsvFolder
{
public:
    CsvFolder()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the full test name keep test processes running side by side out of
        // each other's folders.
        std::string name = std::string("zun-csv-") + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        // Names of parameterised suites and tests contain '/', which would otherwise split the
        // name into nested folders.
        for (char& c : name)
            if (c == '/')
                c = '_';
        path = std::filesystem::temp_directory_path() / name;
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~CsvFolder() { std::filesystem::remove_all(path); }
    void write(const std::string& file, const std::string& text) const
    {
        // Binary mode keeps line ends as the case wrote them. The temporary stream closes at the
        // end of the statement, so the file is complete before it is loaded.
        std::ofstream(path / file, std::ios::binary) << text;
    }
    std::string read(const std::string& file) const
    {
        std::ifstream in(path / file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Ends in a slash because the events take the folder and the file name as separate arguments.
    std::string folder() const { return path.string() + "/"; }

    std::filesystem::path path;
};

// Amplitude factor to decibels: 1 gives 0 dB and 0.5 gives about -6.02 dB. The factor must be
// above zero for a finite result.
double decibels(double factor)
{
    return 20.0 * std::log10(factor);
}

class CurveFileTest : public FreeformTest
{
protected:
    // Runs a load or save event and returns its error text. A file that cannot be used still
    // returns an empty text; the failure shows in the counters, which the error commands raise.
    std::string perform(const char* event, const std::string& file)
    {
        CAttrMap args;
        args[CString("path")].setText(CString(folder.folder().c_str()));
        args[CString("filename")].setText(CString(file.c_str()));
        std::string e = errorText(cs->runEvent(CString(event), args));
        deliver();
        return e;
    }
    // (Hz, dB) of the curve's items at the audio side.
    Items curve()
    {
        Items out = audioItems("curve");
        // The audio side holds the gain as a factor while the files and expectations are in
        // decibels, so only the second value is converted.
        for (auto& [f, g] : out)
            g = decibels(g);
        return out;
    }

    // Built together with the fixture, when the running test is already known, which the folder's
    // name depends on.
    CsvFolder folder;
};

struct CurveFileCase
{
    const char* name;
    const char* text;
    Items points; // (Hz, dB)
};

class CurveFileCaseTest : public CurveFileTest, public testing::WithParamInterface<CurveFileCase>
{
};

TEST_P(CurveFileCaseTest, ImportGivesThePointsAsOneEntry)
{
    open("ui.curve", false, "1");
    // Five points to start with, more than a case expects back, so a leftover of the old curve
    // would show in the count.
    setAudioItems("curve", {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, {0.7, 0.8}, {0.9, 0.9}});
    const auto before = history();
    folder.write("in.csv", GetParam().text);
    ASSERT_EQ(perform("perform-csv-load", "in.csv"), "");
    EXPECT_EQ(loadFailed->count, 0);
    const Items got = curve();
    ASSERT_EQ(got.size(), GetParam().points.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        // The tolerance in hertz is relative, since rounding grows with the value: at 20000 Hz it
        // allows 2e-5 Hz.
        EXPECT_NEAR(got[i].first, GetParam().points[i].first, 1e-9 * GetParam().points[i].first) << i;
        EXPECT_NEAR(got[i].second, GetParam().points[i].second, 1e-9) << i;
    }
    const auto after = history();
    ASSERT_EQ(after.size(), before.size() + 1);
    // The change group names an entry after its parameter when only one changed.
    EXPECT_EQ(after.back(), "Curve change (1)");
}

// A file without a row the curve can take would flatten it: it is refused, and
// the curve and the history stay.
TEST_F(CurveFileTest, FileWithoutAUsableRowIsRefusedAndTheCurveStays)
{
    open("ui.curve", false, "1");
    // The texts are an empty file, comments only, numbers that are not finite, and fields that are
    // not numbers.
    for (const char* text : {"", "# only a comment\n\n", "1e999;3\nnan;3\n", "abc;def\n"})
    {
        SCOPED_TRACE(text);
        setAudioItems("curve", {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}});
        const Items before = audioItems("curve");
        const auto entries = history();
        // The counter runs on through the loop, so each round compares with its own starting
        // count.
        const int failed = loadFailed->count;
        folder.write("in.csv", text);
        ASSERT_EQ(perform("perform-csv-load", "in.csv"), "");
        EXPECT_EQ(loadFailed->count, failed + 1);
        EXPECT_EQ(audioItems("curve"), before);
        EXPECT_EQ(history(), entries);
    }
}

// A result runs from 20 to 20000 Hz, and an end the file does not give is added at 0 dB. Rows
// outside the range are dropped, so 19.95 leaves the low end at 0 dB, while 20.05 is close enough
// to become the low end with its 3 dB. Of 1000 and 1000.05 only the second remains.
INSTANTIATE_TEST_SUITE_P(
    Files, CurveFileCaseTest,
    testing::Values(
        CurveFileCase{"JustAboveLowEnd", "20.05;3\n", {{20, 3}, {20000, 0}}},
        CurveFileCase{"JustBelowLowEnd", "19.95;3\n", {{20, 0}, {20000, 0}}},
        CurveFileCase{"CloseRowsMerge", "1000;1\n1000.05;2\n", {{20, 0}, {1000.05, 2}, {20000, 0}}},
        CurveFileCase{"OutsideTheRange", "10;5\n25000;5\n500;-2\n", {{20, 0}, {500, -2}, {20000, 0}}},
        CurveFileCase{"SortedAndEndsKept", "20000;4\n300;1\n20;-4\n", {{20, -4}, {300, 1}, {20000, 4}}},
        CurveFileCase{"SeparatorsQuotesComments",
                      "# a comment\n\n\"1000\",-3.5\n2000;-3.5 # note\r\n",
                      {{20, 0}, {1000, -3.5}, {2000, -3.5}, {20000, 0}}},
        CurveFileCase{"UnreadableGainSkipsTheRow", "1000;loud\n2000;2\n", {{20, 0}, {2000, 2}, {20000, 0}}},
        CurveFileCase{"LastLineWithoutLineFeed", "1000;2", {{20, 0}, {1000, 2}, {20000, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The import replaces the 60 drawn items with the row and the two added ends, three in all, and
// switches the mode off. Two parameters change here, so the single history entry carries the
// load's own name and not the parameter's.
TEST_F(CurveFileTest, ImportLeavesFreeformDrawingWithinItsOneEntry)
{
    open("ui.curve", true, "1");
    ASSERT_EQ(toggle(true), "");
    ASSERT_EQ(audioItems("curve").size(), 60u);
    const auto before = history();
    folder.write("in.csv", "1000;6\n");
    ASSERT_EQ(perform("perform-csv-load", "in.csv"), "");
    EXPECT_FALSE(data->isFreeformDrawing);
    EXPECT_EQ(audioValue("ff"), 0.0);
    EXPECT_EQ(curve().size(), 3u);
    const auto after = history();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back().rfind("CSV file load", 0), 0u) << after.back();
}

TEST_F(CurveFileTest, UnreadableFileRunsTheErrorCommandAndChangesNothing)
{
    open("ui.curve", false, "1");
    setAudioItems("curve", {{0.1, 0.2}, {0.5, 0.6}});
    const Items items = audioItems("curve");
    const auto before = history();
    ASSERT_EQ(perform("perform-csv-load", "missing.csv"), "");
    EXPECT_EQ(loadFailed->count, 1);
    EXPECT_EQ(audioItems("curve"), items);
    EXPECT_EQ(history(), before);
}

// The input file is a valid one, so only the table format can keep the curve unchanged. Neither
// event counts as a failure, and no output file appears.
TEST_F(CurveFileTest, OtherTableFormatsDoNothing)
{
    open("ui.curve", false, "3");
    const Items items = audioItems("curve");
    folder.write("in.csv", "1000;3\n");
    ASSERT_EQ(perform("perform-csv-load", "in.csv"), "");
    ASSERT_EQ(perform("perform-csv-save", "out.csv"), "");
    EXPECT_EQ(audioItems("curve"), items);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "out.csv"));
    EXPECT_EQ(loadFailed->count + saveFailed->count, 0);
}

TEST_F(CurveFileTest, ExportThenImportGivesTheSameCurve)
{
    open("ui.curve", false, "1");
    ASSERT_NE(data->minMaxX.get(), nullptr);
    ASSERT_NE(data->minMaxY.get(), nullptr);
    // 0.61 comes before 0.33 on purpose, to give the export something to sort. The points include
    // both ends of the range, so the import adds none and the count stays at four.
    setAudioItems("curve", {{0.0, 0.5}, {0.61, 0.2}, {0.33, 0.9}, {1.0, 0.45}});
    ASSERT_EQ(errorText(cs->onLayerUIParamChange(0, data->UIParamXY, 0, 0)), "");
    const Items exported = curve();
    ASSERT_EQ(perform("perform-csv-save", "out.csv"), "");
    EXPECT_EQ(saveFailed->count, 0);
    const std::string text = folder.read("out.csv");
    // Rows by frequency, ';' between fields, CR LF after each row.
    std::vector<double> freqs;
    std::istringstream lines(text);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line))
    {
        // Checked first because back() needs a character. getline removes only the line feed, so a
        // carriage return at the end shows the row closed with CR LF.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        const size_t semicolon = line.find(';');
        ASSERT_NE(semicolon, std::string::npos) << line;
        freqs.push_back(std::stod(line.substr(0, semicolon)));
        ++rows;
    }
    EXPECT_EQ(rows, 4);
    EXPECT_TRUE(std::is_sorted(freqs.begin(), freqs.end()));

    // A different curve is put in place first; otherwise a load that did nothing would pass as
    // well.
    setAudioItems("curve", {{0.2, 0.2}, {0.8, 0.8}});
    ASSERT_EQ(perform("perform-csv-load", "out.csv"), "");
    Items want = exported;
    // The file's rows are ordered by frequency, so the expected pairs are sorted the same way
    // before the comparison by index.
    std::sort(want.begin(), want.end());
    const Items got = curve();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        // Two decimals of hertz and of decibels in the file.
        EXPECT_NEAR(got[i].first, want[i].first, 0.005 + 1e-9 * want[i].first) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 0.005) << i;
    }
}

} // namespace
