// The curve queries of the response graph and the curve editor that uses them:
// the nearest curve point against a brute-force search, the curve height
// against an independent Catmull-Rom in long double, the curve editor's glued
// points against the bands' stages, and its snap point for a new band.
#include "GraphTestSupport.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "UI/Controls/CurveEditor/CControlSurfaceLayer.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

using namespace graphtest;

namespace
{

// Shared by the editor set-up and by sumDb(), so the drawn curves and the expected values describe
// the same bands.
const std::vector<Band> kBands = {{150.0, 9.0, 1.2, 1}, {2500.0, -7.0, 0.8, 1}};

class GraphQueryTest : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(registerGraphCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }
    // The graph under a curve editor of the same size whose band layer binds
    // the product's bands.
    void open(const std::string& graphAttrs, const std::string& csAttrs, double scale = 1.0)
    {
        GraphSetup s;
        s.scale = scale;
        s.graphAttrs = "control-surface=\"^cs\" " + graphAttrs;
        // The graph names the curve editor as its control surface and the editor names the graph,
        // so each can be found from the other once both are in the tree.
        s.viewsAfter = R"(<ui:control-surface _name="cs" placement="overlay" width="401" height="201"
                interface-client="ui.interface-client" color-swatch="ui.swatch" graph="^graph"
                max-point-number-shown="9" max-point-number-shown-groups="1" point-num-tag="point-num-tpl" )" +
                       csAttrs + R"(>
              <ui:control-surface-layer _name="bands" is-editable="true" is-sorted="true"
                  min-max-x="ui.mm-x" min-max-y="ui.mm-y" color-swatch="ui.swatch">
                <ui:ui-param _name="ui-param-count" bridge="ui.band-count"/>
                <ui:ui-param _name="ui-param-x" bridge="ui.freq"/>
                <ui:ui-param _name="ui-param-y" bridge="ui.gain"/>
                <ui:ui-param _name="ui-param-bw" bridge="ui.bw"/>
                <ui:ui-param _name="ui-param-dyn" bridge="ui.dyn"/>
                <ui:ui-param _name="ui-param-filter-mode" bridge="ui.type"/>
                <ui:ui-param _name="ui-param-prev-filter-mode" bridge="ui.prev-type"/>
              </ui:control-surface-layer>
            </ui:control-surface>)";
        ASSERT_EQ(e.open(w, s), "");
        cs = e.find<CControlSurface>("top.cs");
        ASSERT_NE(cs, nullptr);
        // The bands can only be set once the editor is open. prepareDraw() then builds the curves
        // that curve() and the queries read.
        setBands(w, e, kBands);
        ASSERT_TRUE(e.graph->prepareDraw());
    }
    // An id of -1 picks the sum, any other id the band with that number; null means the graph
    // holds no such curve at present. The result points into the graph's own array, so fetch it
    // again after the graph has rebuilt its curves.
    const CGraphCurve* curve(int id) const
    {
        for (int i = 0; i < e.graph->curves.count(); ++i)
            if (id == -1 ? e.graph->curves[i].isSummary != 0 : e.graph->curves[i].id == id)
                return &e.graph->curves[i];
        return nullptr;
    }
    // The sum of the bands' stages in dB at f, in long double.
    long double sumDb(long double f)
    {
        auto* array =
            objectAs<CAudioFilterGenArray>(g_sharedObject->findObject(CString("audio.flt.eq-bands")));
        const auto* monitor = e.find<CSampleRateMonitor>("rate");
        // Falls back to 44.1 kHz when there is no monitor or it reports no rate yet.
        const double rate = monitor && monitor->filterSampleRate > 0.0 ? monitor->filterSampleRate : 44100.0;
        long double db = 0.0L;
        for (const Band& b : kBands)
        {
            CTreeMap<CString, int> names;
            names[CString("freq")] = 0;
            names[CString("gain")] = 1;
            names[CString("bw")] = 2;
            // The order must match the positions in names above, and the gain is a linear factor:
            // -7 dB becomes about 0.447.
            const double values[] = {b.freq, std::pow(10.0, b.gainDb / 20.0), b.bw};
            const CAudioFilterValues v{3, values};
            CAudioFilterDesign design;
            array->getGen(1)->generate(design, CAudioFilterGenParams{&names, &v, nullptr}, nullptr, rate);
            const long double w = 2.0L * std::numbers::pi_v<long double> * f / rate;
            using C = std::complex<long double>;
            for (const CAudioFilterStage* s : design.stages)
            {
                C num = 0, den = 1;
                for (int m = 0; m < s->first.count(); ++m)
                    num += (long double)s->first[m] * std::polar(1.0L, -w * m);
                // The denominator's leading 1 is implied, hence the delay of m + 1.
                for (int m = 0; m < s->second.count(); ++m)
                    den += (long double)s->second[m] * std::polar(1.0L, -w * (m + 1));
                // Stages in series multiply, so their levels in dB add up, both within a band and
                // across the bands.
                db += 10.0L * std::log10(std::norm(num) / std::norm(den));
            }
        }
        return db;
    }

    zuntest::ProductInstance w;
    GraphEditor e;
    CControlSurface* cs = nullptr;
};

