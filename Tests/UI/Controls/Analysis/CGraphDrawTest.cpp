// The response graph's pictures: its pixels against a reference painter that
// fills and strokes the graph's own point lists with the bitmap's sampled-curve
// members, fades, tints derived by HSV arithmetic, the zero level from a ruler,
// glued areas, the drawn sum of two peaking bands against their biquad stages
// evaluated in long double, and sectors drawn on several threads.
#include "GraphTestSupport.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CCurveDraw.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <thread>

using namespace graphtest;

namespace
{

// The curve editor as the graph sees it: colourised bands on or off, one hue
// per band, and the current band as the only colourised one.
class CTestSurface : public CControlSurfaceExtern
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }
    bool isInSelection(CUIParam*, int) override { return true; }
    bool isColorizedBandsEnabled() override { return enabled; }
    // An index outside the list yields hue 0, so the graph may ask about a band that does not
    // exist, -1 included; hues beyond 0..1 are clamped.
    double getBandValue(int index) override
    {
        return index >= 0 && index < int(hues.size()) ? std::clamp(hues[size_t(index)], 0.0, 1.0) : 0.0;
    }
    // Both arrays belong to the caller, and bands carries the last answer into the next call. With
    // bands {0} and index 1 the call leaves previous {0} and bands {1} and returns true; asked
    // again with index 1 it returns false and touches neither.
    bool getColorizedBands(int index, CArray<int32_t>& bands, CArray<int32_t>& previous) override
    {
        // An empty list does not take this exit, so index -1 returns true with an empty bands
        // array.
        if (bands.count() == 1 && bands[0] == index)
            return false;
        // The old list has to be copied before bands is cleared below, or the bands that lose
        // their colour would be lost.
        previous.clear();
        for (int32_t b : bands)
            previous.add(b);
        bands.clear();
        if (index >= 0)
            bands.add(index);
        return true;
    }
    CError* updateLayers() override
    {
        ++layerUpdates;
        return nullptr;
    }
    bool enabled = true;
    std::vector<double> hues = {0.1, 0.6, 0.35};
    // Counts the graph's calls back into the surface; the reference test expects at least one.
    int layerUpdates = 0;
};

