// The graph's grid lines and sample-rate lines: the decade and gain grids
// without rulers, lines that follow a ruler's hairlines, the border option, the
// degenerate gain steps that make no lines, and the Nyquist marks of the monitor's rates.
#include "GraphTestSupport.h"

#include "Core/Objects/CAttrValue.h"

#include <cmath>

using namespace graphtest;

namespace
{

// Each test gets its own product instance and editor, and open() lays a frequency ruler, the log
// lines and the sample-rate marks over the graph. The tests then change the shared ranges or the
// monitor, call prepareDraw() and read back positions, clips and painted pixels. The pointers
// lines and marks stay null until open() has run.
class GraphLinesTest : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(registerGraphCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }
    // A window of width x height with the lines (and a frequency ruler) over the graph.
    void open(int width, int height, const std::string& linesAttrs, const std::string& rateAttrs = "")
    {
        GraphSetup s;
        s.width = width;
        s.height = height;
        // The ruler is built for every test, but it feeds the grid just where linesAttrs carries
        // ruler-freq. Its own ruled-view link to the lines does not make them follow it.
        s.viewsAfter =
            R"(<ui:ruler _name="freq-ruler" placement="overlay" width=")" + std::to_string(width) +
            R"(" height="10" ruled-view="^lines" min-max="ui.mm-x" ruler-stepping="1/2/5"
                hairline-lengths="2 4 6 8" label-format="%.0f" color="/Hair"/>
            <ui:graph-log-lines _name="lines" placement="overlay" width=")" +
            std::to_string(width) + R"(" height=")" + std::to_string(height) + R"(" line-color="/Grid" )" +
            linesAttrs + R"(/>
            <ui:graph-sample-rate _name="marks" placement="overlay" width=")" +
            std::to_string(width) + R"(" height=")" + std::to_string(height) +
            R"(" min-max-freq="ui.mm-x" sample-rate-monitor="ui.rate" sample-rate-color="/Rate" )" +
            rateAttrs + "/>";
        ASSERT_EQ(e.open(w, s), "");
        lines = e.find<CGraphLogLines>("top.lines");
        marks = e.find<CGraphSampleRate>("top.marks");
        ASSERT_NE(lines, nullptr);
        ASSERT_NE(marks, nullptr);
    }
    CPixelRect rectOf(CView* view, int32_t clip) { return view->clip(clip)->requestedArea; }
    // Looks a palette colour up by name, without the slash that the view attributes use. The mask
    // drops the top byte, as the pixel comparisons do, so both sides compare the low 24 bits. The
    // static_cast is unchecked, so "palette" has to be a CFixedPalette.
    uint32_t named(const char* name)
    {
        auto* palette = static_cast<CFixedPalette*>(e.find<CObject>("palette"));
        return palette->getColor(CString(name), 0.0)->ramp()[255] & 0xFFFFFF;
    }

    // Declared before the editor, so it is destroyed after it: the editor is opened on this
    // instance.
    zuntest::ProductInstance w;
    GraphEditor e;
    CGraphLogLines* lines = nullptr;
    CGraphSampleRate* marks = nullptr;
};