// ---- findNearestCurvePoint ----

// The nearest of many points along every segment of the curve, relative to the
// content origin; (0, 0) when none is nearer than limit.
void bruteNearest(const CGraphCurve& c, const CAreaRect& content, const double p[2], double limit,
                  double out[2], double& best)
{
    // A curve with fewer than two points has no segment and leaves out and best as they were.
    for (int i = 0; i + 1 < c.pointCount(); ++i)
        for (int k = 0; k <= 200; ++k)
        {
            // 201 samples per segment put them about 0.005 apart on a flat stretch one pixel long,
            // well within the tolerance of 0.02 used with it.
            const double t = k / 200.0;
            const double x = c.points[2 * i] + t * (c.points[2 * i + 2] - c.points[2 * i]) - content.x;
            const double y =
                c.points[2 * i + 1] + t * (c.points[2 * i + 3] - c.points[2 * i + 1]) - content.y;
            const double d = std::hypot(p[0] - x, p[1] - y);
            // best comes in from the caller, who starts it at infinity and sets out to (0, 0);
            // that pair survives when no sample is nearer than limit. Of equally near samples the
            // first one is kept.
            if (d < best && d < limit)
            {
                best = d;
                out[0] = x;
                out[1] = y;
            }
        }
}

struct NearestCase
{
    // Given for scale 1; the test multiplies them by the scale.
    double x, y; // relative to the content origin
    bool onlyCurrent;
    double scale;
};

void PrintTo(const NearestCase& c, std::ostream* os)
{
    *os << "(" << c.x << ", " << c.y << ")" << (c.onlyCurrent ? " current" : " sum") << " x" << c.scale;
}

class NearestPointTest : public GraphQueryTest, public testing::WithParamInterface<NearestCase>
{
};

TEST_P(NearestPointTest, MatchesABruteForceSearch)
{
    const NearestCase& c = GetParam();
    // Band 1 is current, so the graph holds its curve as well as the sum, and both kinds of case
    // find their target.
    open("current-graph=\"1\"", "", c.scale);
    const CAreaRect content = e.graph->viewArea()->totalArea();
    const double p[2] = {c.x * c.scale, c.y * c.scale};
    double expected[2] = {0.0, 0.0}, best = std::numeric_limits<double>::infinity();
    const CGraphCurve* target = curve(c.onlyCurrent ? 1 : -1);
    ASSERT_NE(target, nullptr);
    // The search works in pixels and needs the scaled radius, 24 at scale 2, while the graph is
    // given a plain 12 and has to scale it itself.
    bruteNearest(*target, content, p, 12.0 * c.scale, expected, best);
    // Starting from -1 shows whether the graph writes (0, 0) when nothing is near or just leaves
    // the output alone.
    double out[2] = {-1.0, -1.0};
    e.graph->findNearestCurvePoint(p, out, c.onlyCurrent, 12.0);
    EXPECT_NEAR(out[0], expected[0], 0.02);
    EXPECT_NEAR(out[1], expected[1], 0.02);
}

// Some points have no curve in reach on purpose: the sum's highest point is near row 63, so (100,
// 20) is over 40 rows away and must give (0, 0).
const NearestCase kNearestCases[] = {
    {60.0, 90.0, false, 1.0},   {100.0, 60.0, false, 1.0}, {250.0, 110.0, false, 1.0},
    {300.0, 100.0, false, 1.0}, {250.0, 110.0, true, 1.0}, {60.0, 100.0, true, 1.0},
    {100.0, 20.0, false, 1.0},  {100.0, 60.0, false, 2.0}, {250.0, 150.0, true, 2.0},
    {10.0, 190.0, false, 2.0},
};

INSTANTIATE_TEST_SUITE_P(Points, NearestPointTest, testing::ValuesIn(kNearestCases));

// ---- getCurveYAt ----

long double catmullRom(long double p0, long double p1, long double p2, long double p3, long double s)
{
    // The weights make the curve pass through p1 at s = 0 and p2 at s = 1, with a slope of (p2 -
    // p0) / 2 at p1.
    const long double a = -0.5L * p0 + 1.5L * p1 - 1.5L * p2 + 0.5L * p3;
    const long double b = p0 - 2.5L * p1 + 2.0L * p2 - 0.5L * p3;
    const long double c = -0.5L * p0 + 0.5L * p2;
    return ((a * s + b) * s + c) * s + p1;
}