void registerSurface()
{
    // SetUp calls this for each test, but the static initialiser runs the registration once per
    // process. The table is static too, so its address stays valid after the lambda returns.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CTestSurface>("test:surface"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// One boost of 9 dB at 150 Hz and one cut of 7 dB at 2.5 kHz, so the curves run on both sides of
// the 0 dB level. The same list feeds the graph and the biquad designs it is checked against.
const std::vector<Band> kTwoPeaks = {{150.0, 9.0, 1.2, 1}, {2500.0, -7.0, 0.8, 1}};

// Each test calls open() first, then paints or prepares the graph, and only then reads curves,
// fills or zeroLevel, as those are results of the drawing preparation.
class GraphDrawTest : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_EQ(registerGraphCreators(), "");
        registerSurface();
        ASSERT_EQ(w.start(48000.0), "");
    }
    // A graph with a test surface (colourised unless told) over two bands.
    void open(const std::string& graphAttrs, double scale = 1.0, const std::string& gainMin = "-24",
              const std::string& gainMax = "24")
    {
        GraphSetup s;
        s.scale = scale;
        s.gainMin = gainMin;
        s.gainMax = gainMax;
        // The surface and the ruler get their names here because the graph's attributes below
        // refer to them as ^surface and ^zero.
        s.viewsBefore = R"(<test:surface _name="surface" placement="overlay" width="1" height="1"/>
            <ui:ruler _name="zero" placement="overlay" width="10" height="201" ruled-view="^graph"
                min-max="ui.mm-y" ruler-stepping="6/12" hairline-lengths="2 4 6 8" label-format="%.0f"/>)";
        // The expected pictures depend on these numbers: 0.6 is the opacity of a tinted area, 0.3
        // comes back as gradient[3] in paintReference(), and a fade time of 1 makes an advance of
        // 0.5 half a fade.
        s.graphAttrs = "control-surface=\"^surface\" colorized-bands-color-modifier=\"Tint\" "
                       "colorized-bands-opacity=\"0.6\" colorized-bands-opacity-damping=\"0.3\" "
                       "zero-level-ruler=\"^zero\" fade-time=\"1\" " +
                       graphAttrs;
        ASSERT_EQ(e.open(w, s), "");
        surface = e.find<CTestSurface>("top.surface");
        ASSERT_NE(surface, nullptr);
        setBands(w, e, kTwoPeaks);
    }
    // The graph alone, painted.
    void paintGraph(CLinearBitmapDC& out)
    {
        // Leaves out the surface and the ruler, which the reference painter does not draw.
        e.paint(out, [this](CView* v) { return v == e.graph; });
    }
    // The reference: the graph's own curves, areas then lines, drawn with the
    // members the drawing prescribes.
    struct Ref
    {
        // May be null when the opacity is 0, since such an entry is skipped before the colour is
        // used.
        const CColor* colour;
        double opacity;
    };
    // areas and lines hold one entry per graph curve, in the order of the graph's curves array.
    // Because the points come from the graph itself, a difference in pixels speaks of colour,
    // opacity, width or order, not of the curve's shape. The graph must have been painted before,
    // or its curves are not up to date.
    void paintReference(CLinearBitmapDC& out, const std::vector<Ref>& areas, const std::vector<Ref>& lines,
                        double zeroLevel, bool glued = false)
    {
        ASSERT_EQ(out.setSize(uint32_t(e.pixelW), uint32_t(e.pixelH), true), nullptr);
        // Pixels that no curve touches must be equal too, so the bitmap starts from all zeros.
        std::memset(out.pixels(), 0, size_t(out.stride()) * out.height());
        const CRectI clip{0, 0, e.pixelW, e.pixelH};
        const CAreaRect content = e.graph->viewArea()->totalArea();
        const double scale = e.setup.scale;
        ASSERT_EQ(areas.size(), size_t(e.graph->curves.count()));
        ASSERT_EQ(lines.size(), size_t(e.graph->curves.count()));
        // The areas of all curves go down before the first line. Blending depends on the order, so
        // one loop that drew area and line together would give other pixels where a later area
        // crosses an earlier line.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < e.graph->curves.count(); ++i)
            {
                const CGraphCurve& c = e.graph->curves[i];
                const Ref& r = pass == 0 ? areas[size_t(i)] : lines[size_t(i)];
                // An exact comparison is enough, as the callers pass a literal 0.0 for a curve
                // that has no area.
                if (r.opacity == 0.0)
                    continue;
                CCurveDraw d;
                d.points = c.points.begin();
                d.count = c.pointCount();
                d.colour = r.colour;
                d.opacity = r.opacity;
                if (pass == 0)
                {
                    // The fade of an area is tied to the content rectangle and the zero level, not
                    // to the curve's own extent, so the height and top of the content go in with
                    // it.
                    d.gradient[0] = content.height;
                    d.gradient[1] = content.y;
                    d.gradient[2] = 1.0;
                    d.gradient[3] = 0.3;
                    d.gradient[4] = zeroLevel;
                    d.perRowOpacity = true;
                    if (glued)
                    {
                        // In glued mode the area is bounded by the curve and its base points
                        // instead of by one curve alone.
                        d.secondPoints = c.basePoints.begin();
                        d.twoCurves = true;
                    }
                    out.fillSampledCurve(d, 0, 0, clip);
                }
                else
                {
                    // The sum is stroked wider than a band, and both widths grow with the scale:
                    // at scale 2 they are 4 and 3.
                    d.brush = &CBrushCache::getBrush(scale * (c.isSummary ? 2.0 : 1.5));
                    out.strokeSampledCurve(d, 0, 0, clip);
                }
            }
    }
    const CColor* named(const char* name)
    {
        return static_cast<CFixedPalette*>(e.find<CObject>("palette"))->getColor(CString(name), 0.0);
    }
    // The index is the curve's place in the curves array, not the band's number: in the glued test
    // the current band is 1, yet its curve comes first and takes tone(0).
    const CColor* tone(int curve) { return &e.graph->toneColors[curve].color; }

    // Members are destroyed in reverse order, so the editor goes before the product instance it
    // was opened on.
    zuntest::ProductInstance w;
    GraphEditor e;
    // Found in the editor's view tree and not owned here; each open() replaces it.
    CTestSurface* surface = nullptr;
};

