// The response graph's model over the product's equaliser bands: which curves
// it makes at which levels through band changes, group changes and fades, the
// modes that change the set of curves, the points against the gain mapping of
// the response's own values, and the handler table and defaults of the class.
#include "GraphTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Windows/CUpdateTimer.h"

#include <cmath>
#include <functional>

using namespace graphtest;

namespace
{

// Opens an editor with a response graph, gives the equaliser its bands and prepares the graph
// once, so a test starts from a settled model. Steps then go through setAttr() and run(), which
// return the error chain as text, empty on success. Changes show in the curves after another
// prepare().
class GraphTest : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(registerGraphCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }

    // The bands are set after the editor is open and before the first preparation, so the first
    // set of curves already reflects them.
    void open(const GraphSetup& s = {}, const std::vector<Band>& bands = kTwoBands)
    {
        ASSERT_EQ(e.open(w, s), "");
        setBands(w, e, bands);
        prepare();
    }
    void prepare() { e.graph->prepareDraw(); }
    std::string setAttr(const char* name, const std::string& value)
    {
        return chainText(e.graph->setAttr(CString(name), CString(value.c_str()), true));
    }
    std::string run(const char* event) { return chainText(e.graph->runEvent(CString(event))); }

    // Copied into kModelCases during static initialisation, so its definition has to stay above
    // that table.
    static inline const std::vector<Band> kTwoBands = {{200.0, 9.0, 1.0, 1}, {3000.0, -6.0, 0.7, 1}};

    // Declared first so that it outlives the editor opened on it.
    zuntest::ProductInstance w;
    GraphEditor e;
};

// What one curve of the graph is, as a short text: kind, id, levels, flags.
std::string describe(const CGraphCurve& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "k%d id%d %.2f>%.2f%s%s%s n%d", c.kind, c.id, c.fromLevel, c.toLevel,
                  c.isCurrent ? " cur" : "", c.isHighlighted ? " hi" : "", c.isFlat ? " flat" : "",
                  c.pointCount() > 0 ? 1 : 0);
    return text;
}

// Keeps the graph's order of curves, so the model cases check the order as well as the contents.
std::vector<std::string> describeAll(const CGraph& g)
{
    std::vector<std::string> out;
    for (int i = 0; i < g.curves.count(); ++i)
        out.push_back(describe(g.curves[i]));
    return out;
}

// ---- Model cases ----