TEST_F(GraphQueryTest, CurveHeightIsACatmullRomOfThePoints)
{
    open("current-graph=\"0\"", "");
    const CAreaRect content = e.graph->viewArea()->totalArea();
    for (int id : {-1, 0})
    {
        const CGraphCurve* c = curve(id);
        ASSERT_NE(c, nullptr);
        const int n = c->pointCount();
        const auto y = [&](int k)
        {
            // Past either end the edge point is repeated, so the first and last segments also have
            // four values to work with.
            return (long double)c->points[2 * std::clamp(k, 0, n - 1) + 1];
        };
        // Both ends are included, along with positions between points.
        for (double x : {0.0, 0.1234, 0.37, 0.5, 0.77777, 0.999, 1.0})
        {
            // x runs from 0 at the first point to 1 at the last. At x = 1 the index is n - 1 and
            // the remainder 0, so the result is the last point itself.
            const long double u = (n - 1) * (long double)x;
            const int i = std::min(int(std::floor(u)), n - 1);
            const long double py = catmullRom(y(i - 1), y(i), y(i + 1), y(i + 2), u - i);
            // Rows grow downwards but the curve height grows upwards: the content's bottom gives 0
            // and its top 1.
            const double expected = double((content.y - py) / content.height + 1.0L);
            bool found = false;
            // The default of -5 lies outside 0..1, so it cannot be mistaken for a height on the
            // visible curve.
            EXPECT_NEAR(e.graph->getCurveYAt(id, &found, x, -5.0), expected, 1e-12) << id << " " << x;
            EXPECT_TRUE(found);
        }
        // The left edge is the first point's height.
        EXPECT_NEAR(e.graph->getCurveYAt(id, nullptr, 0.0, -5.0),
                    (content.y - c->points[1]) / content.height + 1.0, 1e-12);
    }
    struct Edge
    {
        int id;
        double x;
    };
    // A position past the right edge, NaN, infinity and an unknown id must all hand back the
    // default unchanged.
    for (const Edge& edge : {Edge{-1, 1.01}, Edge{-1, std::nan("")},
                             Edge{-1, std::numeric_limits<double>::infinity()}, Edge{7, 0.5}})
    {
        // Starts as true, so the query has to clear it and not merely leave it.
        bool found = true;
        EXPECT_EQ(e.graph->getCurveYAt(edge.id, &found, edge.x, -5.0), -5.0) << edge.id << " " << edge.x;
        EXPECT_FALSE(found);
    }
    // The sum at 1 kHz is the bands' stages summed there.
    const double x = std::log(1000.0 / 20.0) / std::log(1000.0);
    // 1 kHz lies at x = 0.566. The tolerance of 0.002 is about 0.1 dB on the 48 dB axis.
    EXPECT_NEAR(e.graph->getCurveYAt(-1, nullptr, x, -5.0), double((sumDb(1000.0L) + 24.0L) / 48.0L), 2e-3);
}

// ---- The curve editor's glue ----

TEST_F(GraphQueryTest, GluedPointsSitOnTheSumCurve)
{
    open("current-graph=\"0\"", R"(is-glued-mode="true")");
    EXPECT_TRUE(cs->modes.isGlueApplied);
    CControlSurfaceLayerData* layer = cs->layer(0);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->pointCount, 2);
    for (int i = 0; i < 2; ++i)
    {
        const CControlSurfacePoint& p = layer->pointAt(i);
        // Positions are fractions of the logarithmic axis: 150 Hz is at about 0.292 and 2.5 kHz at
        // about 0.699.
        EXPECT_NEAR(p.rawX, std::log(kBands[size_t(i)].freq / 20.0) / std::log(1000.0), 1e-6);
        // The glued height is that of the sum at the band's frequency, not the band's own gain, so
        // the other band's tail counts too.
        EXPECT_NEAR(p.glueY, double((sumDb(kBands[size_t(i)].freq) + 24.0L) / 48.0L), 2e-3) << i;
        // At a band's centre its curve is level.
        EXPECT_GT(p.glueSlope, 0.99) << i;
        EXPECT_LE(p.glueSlope, 1.0) << i;
    }
}