// ---- Reference painter ----

struct ScaleCase
{
    const char* name;
    double scale;
    bool tinted;
};

// Lets the test framework print the case by name instead of as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class GraphReferenceTest : public GraphDrawTest, public testing::WithParamInterface<ScaleCase>
{
};

TEST_P(GraphReferenceTest, PixelsEqualTheReferencePainter)
{
    const ScaleCase& c = GetParam();
    open("current-graph=\"0\"", c.scale);
    // Setting the flag is a plain assignment that tells the graph nothing, so the event that
    // follows has to be run before painting.
    surface->enabled = c.tinted;
    ASSERT_EQ(chainText(e.graph->runEvent(CString("colorized-bands-enable-changed"))), "");
    CLinearBitmapDC drawn, expected;
    paintGraph(drawn);
    // Written before the comparison, so the picture is there to look at when the pixels differ.
    writePng(drawn, std::string("graph-") + c.name);
    // The current band comes first and the sum last; the two lists below rely on that order.
    ASSERT_EQ(e.graph->curves.count(), 2);
    const double zero = e.graph->zeroLevel;
    // With tints on, the band gets an area at 0.6 and a line in its tone; with tints off there is
    // no area and the line takes the palette's Cur colour. The sum looks the same in both cases.
    if (c.tinted)
        paintReference(expected, {{tone(0), 0.6}, {nullptr, 0.0}}, {{tone(0), 1.0}, {named("Sum"), 1.0}},
                       zero);
    else
        paintReference(expected, {{nullptr, 0.0}, {nullptr, 0.0}}, {{named("Cur"), 1.0}, {named("Sum"), 1.0}},
                       zero);
    EXPECT_EQ(firstDifference(drawn, expected), "");
    EXPECT_GT(surface->layerUpdates, 0);
}

const ScaleCase kScaleCases[] = {
    {"Scale1", 1.0, false}, {"Scale2", 2.0, false}, {"Scale1Tinted", 1.0, true}, {"Scale2Tinted", 2.0, true}};

// The generated names must consist of letters and digits to be valid test names, which is why the
// cases have no dots or spaces.
INSTANTIATE_TEST_SUITE_P(Scales, GraphReferenceTest, testing::ValuesIn(kScaleCases),
                         [](const testing::TestParamInfo<ScaleCase>& i)
                         { return std::string(i.param.name); });

TEST_F(GraphDrawTest, HalfWayFadeDrawsAtHalfOpacity)
{
    open("current-graph=\"0\"");
    // A whole fade time passes first, so a fade begun while opening cannot mix with the one under
    // test.
    e.advance(1.0);
    ASSERT_EQ(chainText(e.graph->setAttr(CString("current-graph"), CString("1"), true)), "");
    e.advance(0.5);
    // The timer event is run by hand, so the progress is read at exactly half of the fade time.
    ASSERT_EQ(chainText(e.graph->runEvent(CString("fade-timer"))), "");
    ASSERT_DOUBLE_EQ(e.graph->fadeProgress, 0.5);
    CLinearBitmapDC drawn, expected;
    paintGraph(drawn);
    writePng(drawn, "graph-fade-half");
    // While the fade runs the graph holds the old band, the new band and the sum. The areas come
    // to 0.6 * 0.5 = 0.3 and the band lines to 1.0 * 0.5 = 0.5, while the sum does not fade.
    ASSERT_EQ(e.graph->curves.count(), 3);
    // The band going out and the band coming in, both at half; their tinted
    // areas at half of the band opacity.
    paintReference(expected, {{tone(0), 0.3}, {tone(1), 0.3}, {nullptr, 0.0}},
                   {{tone(0), 0.5}, {tone(1), 0.5}, {named("Sum"), 1.0}}, e.graph->zeroLevel);
    EXPECT_EQ(firstDifference(drawn, expected), "");
}