struct ModelCase
{
    // Used as the test's name suffix, so it must be unique and free of spaces and punctuation.
    const char* name;
    GraphSetup setup;
    std::vector<Band> bands;
    // Steps on the graph after the first preparation; the test's clock starts 1 s on.
    std::function<void(GraphTest&, GraphEditor&)> steps;
    // One describe() text for each curve, in the graph's order; an empty list means that no curves
    // are made.
    std::vector<std::string> curves; // after a preparation
    // Both fade values are read after the last preparation, so a case that sends no fade-timer
    // event sees the fade where its last step left it.
    double fadeProgress;
    bool isFading;
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

class GraphModelTest : public GraphTest, public testing::WithParamInterface<ModelCase>
{
};

TEST_P(GraphModelTest, CurvesAndLevels)
{
    const ModelCase& c = GetParam();
    open(c.setup, c.bands);
    // Moves the clock well past the opening, so that a band change in the steps is not taken as
    // part of it and fades unless a group change comes just before.
    e.advance(1.0);
    if (c.steps)
        c.steps(*this, e);
    prepare();
    EXPECT_EQ(describeAll(*e.graph), c.curves);
    EXPECT_DOUBLE_EQ(e.graph->fadeProgress, c.fadeProgress);
    EXPECT_EQ(e.graph->isFading, c.isFading);
}

// Adds a fade time of half a second unless the attributes name one, so that ZeroFadeTime can set
// its own without the attribute appearing twice. The gain limits default to the -24 to 24 that the
// point tests calculate with.
GraphSetup withGraph(const std::string& attrs, const std::string& gainMin = "-24",
                     const std::string& gainMax = "24")
{
    GraphSetup s;
    s.graphAttrs = attrs.find("fade-time") == std::string::npos ? attrs + " fade-time=\"0.5\"" : attrs;
    s.gainMin = gainMin;
    s.gainMax = gainMax;
    return s;
}

// Has to stand above kModelCases, which copies it during static initialisation.
const std::vector<Band> kThree = {{100.0, 6.0, 1.0, 1}, {1000.0, -3.0, 1.0, 1}, {9000.0, 4.0, 2.0, 1}};

// Levels read from>to and are end points: they stay the same while fadeProgress runs from 0 to 1.
// Without show-all, a band change lists the old band as 1.00>0.00 beside the new one as 0.00>1.00;
// with it, the other bands rest at 0.50.
const ModelCase kModelCases[] = {
    {"FirstBandShownWithoutFade",
     withGraph("current-graph=\"0\""),
     GraphTest::kTwoBands,
     nullptr,
     {"k0 id0 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"GroupChangeThenBandWithinATenthSwitchesAtOnce",
     withGraph("current-graph=\"0\""),
     GraphTest::kTwoBands,
     [](GraphTest& t, GraphEditor& e)
     {
         // The band change comes 0.05 s after the group change, within the tenth of a second, so
         // progress is 1 at once and no fade runs.
         EXPECT_EQ(t.run("group-change"), "");
         e.advance(0.05);
         EXPECT_EQ(t.setAttr("current-graph", "1"), "");
     },
     {"k0 id0 1.00>0.00 hi n1", "k0 id1 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"LaterBandChangeFades",
     withGraph("current-graph=\"0\""),
     GraphTest::kTwoBands,
     [](GraphTest& t, GraphEditor& e)
     {
         // At 0.2 s the group change is too old to suppress the fade. A tick 0.25 s into a fade of
         // 0.5 s then gives a progress of 0.5.
         EXPECT_EQ(t.run("group-change"), "");
         e.advance(0.2);
         EXPECT_EQ(t.setAttr("current-graph", "1"), "");
         e.advance(0.25);
         EXPECT_EQ(t.run("fade-timer"), "");
     },
     {"k0 id0 1.00>0.00 hi n1", "k0 id1 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     0.5,
     true},
    {"FadeEndsAfterFadeTimeAndForgetsThePreviousBand",
     withGraph("current-graph=\"0\""),
     GraphTest::kTwoBands,
     [](GraphTest& t, GraphEditor& e)
     {
         // 0.51 s is just past the fade time of 0.5 s, so the tick ends the fade. The response
         // change then has the curves made anew, now without band 0.
         EXPECT_EQ(t.setAttr("current-graph", "1"), "");
         e.advance(0.51);
         EXPECT_EQ(t.run("fade-timer"), "");
         EXPECT_EQ(t.run("filter-response-change"), "");
     },
     {"k0 id1 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"ZeroFadeTimeEndsAtTheFirstTick",
     withGraph("current-graph=\"0\" fade-time=\"0\""),
     GraphTest::kTwoBands,
     [](GraphTest& t, GraphEditor& e)
     {
         // With a fade time of 0, the tick after a millisecond has to finish the fade and give a
         // progress of exactly 1.
         EXPECT_EQ(t.setAttr("current-graph", "1"), "");
         e.advance(0.001);
         EXPECT_EQ(t.run("fade-timer"), "");
     },
     {"k0 id1 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"SweepModeSelectsTheLastSection",
     withGraph("current-graph=\"0\" is-sweep-mode=\"true\""),
     kThree,
     [](GraphTest& t, GraphEditor&) { EXPECT_EQ(t.setAttr("current-graph", "0"), ""); },
     {"k0 id2 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     0.0,
     true},
    {"ShowAllKeepsOtherBandsAtHalfLevel",
     withGraph("current-graph=\"1\" is-show-all-graphs=\"true\""),
     kThree,
     nullptr,
     {"k0 id0 0.50>0.50 n1", "k0 id1 0.50>1.00 cur hi n1", "k0 id2 0.50>0.50 n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"WeightsMakeTheSumTwice",
     withGraph("current-graph=\"0\" is-use-weights=\"true\""),
     GraphTest::kTwoBands,
     nullptr,
     {"k2 id-1 1.00>1.00 n1", "k4 id-1 0.00>1.00 n1", "k0 id0 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"ZeroGainRangeMakesNoCurves",
     withGraph("current-graph=\"0\"", "6", "6"),
     GraphTest::kTwoBands,
     nullptr,
     {},
     1.0,
     false},
    {"EmptyResponseHidden",
     withGraph("current-graph=\"0\""),
     {{200.0, 9.0, 1.0, 0}, {3000.0, -6.0, 0.7, 0}},
     nullptr,
     {"k0 id0 0.00>1.00 cur hi flat n0", "k2 id-1 1.00>1.00 flat n0"},
     1.0,
     false},
    {"EmptyResponseShownAsAMiddleLine",
     withGraph("current-graph=\"0\" is-empty-filter-response-shown=\"true\""),
     {{200.0, 9.0, 1.0, 0}, {3000.0, -6.0, 0.7, 0}},
     nullptr,
     {"k0 id0 0.00>1.00 cur hi n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
    {"FlatSectionIsMarked",
     withGraph("current-graph=\"0\" is-show-all-graphs=\"true\""),
     {{200.0, 0.0, 1.0, 1}, {3000.0, -6.0, 0.7, 1}},
     nullptr,
     {"k0 id0 0.50>1.00 cur hi flat n1", "k0 id1 0.50>0.50 n1", "k2 id-1 1.00>1.00 n1"},
     1.0,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, GraphModelTest, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& i)
                         { return std::string(i.param.name); });

// Every point is the response's value at its column, mapped onto the gain axis.
TEST_F(GraphTest, PointsAreTheResponseValuesOnTheGainAxis)
{
    // Runs the same three bands plain and glued. Plain, a band is drawn at its own gain; glued, it
    // is drawn at the sum minus its gain, with the sum as its base, so the strip between the two
    // is as high as the band's gain.
    for (const char* mode : {"false", "true"})
    {
        SCOPED_TRACE(mode);
        GraphSetup s = withGraph(
            std::string("current-graph=\"0\" is-show-all-graphs=\"true\" is-glued-mode=\"") + mode + "\"");
        // A new editor for each mode, so no curves of the first pass are left for the second.
        GraphEditor fresh;
        ASSERT_EQ(fresh.open(w, s), "");
        setBands(w, fresh, kThree);
        fresh.graph->prepareDraw();
        const CAreaRect content = fresh.graph->viewArea()->totalArea();
        const bool glued = std::string(mode) == "true";
        const CArray<double>* sum = fresh.response->getSummary(false);
        ASSERT_NE(sum, nullptr);
        // One response value for each pixel column.
        ASSERT_EQ(sum->count(), s.width);
        // Three bands and the sum.
        ASSERT_EQ(fresh.graph->curves.count(), 4);
        for (int c = 0; c < fresh.graph->curves.count(); ++c)
        {
            // Points are stored as x, y pairs: column i has its x at 2 * i and its y at 2 * i + 1.
            const CGraphCurve& curve = fresh.graph->curves[c];
            const CArray<double>* values = curve.id >= 0 ? fresh.response->getCurve(curve.id) : sum;
            ASSERT_EQ(curve.pointCount(), values->count());
            for (int i = 0; i < values->count(); ++i)
            {
                const long double v =
                    curve.id >= 0 && glued ? (long double)(*sum)[i] - (*values)[i] : (*values)[i];
                // Gain 24 falls on the top edge, 0 on the middle and -24 on the bottom, since y
                // grows downwards.
                const long double y = content.y + content.height * (1.0L - (v + 24.0L) / 48.0L);
                ASSERT_NEAR(curve.points[2 * i], content.x + i, 1e-12) << c << " " << i;
                ASSERT_NEAR(curve.points[2 * i + 1], double(y), 1e-12) << c << " " << i;
                if (glued && curve.id >= 0)
                    ASSERT_NEAR(curve.basePoints[2 * i + 1],
                                content.y + content.height * (1.0 - ((*sum)[i] + 24.0) / 48.0), 1e-12);
            }
        }
    }
}

TEST_F(GraphTest, SumCanLeaveOutTheLastSection)
{
    open(withGraph("current-graph=\"0\" is-sum-ignores-current-graph=\"true\""), kThree);
    const CArray<double>* without = e.response->getSummary(true);
    ASSERT_NE(without, nullptr);
    // Copied out because the sum is invalidated and requested again below, and the old values are
    // still needed for the comparison.
    std::vector<double> expected(without->begin(), without->end());
    // The sum is the last curve of the list.
    const CGraphCurve& sum = e.graph->curves[e.graph->curves.count() - 1];
    ASSERT_TRUE(sum.isSummary);
    ASSERT_EQ(sum.pointCount(), int(expected.size()));
    const CAreaRect content = e.graph->viewArea()->totalArea();
    for (int i = 0; i < sum.pointCount(); ++i)
        ASSERT_NEAR(sum.points[2 * i + 1],
                    content.y + content.height * (1.0 - (expected[size_t(i)] + 24.0) / 48.0), 1e-12);
    // The full sum differs: the last band lifts the top end.
    e.response->invalidateSum();
    const CArray<double>* all = e.response->getSummary(false);
    // The 9 kHz band is the one left out, although band 0 is current. The check would fail if the
    // earlier sum came back for the other flag.
    EXPECT_GT(std::fabs((*all)[all->count() - 1] - expected.back()), 1.0);
}

TEST_F(GraphTest, BandModeChangeStartsThatBandsHighlight)
{
    open(withGraph("current-graph=\"0\""));
    e.advance(2.0);
    CAttrMap args;
    args[CString("index")].setInt(1);
    ASSERT_EQ(chainText(e.graph->runEvent(CString("band-mode-changed"), args)), "");
    // One highlight for each of the two sections; just the one named by the index starts, at the
    // current UI time.
    ASSERT_EQ(e.graph->highlights.count(), 2);
    EXPECT_EQ(e.graph->highlights[1].start, e.shared->uiTime());
    EXPECT_EQ(e.graph->highlights[1].level, 1.0);
    EXPECT_EQ(e.graph->highlights[0].level, 0.0);
    // Outside the sections, and no index at all (band 0).
    args[CString("index")].setInt(2);
    // Index 2 is one past the last section: it is accepted without an error and must not add a
    // highlight.
    ASSERT_EQ(chainText(e.graph->runEvent(CString("band-mode-changed"), args)), "");
    EXPECT_EQ(e.graph->highlights.count(), 2);
    CAttrMap none;
    ASSERT_EQ(chainText(e.graph->runEvent(CString("band-mode-changed"), none)), "");
    EXPECT_EQ(e.graph->highlights[0].level, 1.0);
}

TEST_F(GraphTest, GridFollowsTheVisibleWidthAndFrequencies)
{
    open(withGraph("current-graph=\"0\""));
    // 401 columns from 20 Hz to 20 kHz.
    const CArray<double>* curve = e.response->getCurve(0);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->count(), 401);
    // A new range moves the grid at the next preparation.
    auto* range = e.find<CMinMax>("mm-x");
    // The count stays at 401 because it follows the columns of the view, not the range.
    ASSERT_EQ(chainText(range->setAttr(CString("max"), CString("10000"), true)), "");
    e.graph->prepareDraw();
    const CArray<double>* sum = e.response->getSummary(false);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->count(), 401);
}

// ---- Declarations ----

struct AttrCase
{
    const char* attr;
    const char* value;
    // Returns double so that integer and boolean fields fit one table; true compares as 1.
    std::function<double(const CGraph&)> field;
    double expected;
};

// The last two rows hold text that does not convert. It reads as 0 or false, not as the default:
// current-alt-filter becomes 0, although a fresh graph has -1.
const AttrCase kAttrCases[] = {
    {"current-alt-filter", "3", [](const CGraph& g) { return g.currentAltFilter; }, 3},
    {"current-alt-group", "2", [](const CGraph& g) { return g.currentAltGroup; }, 2},
    {"current-graph", "1", [](const CGraph& g) { return g.currentGraph; }, 1},
    {"is-glued-mode", "true", [](const CGraph& g) { return g.isGluedMode; }, 1},
    {"is-show-all-graphs", "true", [](const CGraph& g) { return g.isShowAllGraphs; }, 1},
    {"is-sum-ignores-current-graph", "true", [](const CGraph& g) { return g.isSumIgnoresCurrentGraph; }, 1},
    {"is-sweep-mode", "true", [](const CGraph& g) { return g.isSweepMode; }, 1},
    {"summary-alt-group", "4", [](const CGraph& g) { return g.summaryAltGroup; }, 4},
    {"current-alt-filter", "many", [](const CGraph& g) { return g.currentAltFilter; }, 0},
    {"is-glued-mode", "maybe", [](const CGraph& g) { return g.isGluedMode; }, 0},
};

TEST_F(GraphTest, DeclaredAttributesReachTheirFields)
{
    for (const AttrCase& c : kAttrCases)
    {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        // A new editor for each row, so one attribute's value cannot carry over into the next.
        GraphEditor fresh;
        ASSERT_EQ(fresh.open(w, withGraph(std::string(c.attr) + "=\"" + c.value + "\"")), "");
        EXPECT_EQ(c.field(*fresh.graph), c.expected);
    }
}

TEST_F(GraphTest, DeclaredEventsReachTheirHandlers)
{
    open(withGraph("current-graph=\"0\""));
    for (const char* ev : {"colorized-bands-enable-changed", "fade-timer", "filter-response-change",
                           "group-change", "min-max-freq-update", "min-max-gain-update"})
    {
        // Both flags are cleared on each turn, so the check after the loop tells of the last
        // event, min-max-gain-update.
        e.graph->frequencyRangeDirty = e.graph->curvesDirty = false;
        EXPECT_EQ(run(ev), "") << ev;
    }
    EXPECT_TRUE(e.graph->curvesDirty);
    EXPECT_EQ(run("min-max-freq-update"), "");
    EXPECT_TRUE(e.graph->frequencyRangeDirty);
    CAttrMap args;
    // Sent apart from the others because its handler reads arguments; an empty map stands for band
    // 0.
    EXPECT_EQ(chainText(e.graph->runEvent(CString("band-mode-changed"), args)), "");
    EXPECT_NE(run("no-such-event").find("Unknown event 'no-such-event'."), std::string::npos);
}

// Builds the objects directly, without markup, creators or a product instance, so the values are
// those of the constructors alone.
TEST(GraphDeclarationTest, FreshObjectHasTheListedDefaults)
{
    CGraph g;
    EXPECT_EQ(g.brushSizeCurrent, 0.0);
    EXPECT_EQ(g.colorizedBandsOpacity, 1.0);
    EXPECT_EQ(g.colorizedBandsOpacityDamping, 0.0);
    // The indices start at -1 because 0 already names the first one.
    EXPECT_EQ(g.currentAltFilter, -1);
    EXPECT_EQ(g.currentAltGroup, -1);
    EXPECT_EQ(g.currentGraph, -1);
    EXPECT_EQ(g.previousGraph, -1);
    EXPECT_EQ(g.summaryAltGroup, -1);
    EXPECT_EQ(g.fadeTime, 0.0);
    EXPECT_EQ(g.fadeProgress, 0.0);
    EXPECT_EQ(g.zeroLevel, 0.5);
    // All three start set, unlike the flags of the lines and marks below.
    EXPECT_TRUE(g.frequencyRangeDirty && g.curvesDirty && g.sumDirty);
    EXPECT_FALSE(g.isEmptyFilterResponseShown || g.isGluedMode || g.isShowAllGraphs ||
                 g.isSimpleXyParamMode || g.isSumIgnoresCurrentGraph || g.isSweepMode || g.isUseWeights);
    EXPECT_EQ(g.curves.count(), 0);
    CGraphLogLines lines;
    EXPECT_EQ(lines.gainStep, 0.0);
    EXPECT_FALSE(lines.isHideBorderlines || lines.clipsDirty || lines.positionsDirty);
    CGraphSampleRate rate;
    EXPECT_FALSE(rate.positionsDirty);
    EXPECT_EQ(rate.markClips.count(), 0);
}

TEST_F(GraphTest, ReleasingTheGraphDropsItsSubscriptions)
{
    open(withGraph("current-graph=\"0\""));
    const char* senders[] = {"mm-x", "mm-y", "fade-timer", "groups", "top.resp"};
    std::vector<int> before;
    for (const char* s : senders)
        before.push_back(listenerCount(e, s));
    e.graph->release();
    // The editor must not keep a pointer to the released graph.
    e.graph = nullptr;
    // The graph holds exactly one subscription on each sender; a drop of 0 would leave a listener
    // behind, and a drop of 2 would take someone else's.
    for (size_t i = 0; i < std::size(senders); ++i)
        EXPECT_EQ(listenerCount(e, senders[i]), before[i] - 1) << senders[i];
}

// A selector released before the graph leaves no dangling pointer.
TEST_F(GraphTest, ReleaseDropsTheLinksAndAReleasedSelectorIsSafe)
{
    open(withGraph("current-graph=\"0\""));
    CObject* selector = e.find<CObject>("groups");
    ASSERT_NE(selector, nullptr);
    selector->release();
    // The event arrives after the selector has gone and must neither fail nor reach through the
    // old link, which reads as null.
    EXPECT_EQ(run("group-change"), "");
    EXPECT_EQ(e.graph->groupSelector.get(), nullptr);
    // Fetched before the graph is released, so that a tick can still be sent afterwards.
    auto* timer = e.find<CUpdateTimer>("fade-timer");
    ASSERT_NE(timer, nullptr);
    e.graph->release();
    e.graph = nullptr;
    // A tick after the graph went reaches nobody.
    EXPECT_EQ(chainText(timer->sendTick()), "");
}

} // namespace