TEST_F(GraphQueryTest, GlueSlopeFollowsTheBandsCurve)
{
    // Show-all mode is needed because band 1 is not the current one, yet its curve is queried
    // below.
    open("current-graph=\"0\" is-show-all-graphs=\"true\"", R"(is-glued-mode="true")");
    // A band's curve is level at its centre: the second point moved onto the
    // flank of its band's curve sees that curve's slope.
    CControlSurfaceLayerData* layer = cs->layer(0);
    CControlSurfacePoint& p = layer->pointAt(1);
    const double x = std::log(1800.0 / 20.0) / std::log(1000.0);
    p.rawX = x;
    // rawX was overwritten directly, so the glue has to be computed again before glueSlope is
    // read.
    ASSERT_EQ(chainText(cs->glueToGraph()), "");
    const double h = e.graph->viewArea()->totalArea().height;
    // One pixel of the curve editor as a fraction of its width; the slope is taken from one pixel
    // on either side.
    const double d = 1.0 / cs->viewArea()->totalArea().width;
    const double y1 = e.graph->getCurveYAt(1, nullptr, x - d, 0.0),
                 y2 = e.graph->getCurveYAt(1, nullptr, x + d, 0.0);
    // The difference spans two pixels, so half of it is the slope in rows per column, limited to
    // 3.
    const double s = std::min(std::fabs((y2 - y1) * h * 0.5), 3.0);
    // On a level stretch the factor would be 1 whatever the formula, and the test would prove
    // little.
    ASSERT_GT(s, 0.05) << "on the flank";
    // The factor falls from 1 on a level curve to 0.841 at a slope of 1 and ends at 10^-0.25,
    // about 0.562, at the limit of 3.
    EXPECT_NEAR(p.glueSlope, std::pow(1.0 + s * s, -0.25), 1e-12);
}

TEST_F(GraphQueryTest, NoGlueOutsideGluedMode)
{
    open("current-graph=\"0\"", "");
    EXPECT_FALSE(cs->modes.isGlueApplied);
    // Without glued mode the height keeps its zero value, even though the graph and its curves are
    // there.
    EXPECT_EQ(cs->layer(0)->pointAt(0).glueY, 0.0);
}

// ---- The curve editor's snap point ----

struct SnapCase
{
    const char* name;
    const char* csAttrs;
    // Given at scale 1, the scale this test opens with.
    double x, y; // pointer, relative to the control
    bool snaps;
};

void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SnapTest : public GraphQueryTest, public testing::WithParamInterface<SnapCase>
{
};

TEST_P(SnapTest, SnapPointOnTheSumCurve)
{
    const SnapCase& c = GetParam();
    open("current-graph=\"0\"", c.csAttrs);
    // The pointer is placed through the shared input state, so no mouse event is needed.
    e.shared->hid().x = c.x;
    e.shared->hid().y = c.y;
    // The point views are brought up to date before the snap, since a pointer resting on a band's
    // point must not snap.
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    cs->updateSnapPoint();
    // The refusals have separate causes: row 60 is about 38 rows from the sum, (117, 66) is near
    // the sum but also on a band's point, and the last case lacks the attribute that turns
    // snapping on.
    if (!c.snaps)
    {
        EXPECT_EQ(cs->gestureState.snapPoint[0], 0.0);
        EXPECT_EQ(cs->gestureState.snapPoint[1], 0.0);
        return;
    }
    const CAreaRect content = e.graph->viewArea()->totalArea();
    const double p[2] = {c.x, c.y};
    double expected[2] = {0.0, 0.0}, best = std::numeric_limits<double>::infinity();
    bruteNearest(*curve(-1), content, p, 12.0, expected, best);
    // Makes sure the search itself found a point, as (0, 0) is also its answer for nothing in
    // reach.
    ASSERT_NE(expected[0], 0.0);
    // The snap point is stored as fractions of the content with y pointing up, hence the flip. A
    // tolerance of 1e-4 is about 0.04 pixels over 401 columns.
    EXPECT_NEAR(cs->gestureState.snapPoint[0], expected[0] / content.width, 1e-4);
    EXPECT_NEAR(cs->gestureState.snapPoint[1], 1.0 - expected[1] / content.height, 1e-4);
}

// The sum runs near row 98 between the bands (x 200); the first band's point
// sits near (117, 63).
const SnapCase kSnapCases[] = {
    {"NearTheSum", R"(is-snap-add-band="true")", 200.0, 95.0, true},
    {"TooFar", R"(is-snap-add-band="true")", 200.0, 60.0, false},
    {"OnABandPoint", R"(is-snap-add-band="true")", 117.0, 66.0, false},
    {"SnappingOff", "", 200.0, 95.0, false},
};

INSTANTIATE_TEST_SUITE_P(Pointer, SnapTest, testing::ValuesIn(kSnapCases),
                         [](const testing::TestParamInfo<SnapCase>& i) { return std::string(i.param.name); });

} // namespace