TEST_F(GraphDrawTest, FlatBandIsNeitherFilledNorDrawnInShowAllMode)
{
    open("current-graph=\"0\" is-show-all-graphs=\"true\"");
    // A gain of 0 dB makes the first band's curve flat; the band stays the current one.
    setBands(w, e, {{150.0, 0.0, 1.2, 1}, {2500.0, -7.0, 0.8, 1}});
    // Builds the curves and the fill list without painting, which is all this test looks at.
    ASSERT_TRUE(e.graph->prepareDraw());
    ASSERT_EQ(e.graph->curves.count(), 3);
    ASSERT_TRUE(e.graph->curves[0].isFlat);
    // The lines of the other band (at half level) and of the sum; no area, as
    // only the flat band is highlighted.
    ASSERT_EQ(e.graph->fills.count(), 2);
    // Addresses are compared, not coordinates: a fill entry refers to the point array of its
    // curve, which tells exactly which curve was queued.
    EXPECT_EQ(e.graph->fills[0].points, e.graph->curves[1].points.begin());
    EXPECT_DOUBLE_EQ(e.graph->fills[0].opacity, 0.5);
    EXPECT_EQ(e.graph->fills[1].points, e.graph->curves[2].points.begin());
    // Outside show-all mode the flat band is drawn.
    ASSERT_EQ(chainText(e.graph->setAttr(CString("is-show-all-graphs"), CString("false"), true)), "");
    ASSERT_TRUE(e.graph->prepareDraw());
    // Only the current band and the sum remain, as the other band is shown in show-all mode alone.
    ASSERT_EQ(e.graph->curves.count(), 2);
    EXPECT_EQ(e.graph->fills.count(), 3) << "the flat band's area and line, and the sum";
}