TEST_F(GraphLinesTest, DecadeGridWithoutRuler)
{
    open(1001, 97, R"(min-max-freq="ui.mm-x" min-max-gain="ui.mm-y" gain-step="6")");
    ASSERT_TRUE(lines->prepareDraw());
    // The two ends of the range come first, then the multiples 1 to 9 of the decades from 1 Hz to
    // 10 kHz. 20 Hz and 20 kHz are skipped there because they would repeat the ends, which leaves
    // 2 + 5 * 9 - 2 = 45 positions.
    std::vector<double> expected = {0.0, 1000.0};
    for (double d = 1.0; d <= 10000.0; d *= 10.0)
        for (int m = 1; m <= 9; ++m)
            if (m * d != 20.0 && m * d != 20000.0)
                expected.push_back(1000.0 * std::log(m * d / 20.0) / std::log(1000.0));
    ASSERT_EQ(lines->xPositions.count(), int(expected.size()));
    for (int i = 0; i < lines->xPositions.count(); ++i)
        EXPECT_NEAR(lines->xPositions[i], expected[size_t(i)], 1e-9) << i;
    // 100 Hz at 1000 ln 5 / ln 1000; the values below 20 Hz stay, off-screen.
    EXPECT_NEAR(lines->xPositions[2 + 9 + 8], 1000.0 * std::log(5.0) / std::log(1000.0), 1e-9);
    EXPECT_LT(lines->xPositions[2], 0.0);
    // Gains -24 .. 24 every 6 on 97 rows: nine lines 12 apart.
    ASSERT_EQ(lines->yPositions.count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(lines->yPositions[i], 12.0 * i);
    // The vertical clips come first and in the order of xPositions, so one index serves both
    // arrays. Lines left of the view count here too.
    EXPECT_EQ(lines->visibleClips.count(), lines->xPositions.count() + 9);
    // A vertical line is a one-pixel column of the content's height.
    const CPixelRect r = rectOf(lines, lines->visibleClips[2 + 9 + 8]);
    // Index 2 + 9 + 8 passes the two ends, 1 to 9 Hz and the eight tens that remain without 20 Hz.
    // The position 232.99 rounds to column 233.
    EXPECT_EQ(r, (CPixelRect{int32_t(std::lround(1000.0 * std::log(5.0) / std::log(1000.0))), 0, 1, 97}));
    CLinearBitmapDC drawn;
    e.paint(drawn, [this](CView* v) { return v == lines; });
    writePng(drawn, "lines-decades");
    const uint32_t grid = named("Grid");
    EXPECT_EQ(drawn.row(50)[r.x] & 0xFFFFFF, grid);
    EXPECT_EQ(drawn.row(24)[500] & 0xFFFFFF, grid) << "the third gain line";
    // One row above the gain line and one column right of the 100 Hz line, so a line thicker than
    // a pixel would show here.
    EXPECT_EQ(drawn.row(23)[r.x + 1] & 0xFFFFFF, 0u);
}

TEST_F(GraphLinesTest, HiddenBorderlines)
{
    open(1001, 97,
         R"(min-max-freq="ui.mm-x" min-max-gain="ui.mm-y" gain-step="6" is-hide-borderlines="true")");
    ASSERT_TRUE(lines->prepareDraw());
    // The four lines missing are those on columns 0 and 1000 and on rows 0 and 96. The positions
    // themselves are still counted in full; just the clips are left out.
    EXPECT_EQ(lines->visibleClips.count(), lines->xPositions.count() + 9 - 4);
    for (int32_t clip : lines->visibleClips)
    {
        const CPixelRect r = rectOf(lines, clip);
        // A width of 1 tells a vertical line from a horizontal one.
        if (r.width == 1)
            EXPECT_TRUE(r.x != 0 && r.x != 1000) << r.x;
        else
            EXPECT_TRUE(r.y != 0 && r.y != 96) << r.y;
    }
}

struct StepCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    const char* gainStep;
    const char* gainMin;
    const char* gainMax;
    // Expected count of gain lines; 0 also means that prepareDraw() has to return false.
    int lines;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GainStepTest : public GraphLinesTest, public testing::WithParamInterface<StepCase>
{
};

TEST_P(GainStepTest, HorizontalFallbackLines)
{
    const StepCase& c = GetParam();
    // No frequency range is given, so the result of prepareDraw() depends on the gain lines alone.
    open(101, 97, std::string("min-max-gain=\"ui.mm-y\" gain-step=\"") + c.gainStep + "\"");
    auto* range = e.find<CMinMax>("mm-y");
    ASSERT_EQ(chainText(range->setAttr(CString("min"), CString(c.gainMin), true)), "");
    ASSERT_EQ(chainText(range->setAttr(CString("max"), CString(c.gainMax), true)), "");
    EXPECT_EQ(lines->prepareDraw(), c.lines > 0);
    EXPECT_EQ(lines->yPositions.count(), c.lines);
    for (int i = 0; i < lines->yPositions.count(); ++i)
        EXPECT_TRUE(std::isfinite(lines->yPositions[i]));
}

// Six gives 48 / 6 + 1 = 9 lines, and 0.5 over 48 gives 97, one for each of the 97 rows. A range
// of 2 is under half of the step 6, a step of 1e-9 would ask for 48 billion lines, and a step of 0
// has no count at all; these three make none.
const StepCase kStepCases[] = {
    {"Six", "6", "-24", "24", 9},         {"NarrowerThanHalfAStep", "6", "0", "2", 0},
    {"TinyStep", "1e-9", "-24", "24", 0}, {"OneLinePerRow", "0.5", "0", "48", 97},
    {"ZeroStep", "0", "-24", "24", 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, GainStepTest, testing::ValuesIn(kStepCases),
                         [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST_F(GraphLinesTest, GridFollowsTheRulersHairlines)
{
    open(401, 97, R"(ruler-freq="^freq-ruler" min-max-freq="ui.mm-x")");
    auto* ruler = e.find<CRuler>("top.freq-ruler");
    ASSERT_NE(ruler, nullptr);
    // The hairlines come out of the ruler's layout, so it has to run before the lines are
    // prepared.
    ASSERT_EQ(chainText(e.top->updateLayout()), "");
    lines->prepareDraw();
    CArray<double> hairlines;
    ruler->getHairlinePositions(hairlines);
    ASSERT_GT(hairlines.count(), 3);
    ASSERT_EQ(lines->xPositions.count(), hairlines.count());
    const double before = lines->xPositions[2];
    // A new range: the ruler lays out again, says so, and the grid follows.
    auto* range = e.find<CMinMax>("mm-x");
    ASSERT_EQ(chainText(range->setAttr(CString("min"), CString("200"), true)), "");
    ASSERT_EQ(chainText(e.top->updateLayout()), "");
    // Checked before prepareDraw(), so the flag shows that the ruler's notice reached the lines.
    EXPECT_TRUE(lines->positionsDirty);
    lines->prepareDraw();
    ruler->getHairlinePositions(hairlines);
    ASSERT_EQ(lines->xPositions.count(), hairlines.count());
    for (int i = 0; i < hairlines.count(); ++i)
        EXPECT_EQ(lines->xPositions[i], hairlines[i]);
    // The comparison above would also hold if neither side had moved; this shows that the new
    // range took effect.
    EXPECT_NE(lines->xPositions[2], before);
}

// ---- Sample-rate lines ----

struct RateCase
{
    const char* name;
    double host;
    double filter;
    // Expected clip areas; all zeros stands for a mark that is not shown.
    CPixelRect hostMark;
    CPixelRect filterMark;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleRateTest : public GraphLinesTest, public testing::WithParamInterface<RateCase>
{
};

TEST_P(SampleRateTest, MarksAtTheNyquistFrequencies)
{
    const RateCase& c = GetParam();
    open(1001, 50, "");
    auto* monitor = e.find<CSampleRateMonitor>("rate");
    ASSERT_NE(monitor, nullptr);
    // Writing the fields notifies nobody, so the update event is sent by hand to make the marks
    // recompute.
    monitor->sampleRate = c.host;
    monitor->filterSampleRate = c.filter;
    ASSERT_EQ(chainText(monitor->sendEvent(CString("update"), false)), "");
    EXPECT_TRUE(marks->positionsDirty);
    ASSERT_TRUE(marks->prepareDraw());
    // Clip 0 belongs to the filter rate and clip 1 to the host rate, the reverse of the order in
    // RateCase.
    EXPECT_EQ(rectOf(marks, marks->markClips[0]), c.filterMark);
    EXPECT_EQ(rectOf(marks, marks->markClips[1]), c.hostMark);
}

// A mark sits at half its rate. 44.1 kHz gives 22.05 kHz, beyond the 20 kHz end, and is hidden; 16
// kHz gives 8 kHz, which is 400 times 20 Hz and lands on column 867.
const RateCase kRateCases[] = {
    // round(1000 ln 800 / ln 1000) = 968; 16 kHz at a filter rate of 32 kHz too.
    {"Host32k", 32000.0, 32000.0, {968, 0, 1, 50}, {968, 0, 1, 50}},
    {"AboveTheRangeHidden", 44100.0, 88200.0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"OneInOneOut",
     44100.0,
     16000.0,
     {0, 0, 0, 0},
     {int32_t(std::lround(1000.0 * std::log(400.0) / std::log(1000.0))), 0, 1, 50}},
};

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateTest, testing::ValuesIn(kRateCases),
                         [](const testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

TEST_F(GraphLinesTest, UnknownRateKeepsItsMarkAndAMonitorUpdateMovesIt)
{
    open(1001, 50, "");
    auto* monitor = e.find<CSampleRateMonitor>("rate");
    monitor->sampleRate = monitor->filterSampleRate = 32000.0;
    ASSERT_EQ(chainText(monitor->sendEvent(CString("update"), false)), "");
    marks->prepareDraw();
    // A host rate of -1 leaves the mark at column 968 from the first update, while the filter mark
    // moves to 10 kHz, column 900.
    monitor->sampleRate = -1.0;
    monitor->filterSampleRate = 20000.0;
    ASSERT_EQ(chainText(monitor->sendEvent(CString("update"), false)), "");
    marks->prepareDraw();
    EXPECT_EQ(rectOf(marks, marks->markClips[1]), (CPixelRect{968, 0, 1, 50})) << "-1 places nothing";
    EXPECT_EQ(rectOf(marks, marks->markClips[0]),
              (CPixelRect{int32_t(std::lround(1000.0 * std::log(500.0) / std::log(1000.0))), 0, 1, 50}));
    CLinearBitmapDC drawn;
    e.paint(drawn, [this](CView* v) { return v == marks; });
    writePng(drawn, "sample-rate-marks");
    EXPECT_EQ(drawn.row(10)[968] & 0xFFFFFF, named("Rate"));
    EXPECT_EQ(drawn.row(10)[967] & 0xFFFFFF, 0u);
}

TEST_F(GraphLinesTest, EventsAndDeclaredDefaults)
{
    open(101, 50, R"(min-max-freq="ui.mm-x" gain-step="3" is-hide-borderlines="true")");
    EXPECT_EQ(lines->gainStep, 3.0);
    EXPECT_TRUE(lines->isHideBorderlines);
    EXPECT_EQ(marks->markClips.count(), 2);
    // Cleared by hand so that the check after the event cannot pass on an older change.
    lines->positionsDirty = false;
    EXPECT_EQ(chainText(lines->runEvent(CString("lines-update"))), "");
    EXPECT_TRUE(lines->positionsDirty);
    for (const char* ev : {"min-max-freq-update", "sample-rate-update"})
    {
        marks->positionsDirty = false;
        EXPECT_EQ(chainText(marks->runEvent(CString(ev))), "") << ev;
        EXPECT_TRUE(marks->positionsDirty) << ev;
    }
    EXPECT_NE(chainText(lines->runEvent(CString("nope"))).find("Unknown event 'nope'."), std::string::npos);
    EXPECT_NE(chainText(marks->runEvent(CString("nope"))).find("Unknown event 'nope'."), std::string::npos);
    // Released, each view drops exactly its own subscriptions.
    const char* senders[] = {"mm-x", "mm-y", "top.freq-ruler", "rate"};
    std::vector<int> before;
    for (const char* s : senders)
        before.push_back(listenerCount(e, s));
    lines->release();
    marks->release();
    // The lines and the marks each listen to mm-x, and the marks alone to the monitor. The lines
    // were given neither a gain range nor a ruler here, so those counts must not change.
    const int dropped[] = {2, 0, 0, 1};
    for (size_t i = 0; i < std::size(senders); ++i)
        EXPECT_EQ(listenerCount(e, senders[i]), before[i] - dropped[i]) << senders[i];
    // An unconvertible step reads as 0: no fallback gain lines.
    e.close();
    // Opening again also replaces the pointers lines and marks, which still point to the released
    // views.
    open(101, 50, R"(min-max-gain="ui.mm-y" gain-step="wide")");
    EXPECT_EQ(lines->gainStep, 0.0);
}

} // namespace