// Fully saturated RGB of a hue, the six sectors of the colour wheel.
void hueRgb(double h, double rgb[3])
{
    h = std::clamp(h, 0.0, 1.0) * 6.0;
    // Hue 1.0 scales to 6.0 and would index past the table. Held at sector 5 with a fraction of 1
    // it gives (1, 0, 0), the same red as hue 0.
    const int sector = std::min(int(h), 5);
    const double f = h - sector;
    // Within a sector one channel is full, one is zero and one moves with f. Hue 0.1 becomes 0.6,
    // sector 0, and gives (1, 0.6, 0).
    const double table[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    for (int k = 0; k < 3; ++k)
        rgb[k] = table[sector][k];
}

void toHsv(const double rgb[3], double hsv[3])
{
    const double mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    const double d = mx - mn;
    double h = 0.0;
    // Grey has no hue and would divide by zero below, so its hue stays 0.
    if (d > 0.0)
    {
        // Equality is exact here because mx is a copy of one of the channels. Adding 6 before fmod
        // keeps the hue from going negative when blue exceeds green.
        if (mx == rgb[0])
            h = std::fmod((rgb[1] - rgb[2]) / d + 6.0, 6.0);
        else if (mx == rgb[1])
            h = (rgb[2] - rgb[0]) / d + 2.0;
        else
            h = (rgb[0] - rgb[1]) / d + 4.0;
    }
    hsv[0] = h / 6.0;
    hsv[1] = mx > 0.0 ? d / mx : 0.0;
    hsv[2] = mx;
}

void fromHsv(const double hsv[3], double rgb[3])
{
    double full[3];
    hueRgb(hsv[0], full);
    // Saturation mixes the pure hue with white, then value scales the result. For C0 30 20 the hue
    // colour is (1, 0.1, 0), the saturation 5/6 and the value 192/255; green is 192 * (1 - 5/6 *
    // 0.9) = 48, which is hex 30 again.
    for (int k = 0; k < 3; ++k)
        rgb[k] = hsv[2] * (1.0 - hsv[1] * (1.0 - full[k]));
}

TEST_F(GraphDrawTest, TintIsTheModifierColourTurnedByTheBandsHue)
{
    for (double hue : {0.1, 0.6, 0.93})
    {
        SCOPED_TRACE(hue);
        open("current-graph=\"0\"");
        // Set after open(), which creates the surface anew on each round, and before
        // prepareDraw(), which has to pick the hue up.
        surface->hues = {hue, 0.5};
        ASSERT_TRUE(e.graph->prepareDraw());
        // The tone: the band's hue normalised to unit luminance in gamma 2.2.
        double tint[3];
        hueRgb(hue, tint);
        double sum = 0.0;
        const double weights[3] = {0.299, 0.587, 0.114};
        // One channel of a pure hue is 1, so the sum is at least 0.114 and the division below is
        // defined.
        for (int k = 0; k < 3; ++k)
            sum += weights[k] * std::pow(tint[k], 2.2);
        // The clamp can shift the hue: for hue 0.1 the divisor is about 0.723, red is cut from
        // 1.38 to 1 and green rises to 0.83, which moves the hue to about 0.138.
        for (int k = 0; k < 3; ++k)
            tint[k] = std::clamp(tint[k] / std::pow(sum, 1.0 / 2.2), 0.0, 1.0);
        double toneHsv[3], base[3] = {0xC0 / 255.0, 0x30 / 255.0, 0x20 / 255.0}, baseHsv[3];
        // The hue is therefore measured again from the clamped tone instead of taking the input
        // hue.
        toHsv(tint, toneHsv);
        toHsv(base, baseHsv);
        // Only the hue turns, wrapping at one full circle; saturation and value stay those of the
        // modifier colour.
        const double hsv[3] = {std::fmod(baseHsv[0] + toneHsv[0], 1.0), baseHsv[1], baseHsv[2]};
        double rgb[3];
        fromHsv(hsv, rgb);
        // The packed colour has red in the low byte, then green and blue. One step of 255 is
        // allowed for rounding.
        const uint32_t p = tone(0)->ramp()[255];
        EXPECT_NEAR(double(p & 255), rgb[0] * 255.0, 1.0);
        EXPECT_NEAR(double((p >> 8) & 255), rgb[1] * 255.0, 1.0);
        EXPECT_NEAR(double((p >> 16) & 255), rgb[2] * 255.0, 1.0);
        e.close();
    }
}

TEST_F(GraphDrawTest, ZeroLevelComesFromTheRulersScale)
{
    struct Case
    {
        const char *lo, *hi;
        double level;
    };
    // The level is a fraction measured from the top: for -36..12 it is 12 / 48 = 0.25. The
    // symmetric range gives 0.5 from either end, so only the second case would show a wrong
    // direction.
    for (const Case& c : {Case{"-24", "24", 0.5}, Case{"-36", "12", 0.25}})
    {
        SCOPED_TRACE(c.lo);
        open("current-graph=\"0\"", 1.0, c.lo, c.hi);
        // Vertical, maximum at the top, spanning the content height.
        auto* ruler = e.find<CRuler>("top.zero");
        ASSERT_NE(ruler, nullptr);
        // The positions are set by hand, so the expected fractions follow from the value range and
        // do not depend on the ruler's layout.
        ruler->scale().startPos = 0.0;
        ruler->scale().endPos = e.graph->viewArea()->totalArea().height;
        ruler->scale().isWaveform = 0;
        ASSERT_TRUE(e.graph->prepareDraw());
        EXPECT_DOUBLE_EQ(e.graph->zeroLevel, c.level);
        ASSERT_GE(e.graph->fills.count(), 1);
        // The level has to reach the painter as well, through the same gradient slot that
        // paintReference() fills.
        EXPECT_DOUBLE_EQ(e.graph->fills[0].gradient[4], c.level);
        e.close();
    }
}

TEST_F(GraphDrawTest, GluedModeFillsBetweenBandAndSum)
{
    open("current-graph=\"1\" is-glued-mode=\"true\"");
    CLinearBitmapDC drawn, expected;
    paintGraph(drawn);
    writePng(drawn, "graph-glued");
    ASSERT_EQ(e.graph->curves.count(), 2);
    const CGraphCurve& band = e.graph->curves[0];
    // Equal counts mean that one index addresses the same column in both arrays, which the probe
    // below uses.
    ASSERT_EQ(band.basePoints.count(), band.points.count());
    paintReference(expected, {{tone(0), 0.6}, {nullptr, 0.0}}, {{tone(0), 1.0}, {named("Sum"), 1.0}},
                   e.graph->zeroLevel, true);
    EXPECT_EQ(firstDifference(drawn, expected), "");
    // At the cut's centre (2.5 kHz) the area lies between the two curves.
    const CAreaRect content = e.graph->viewArea()->totalArea();
    // The axis is logarithmic from 20 Hz to 20 kHz with one point per column. For a width of 401
    // this is 400 * 0.699, column 280.
    const int x = int(std::lround((content.width - 1) * std::log(2500.0 / 20.0) / std::log(1000.0)));
    const double yBand = band.points[2 * x + 1], ySum = band.basePoints[2 * x + 1];
    // Rows grow downwards, so a positive difference puts the sum lower. A gap of over 8 rows keeps
    // the middle row clear of both strokes.
    ASSERT_GT(ySum - yBand, 8.0) << "the cut lowers the sum below the rest";
    // The mask drops the top byte, so only colour counts: the middle of the gap must be painted,
    // and 20 rows below the sum nothing may be.
    EXPECT_NE(drawn.row(int(std::lround((yBand + ySum) / 2)))[x] & 0xFFFFFF, 0u);
    EXPECT_EQ(drawn.row(int(std::lround(ySum)) + 20)[x] & 0xFFFFFF, 0u);
}

// |H|^2 of the generator's stages at angular frequency w, in long double.
long double stagesPower(const CAudioFilterDesign& design, long double w)
{
    using C = std::complex<long double>;
    long double power = 1.0L;
    for (const CAudioFilterStage* s : design.stages)
    {
        C num = 0, den = 1;
        for (int m = 0; m < s->first.count(); ++m)
            num += (long double)s->first[m] * std::polar(1.0L, -w * m);
        // The leading 1 of the denominator is not stored, so the first entry belongs to a delay of
        // one sample: two entries a and b mean 1 + a/z + b/z^2.
        for (int m = 0; m < s->second.count(); ++m)
            den += (long double)s->second[m] * std::polar(1.0L, -w * (m + 1));
        power *= std::norm(num) / std::norm(den);
    }
    return power;
}

TEST_F(GraphDrawTest, DrawnSumFollowsTheBiquadsOfTwoPeakingBands)
{
    // No band is current, so the sum is the only line in the picture; the weighted row below would
    // be pulled away by a second one.
    open("current-graph=\"-1\"");
    surface->enabled = false;
    CLinearBitmapDC drawn;
    paintGraph(drawn);
    writePng(drawn, "graph-two-peaks-sum");
    auto* array = objectAs<CAudioFilterGenArray>(g_sharedObject->findObject(CString("audio.flt.eq-bands")));
    ASSERT_NE(array, nullptr);
    const auto* monitor = e.find<CSampleRateMonitor>("rate");
    // The designs have to use the rate the graph works with, or the curves part towards the top of
    // the range. Without a monitor or a known rate, 44.1 kHz is taken.
    const double rate = monitor && monitor->filterSampleRate > 0.0 ? monitor->filterSampleRate : 44100.0;
    std::vector<CAudioFilterDesign> designs(kTwoPeaks.size());
    for (size_t b = 0; b < kTwoPeaks.size(); ++b)
    {
        // The generator looks its parameters up by name; the numbers are positions in the values
        // array, so both have to keep the same order.
        CTreeMap<CString, int> names;
        names[CString("freq")] = 0;
        names[CString("gain")] = 1;
        names[CString("bw")] = 2;
        // The gain goes in as a linear factor: 9 dB becomes about 2.82.
        const double values[] = {kTwoPeaks[b].freq, std::pow(10.0, kTwoPeaks[b].gainDb / 20.0),
                                 kTwoPeaks[b].bw};
        const CAudioFilterValues v{3, values};
        array->getGen(1)->generate(designs[b], CAudioFilterGenParams{&names, &v, nullptr}, nullptr, rate);
        ASSERT_GT(designs[b].stages.count(), 0);
    }
    const CAreaRect content = e.graph->viewArea()->totalArea();
    const int width = int(content.width);
    int compared = 0;
    for (int x = 0; x < width; ++x)
    {
        // Column 0 is 20 Hz, the last column 20 kHz and the middle one about 632 Hz.
        const long double f = 20.0L * std::pow(1000.0L, (long double)x / (width - 1));
        const long double wAngle = 2.0L * std::numbers::pi_v<long double> * f / rate;
        long double db = 0.0L;
        for (const CAudioFilterDesign& d : designs)
            db += 10.0L * std::log10(stagesPower(d, wAngle));
        // 24 dB lies at the top of the content and -24 dB at the bottom; 9 dB lands at 1 - 33/48 =
        // 0.3125 of the height.
        const double expected = double(content.y + content.height * (1.0L - (db + 24.0L) / 48.0L));
        // The drawn line's centre: the intensity-weighted row of the column.
        double weight = 0.0, moment = 0.0;
        // Smoothing spreads the line over several rows, so their weighted mean finds its centre
        // more finely than the brightest row could.
        for (int y = 0; y < int(drawn.height()); ++y)
        {
            const double v = double(drawn.row(y)[x] & 255);
            weight += v;
            moment += v * y;
        }
        // A column without any line would divide by zero below.
        ASSERT_GT(weight, 0.0) << "column " << x;
        EXPECT_NEAR(moment / weight, expected, 1.0) << "column " << x;
        ++compared;
    }
    EXPECT_EQ(compared, width);
}

// ---- Threads ----

TEST_F(GraphDrawTest, SectorsOnSeveralThreadsEqualOneWholeWindowDraw)
{
    open("current-graph=\"0\" is-glued-mode=\"true\"");
    CLinearBitmapDC whole;
    paintGraph(whole);
    // The same frame, its tiles painted at once, each into a bitmap of its own.
    const int tile = 64;
    std::vector<CRectI> tiles;
    // Tiles at the right and bottom edges are cut to the window: with 201 rows the last row of
    // tiles is 9 high.
    for (int y = 0; y < e.pixelH; y += tile)
        for (int x = 0; x < e.pixelW; x += tile)
            tiles.push_back(CRectI{x, y, std::min(tile, e.pixelW - x), std::min(tile, e.pixelH - y)});
    std::vector<std::unique_ptr<CLinearBitmapDC>> bitmaps;
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        bitmaps.push_back(std::make_unique<CLinearBitmapDC>());
        // Each bitmap has the size of the whole window, so a tile is painted at its true
        // coordinates, and no two threads write to the same memory.
        ASSERT_EQ(bitmaps.back()->setSize(uint32_t(e.pixelW), uint32_t(e.pixelH), true), nullptr);
        std::memset(bitmaps.back()->pixels(), 0, size_t(bitmaps.back()->stride()) * bitmaps.back()->height());
    }
    std::vector<std::thread> threads;
    // Thread t takes tiles t, t + 4, t + 8 and so on, so each tile is painted by exactly one
    // thread and neighbouring tiles are likely to be in work together. t is captured by value
    // because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t i = size_t(t); i < tiles.size(); i += 4)
                    e.paintView(*bitmaps[i], e.graph, tiles[i]);
            });
    // All threads have to end before their bitmaps are read.
    for (std::thread& t : threads)
        t.join();
    CLinearBitmapDC joined;
    ASSERT_EQ(joined.setSize(uint32_t(e.pixelW), uint32_t(e.pixelH), true), nullptr);
    // The tiles cover the window without gaps or overlap, so each pixel of the joined picture is
    // written once.
    for (size_t i = 0; i < tiles.size(); ++i)
        for (int y = tiles[i].y; y < tiles[i].y + tiles[i].height; ++y)
            for (int x = tiles[i].x; x < tiles[i].x + tiles[i].width; ++x)
                joined.row(y)[x] = bitmaps[i]->row(y)[x];
    EXPECT_EQ(firstDifference(joined, whole), "");
}

} // namespace
