// The spectrum view's settings (UI parameters, attribute setters, init) and its
// drawing, held against a reference painter that runs the rasteriser's sampled
// fill and line on points computed here from the level-to-row mapping.
#include "SpectrumViewFixture.h"

#include "Other/Graphics/CBrush.h"
#include "Platform/CHeadlessSurface.h"
#include "Support/TestWindow.h"

#include <cmath>

using namespace zun;
using namespace spectest;

namespace
{

// Base of the tests that change settings on a loaded spectrum. SetUp adds the parameter templates
// to the shared object, make() loads a window holding one spectrum "s" whose seven setting
// parameters are its own children, and set() then changes one of them by name.
class SettingsTest : public SpectrumViewTest
{
protected:
    void SetUp() override
    {
        SpectrumViewTest::SetUp();
        zuntest::XmlElement top = sdtest::element("", "");
        top.children.push_back(sdtest::templateOf("slope-param", "ui:ui-param", {}));
        // The document's template of the other four setting parameters.
        top.children.push_back(sdtest::templateOf("ui:ui-param", "ui:ui-param", {}));
        // The built document goes into a member, not a local, so the buffer passed to the load
        // stays valid for the whole life of the fixture.
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        // takeErrorText returns true when there was an error and puts its message in text, so
        // false is the good result and the message is shown on failure.
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    // A spectrum "s" with the seven settings as simple-attribute parameters.
    CSpectrum* make(Attrs more = {}, const char* filled = "0")
    {
        std::vector<zuntest::XmlElement> children = spectrumLists();
        const std::pair<const char*, const char*> params[] = {
            {"ui-param-filled-display", filled},
            {"ui-param-static-filled-display", "0"},
            {"ui-param-slope", "0"},
            {"ui-param-smoothing", "0"},
            {"ui-param-offset", "0"},
            {"ui-param-align0db", "0"},
            {"ui-param-antialias", "0"},
        };
        // Each parameter carries its value in its own attribute, so set() can change it later
        // without a bridge or a plug-in parameter behind it.
        for (const auto& [name, value] : params)
            children.push_back(
                node("ui:ui-param", name, {{"is-simple-attr", "true"}, {"shared-attribute-value", value}}));
        // A copy, so that below keeps its views after the list is moved into load().
        std::vector<zuntest::XmlElement> views = below;
        views.push_back(node("ui:spectrum", "s", liveAttrs(std::move(more)), std::move(children)));
        const std::string e = load(std::move(views));
        // An ASSERT cannot be used in a function that returns a value. A failed load is recorded
        // here and the function goes on, which is why callers check the returned pointer for null
        // before using it.
        EXPECT_EQ(e, "");
        return find("s");
    }
    void set(CSpectrum* s, const char* param, const std::string& value)
    {
        modeltest::setSimple(s, param, value);
    }

    // Views placed under the spectrum by make().
    std::vector<zuntest::XmlElement> below;

private:
    std::vector<uint8_t> m_templates;
};

// One setting and the integer it must become. The pointer to member lets a single test body check
// different fields of the curve.
struct RoundCase
{
    const char* param;
    const char* value;
    int32_t CSpectrumCurve::*field;
    int32_t expected;
};

class RoundingTest : public SettingsTest, public testing::WithParamInterface<RoundCase>
{
};

TEST_P(RoundingTest, IndicesRoundHalfAwayFromZero)
{
    const RoundCase& c = GetParam();
    CSpectrum* s = make();
    ASSERT_NE(s, nullptr);
    // Drawing once clears the dirty flag left by the load. Without this step the check for true at
    // the end would pass even if the setting marked nothing.
    s->prepareDraw();
    EXPECT_FALSE(s->isCurvesDirty());
    set(s, c.param, c.value);
    // The rounded value is in the curve as soon as the parameter changes, before the next
    // prepareDraw; the curves themselves stay dirty until then.
    EXPECT_EQ(s->curve(0).*c.field, c.expected);
    EXPECT_TRUE(s->isCurvesDirty());
}

// The halves tell the rounding rules apart. Rounding to even would turn 2.5 into 2 and -0.5 into
// 0, and floor(x + 0.5) would turn -0.5 into 0 and -1.5 into -1. Going away from zero gives 3, -1
// and -2. The value 1.49 shows that anything short of a half still goes down.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundingTest,
    testing::Values(RoundCase{"ui-param-smoothing", "2.5", &CSpectrumCurve::smoothing, 3},
                    RoundCase{"ui-param-smoothing", "-0.5", &CSpectrumCurve::smoothing, -1},
                    RoundCase{"ui-param-smoothing", "1.49", &CSpectrumCurve::smoothing, 1},
                    RoundCase{"ui-param-offset", "1.5", &CSpectrumCurve::offsetMode, 2},
                    RoundCase{"ui-param-offset", "-1.5", &CSpectrumCurve::offsetMode, -2}));

TEST_F(SettingsTest, SlopeWithinTheToleranceRecomputesNothing)
{
    CSpectrum* s = make();
    ASSERT_NE(s, nullptr);
    set(s, "ui-param-slope", "4.5");
    s->prepareDraw();
    // Read after the draw, so the computation caused by the change to 4.5 is already in the count
    // and a later increase can come just from the steps below.
    const int64_t updates = s->curveUpdates();
    EXPECT_EQ(s->curve(0).slope, 4.5);
    set(s, "ui-param-slope", "4.5000000000000009"); // one step of the double above 4.5
    EXPECT_FALSE(s->isCurvesDirty());
    s->prepareDraw();
    EXPECT_EQ(s->curveUpdates(), updates);
    // An exact comparison: the neighbouring double was not stored, so the slope keeps the value
    // the curve was computed with.
    EXPECT_EQ(s->curve(0).slope, 4.5);
    set(s, "ui-param-slope", "4.501");
    s->prepareDraw();
    // 4.501 lies outside the tolerance, so the new slope is stored and the next draw computes the
    // curve exactly once more.
    EXPECT_EQ(s->curveUpdates(), updates + 1);
    EXPECT_EQ(s->curve(0).slope, 4.501);
}

TEST_F(SettingsTest, AlignAndAntialiasFollowTheirParameters)
{
    CSpectrum* s = make();
    ASSERT_NE(s, nullptr);
    set(s, "ui-param-align0db", "0.5");
    EXPECT_EQ(s->curve(0).align0db, 1);
    // Clears the dirty flag set by the alignment change, so the check below speaks for the
    // anti-aliasing parameter alone.
    s->prepareDraw();
    set(s, "ui-param-antialias", "1");
    EXPECT_TRUE(s->isAntialiased());
    EXPECT_FALSE(s->isCurvesDirty()) << "anti-aliasing is drawing only";
}

// One combination of the three inputs that decide whether a spectrum is filled: the view's own
// is-filled, the switch that makes an imported spectrum use it, and the filled-display parameter.
struct FillCase
{
    const char* name;
    bool imported;
    const char* importFilling; // null: not set
    const char* isFilled;      // null: not set
    const char* param;         // the filled-display value set after load
    bool expected;
};

class FilledDisplayTest : public SettingsTest, public testing::WithParamInterface<FillCase>
{
};

// Documents drop attributes whose text is "false", so the filling switch is set
// after the load, as the container sets it.
TEST_P(FilledDisplayTest, ImportedSpectraTakeTheirOwnFillState)
{
    const FillCase& c = GetParam();
    Attrs attrs;
    if (c.imported)
        attrs.push_back({"is-imported", "true"});
    if (c.isFilled)
        attrs.push_back({"is-filled", c.isFilled});
    // The parameter starts at the other value, so that setting it is a change.
    CSpectrum* s = make(attrs, std::string(c.param) == "1" ? "0" : "1");
    ASSERT_NE(s, nullptr);
    if (c.importFilling)
    {
        // Done before the parameter changes, so that the change is judged with the switch already
        // in place.
        ASSERT_EQ(
            errorText(s->setAttr(CString("is-import-spectrum-filling"), CString(c.importFilling), true)), "");
    }
    set(s, "ui-param-filled-display", c.param);
    EXPECT_EQ(s->isFilled(), c.expected);
}

// In the four imported cases is-filled and the parameter disagree, so the result shows which of
// the two was read. With the switch on, is-filled "false" wins over parameter "1" and "true" wins
// over "0"; with the switch off, the parameter wins both times. A live spectrum takes the
// parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilledDisplayTest,
    testing::Values(FillCase{"Live", false, nullptr, nullptr, "1", true},
                    FillCase{"ImportedFollowsIsFilled", true, "true", "false", "1", false},
                    FillCase{"ImportedFilledByAttribute", true, "true", "true", "0", true},
                    FillCase{"ImportFillingOffTakesTheParameter", true, "false", "false", "1", true},
                    FillCase{"ImportFillingOffUnfilled", true, "false", "true", "0", false}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST_F(SettingsTest, TurningImportFillingOffReadsTheParameterAgain)
{
    // The parameter says filled and the attribute says not filled. The result is false before the
    // switch is touched, so an imported spectrum starts with the switch on.
    CSpectrum* s = make({{"is-imported", "true"}, {"is-filled", "false"}}, "1");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isFilled());
    ASSERT_EQ(errorText(s->setAttr(CString("is-import-spectrum-filling"), CString("false"), true)), "");
    // The parameter has not changed since the load, so switching must fetch its present value and
    // not wait for the next change.
    EXPECT_TRUE(s->isFilled());
    ASSERT_EQ(errorText(s->setAttr(CString("is-import-spectrum-filling"), CString("true"), true)), "");
    EXPECT_FALSE(s->isFilled());
}

TEST_F(SettingsTest, TimeOutAboveOneHundredthMakesTheTimer)
{
    CSpectrum* s = make({{"inactive-timeout", "0.02"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->updateTimer(), nullptr);
    // The timer is a child of the spectrum under a fixed name, and updateTimer() returns that same
    // object. Its interval is the time-out itself, 0.02 here.
    EXPECT_EQ(s->updateTimer(), s->findChild(CString("update-timer")));
    EXPECT_EQ(s->updateTimer()->getAttrDouble("interval"), 0.02);
}

TEST_F(SettingsTest, BridgesCreateTheSettingParameters)
{
    // The bridge is built before the spectrum is loaded, because the spectrum's attributes refer
    // to it by name.
    ASSERT_EQ(buildUi({"ui:param-bridge",
                       "no-bridge",
                       {{"interface-client", "ui.interface-client"}, {"param", "plugin.slope"}},
                       {}}),
              "");
    const std::string e = load({node("ui:spectrum", "s",
                                     liveAttrs({{"slope-bridge", "ui.no-bridge"},
                                                {"ui-param-tag", "slope-param"},
                                                {"offset-bridge", "ui.no-bridge"},
                                                {"group-selector-base", "1"}}),
                                     spectrumLists())});
    ASSERT_EQ(e, "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    // A parameter child exists just for the settings that were given a bridge. Slope and offset
    // have one here; smoothing has none, so looking up its child must give null.
    CObject* slope = s->findChild(CString("ui-param-slope"));
    ASSERT_NE(slope, nullptr);
    EXPECT_EQ(str(slope->getAttrString("bridge")), "ui.no-bridge");
    // The child's group-selector comes from the spectrum's group-selector-base.
    EXPECT_EQ(str(slope->getAttrString("group-selector")), "1");
    EXPECT_NE(s->findChild(CString("ui-param-offset")), nullptr);
    EXPECT_EQ(s->findChild(CString("ui-param-smoothing")), nullptr);
    // The lookup by index and the lookup by child name must lead to the same object.
    EXPECT_EQ(s->uiParam(CSpectrum::kParamSlope), slope);
}

TEST_F(SettingsTest, UnknownSlopeTemplateFailsInit)
{
    ASSERT_EQ(buildUi({"ui:param-bridge",
                       "no-bridge",
                       {{"interface-client", "ui.interface-client"}, {"param", "plugin.slope"}},
                       {}}),
              "");
    const std::string e = load(
        {node("ui:spectrum", "s", liveAttrs({{"slope-bridge", "ui.nothing"}, {"ui-param-tag", "nothing"}}),
              spectrumLists())});
    // The missing template must make the whole load fail, not leave a spectrum without its slope
    // parameter. The message is searched for inside the error text, which can hold more than this
    // sentence.
    EXPECT_NE(e.find("Run-time template 'nothing' does not exist."), std::string::npos) << e;
}

struct InitErrorCase
{
    const char* name;
    Attrs attrs;
    const char* error;
};

// Derives from the plain view fixture, since these spectra fail in init and need no setting
// parameters or templates.
class InitErrorTest : public SpectrumViewTest, public testing::WithParamInterface<InitErrorCase>
{
};

TEST_P(InitErrorTest, VizNameMatchesTheKind)
{
    // Written out here instead of taken from liveAttrs, so that viz-name is present when the case
    // adds it and absent otherwise.
    Attrs attrs = {{"color-swatch", "ui.swatch"},
                   {"group-selector", "ui.selector"},
                   {"min-max", "ui.levels"},
                   {"min-max-freq", "ui.freqs"}};
    for (const auto& a : GetParam().attrs)
        attrs.push_back(a);
    const std::string e = load({node("ui:spectrum", "s", attrs, spectrumLists())});
    EXPECT_NE(e.find(GetParam().error), std::string::npos) << e;
    EXPECT_NE(e.find("ui.root.s"), std::string::npos) << "with the view's name: " << e;
}

// The two kinds have opposite rules: a live spectrum must name its visual object, and a static one
// must not.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitErrorTest,
    testing::Values(InitErrorCase{"LiveWithoutName", {}, "Visual object name is not defined."},
                    InitErrorCase{"StaticWithName",
                                  {{"is-static", "true"}, {"viz-name", "spec"}},
                                  "Visual object name is defined for static spectrum."}),
    [](const testing::TestParamInfo<InitErrorCase>& info) { return info.param.name; });

TEST_F(SettingsTest, ColourIndexPicksTheSwatchColour)
{
    CSpectrum* s = make();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->curveColor(), palette->colours["Curve"].get());
    ASSERT_EQ(errorText(s->setAttr(CString("color-index"), CString("0"), true)), "");
    EXPECT_EQ(s->curveColor(), palette->colours["Other"].get());
    ASSERT_EQ(errorText(s->setAttr(CString("color-index"), CString("7"), true)), "");
    // Index 7 has no colour name behind it. The palette is still asked, with an empty name, so the
    // last entry in its list of requests is checked and not the colour that came back.
    EXPECT_EQ(palette->asked.back(), "") << "no entry: the empty name";
}

TEST_F(SettingsTest, GainShiftAndRangesMarkTheCurvesDirty)
{
    CSpectrum* s = make();
    ASSERT_NE(s, nullptr);
    // Each prepareDraw in this test resets the dirty flag, so each following check sees the effect
    // of one change.
    s->prepareDraw();
    ASSERT_EQ(errorText(s->setAttr(CString("gain-shift"), CString("6.5"), true)), "");
    EXPECT_EQ(s->curve(0).gainShift, 6.5);
    EXPECT_TRUE(s->isCurvesDirty());
    s->prepareDraw();
    ASSERT_EQ(
        errorText(
            editor->ui->findObject(CString("ui.levels"))->setAttr(CString("min"), CString("-90"), true)),
        "");
    // The change was made on the range object and not on the spectrum, so the flag shows that the
    // spectrum is told of it.
    EXPECT_TRUE(s->isCurvesDirty()) << "the level range's min-max-update";
    s->prepareDraw();
    // Checked after the draw, when the curve has been prepared with the new range.
    EXPECT_EQ(s->curve(0).levelMin, -90.0);
}

// ---- Drawing ----

class DrawTest : public SettingsTest
{
protected:
    // A flat spectrum at level dB on both channels of the list.
    void feedFlat(double level)
    {
        FrameSpec f;
        // 1025 bins are half of a 2048-point transform plus one. The level is turned into an
        // amplitude, so -30 dB becomes 10^-1.5, about 0.0316, in each bin.
        f.bins.assign(1025, std::pow(10.0, level / 20));
        send({f});
    }
};

// The reference: the documented mapping from level to row, one point per column.
std::vector<double> flatPoints(double level, double originX, int columns, double top, double bottom,
                               double levelMin, double levelMax)
{
    std::vector<double> xy;
    // The level takes the same way as a bin: to an amplitude, plus 1e-15, and back to decibels.
    // The small term keeps the logarithm finite for a zero bin, which ends up at -300 dB, and
    // using it here keeps the reference equal down to the last digits.
    const double l = 20 * std::log10(std::pow(10.0, level / 20) + 1e-15);
    for (int i = 0; i < columns; ++i)
    {
        xy.push_back(originX + i);
        // levelMax lies on the top row and levelMin on the bottom row, linear in between. With
        // rows 0 to 199 and a range of -120 to 0 dB, -30 dB lands on 199 * 30 / 120 = 49.75. The
        // row is not rounded.
        xy.push_back(top + (bottom - top) * (levelMax - l) / (levelMax - levelMin));
    }
    return xy;
}

// The parameter is the display scale, in pixels per unit.
class FlatDrawTest : public DrawTest, public testing::WithParamInterface<double>
{
};

TEST_P(FlatDrawTest, EqualsTheReferencePainter)
{
    const double scale = GetParam();
    // Loaded directly and not through make(), which passes no scale to load().
    std::vector<zuntest::XmlElement> children = spectrumLists();
    children.push_back(node("ui:ui-param", "ui-param-filled-display",
                            {{"is-simple-attr", "true"}, {"shared-attribute-value", "1"}}));
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), children)}, scale), "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    feedFlat(-30);

    CLinearBitmapDC got;
    paint(s, got);
    // One record for the fill and one for the line, in drawing order.
    ASSERT_EQ(s->fillCount(), 2);
    writePng(got, "spectrum-flat-x" + std::to_string(int(scale)));

    const CAreaRect total = s->lastTotalArea();
    const CAreaRect clip = s->lastClipArea();
    EXPECT_EQ(total.width, 400 * scale);
    // The points cover the visible columns, so x starts at the clip area, while the rows come from
    // the total area, whose last row is y + height - 1. Taking the rows from the clip area would
    // move the curve as soon as the view is scrolled vertically.
    const std::vector<double> xy =
        flatPoints(-30, clip.x, int(std::lround(clip.width)), total.y, total.y + total.height - 1, -120, 0);
    ASSERT_EQ(s->curve(0).pointCount, int(xy.size() / 2));
    CCurveDraw fill;
    fill.draw = &CLinearBitmap::fillSampledCurve;
    fill.points = xy.data();
    fill.count = int32_t(xy.size() / 2);
    fill.colour = palette->colours["Curve"].get();
    fill.opacity = 0.5;
    fill.gradient[0] = s->viewArea()->totalArea().height;
    fill.gradient[1] = s->viewArea()->totalArea().y;
    fill.gradient[2] = 1.35;
    fill.gradient[3] = 0.85;
    fill.gradient[4] = 1.0;
    // The line shares the points and the colour with the fill but is opaque and has zeros for all
    // five gradient values. A gradient wrongly applied to the line would show as a pixel
    // difference.
    CCurveDraw line = fill;
    line.draw = &CLinearBitmap::drawSampledCurve;
    line.opacity = 1.0;
    for (int i = 0; i < 5; ++i)
        line.gradient[i] = 0.0;

    CLinearBitmapDC want;
    ASSERT_EQ(want.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
    // Both pictures must start from the same empty state, because the half-opaque fill mixes with
    // what is already in the bitmap.
    std::memset(want.pixels(), 0, size_t(want.stride()) * want.height());
    const CRectI all{0, 0, pixelW, pixelH};
    // The fill has to come first; drawn after the line, it would be mixed over the line's pixels.
    fill.run(want, 0, 0, all);
    line.run(want, 0, 0, all);
    writePng(want, "spectrum-flat-reference-x" + std::to_string(int(scale)));
    EXPECT_EQ(firstDifference(got, want), "");

    // The curve sits on the row of -30 dB and the fill reaches the bottom.
    const int row = int(std::lround(xy[1]));
    // The masks drop the top byte, so just the colour is tested. At scale 1 the curve's row 49.75
    // rounds to 50, and the empty spot is looked for at row 25.
    const uint32_t curvePixel = got.row(row)[pixelW / 2];
    EXPECT_NE(curvePixel & 0xFFFFFF, 0u);
    EXPECT_NE(got.row(pixelH - 2)[pixelW / 2] & 0xFFFFFF, 0u) << "filled down to the bottom";
    EXPECT_EQ(got.row(row / 2)[pixelW / 2] & 0xFFFFFF, 0u) << "nothing above the curve";
}

INSTANTIATE_TEST_SUITE_P(Scales, FlatDrawTest, testing::Values(1.0, 2.0));

TEST_F(DrawTest, AntialiasedLineUsesABrushOfOneAndAHalfPixelsPerUnit)
{
    std::vector<zuntest::XmlElement> children = spectrumLists();
    children.push_back(node("ui:ui-param", "ui-param-antialias",
                            {{"is-simple-attr", "true"}, {"shared-attribute-value", "1"}}));
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), children)}, 2.0), "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    feedFlat(-30);
    ASSERT_TRUE(s->prepareDraw());
    // With no filled-display parameter there is just the line's record.
    ASSERT_EQ(s->fillCount(), 1);
    // 1.5 units at scale 2 give a brush 3 pixels wide. The addresses are compared, so the record
    // must point at the cache's own brush and not at an equal one.
    EXPECT_EQ(s->fill(0).brush, &CBrushCache::getBrush(3.0));
    EXPECT_EQ(s->fill(0).draw, &CLinearBitmap::strokeSampledCurve);
    CLinearBitmapDC got;
    paint(s, got);
    writePng(got, "spectrum-antialiased-x2");
}

// The settings of one spectrum and the draw records it must produce. With one fill the single
// record is the line and fillOpacity is not looked at.
struct OpacityCase
{
    const char* name;
    Attrs attrs;
    const char* filled;
    const char* staticFilled;
    int fills;
    double fillOpacity;
    double lineOpacity;
};

class OpacityTest : public DrawTest, public testing::WithParamInterface<OpacityCase>
{
};

TEST_P(OpacityTest, FillAndLineRecords)
{
    const OpacityCase& c = GetParam();
    std::vector<zuntest::XmlElement> children = spectrumLists();
    children.push_back(node("ui:ui-param", "ui-param-filled-display",
                            {{"is-simple-attr", "true"}, {"shared-attribute-value", c.filled}}));
    children.push_back(node("ui:ui-param", "ui-param-static-filled-display",
                            {{"is-simple-attr", "true"}, {"shared-attribute-value", c.staticFilled}}));
    Attrs attrs = liveAttrs(c.attrs);
    bool isStatic = false;
    for (const auto& a : c.attrs)
        isStatic = isStatic || (a.first == "is-static" && a.second == "true");
    // Init refuses a static spectrum that has a viz-name, so that attribute is taken out of the
    // live set along with export-slot. erase returns the next position, so the iterator moves on
    // by itself just when nothing was removed.
    if (isStatic)
        for (auto it = attrs.begin(); it != attrs.end();)
            it = (it->first == "viz-name" || it->first == "export-slot") ? attrs.erase(it) : it + 1;
    ASSERT_EQ(load({node("ui:spectrum", "s", attrs, children)}), "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    if (isStatic)
    {
        // Two bins at -30 dB, as a stored record shows them.
        s->setChannelCount(1);
        CAudioVizDataSpectrum& f = s->curve(0).frames[0];
        f.sampleRate = 48000;
        f.fftLength = 2048;
        f.setBinCount(1025);
        for (int k = 0; k < 1025; ++k)
            f.bins[k] = std::pow(10.0, -1.5);
        // Marks channel 0 as holding a frame. Direct writes tell the view nothing, so
        // invalidateCurves must follow or the next draw could keep its old result.
        s->curve(0).hasFrame.data()[0] = 1;
        s->invalidateCurves();
    }
    else
    {
        setList(s, "audio-channel-list", {"1"});
        feedFlat(-30);
    }
    ASSERT_TRUE(s->prepareDraw());
    ASSERT_EQ(s->fillCount(), c.fills);
    if (c.fills == 2)
    {
        EXPECT_DOUBLE_EQ(s->fill(0).opacity, c.fillOpacity);
        EXPECT_EQ(s->fill(0).draw, &CLinearBitmap::fillSampledCurve);
        EXPECT_FALSE(s->fill(0).perRowOpacity);
    }
    // The line is the last record in either case: index 0 when it stands alone, index 1 after a
    // fill.
    EXPECT_DOUBLE_EQ(s->fill(c.fills - 1).opacity, c.lineOpacity);
    EXPECT_EQ(s->fill(c.fills - 1).draw, &CLinearBitmap::drawSampledCurve);
}

// The secondary case multiplies: its line has opacity 0.25 and its fill 0.25 * 0.5 = 0.125. The
// live and static cases set the two filled parameters to opposite values, so a spectrum reading
// the other kind's parameter would give the wrong number of records.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpacityTest,
    testing::Values(OpacityCase{"LiveFilled", {}, "1", "0", 2, 0.5, 1.0},
                    OpacityCase{"LiveUnfilled", {}, "0", "1", 1, 0.0, 1.0},
                    OpacityCase{
                        "SecondaryIsTheProduct", {{"is-secondary", "true"}}, "1", "0", 2, 0.125, 0.25},
                    OpacityCase{"StaticIgnoresFilledDisplay", {{"is-static", "true"}}, "1", "0", 1, 0.0, 1.0},
                    OpacityCase{"StaticFollowsStaticFilled", {{"is-static", "true"}}, "0", "1", 2, 0.5, 1.0}),
    [](const testing::TestParamInfo<OpacityCase>& info) { return info.param.name; });

TEST_F(DrawTest, ScrolledViewStartsAtTheVisibleFrequency)
{
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}), "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    feedFlat(-30);
    // Unscrolled, the visible columns span the full range from 20 Hz to 20 kHz.
    ASSERT_TRUE(s->prepareDraw());
    EXPECT_NEAR(s->curve(0).freqLeft, 20.0, 1e-9);
    EXPECT_NEAR(s->curve(0).freqRight, 20000.0, 1e-6);

    // Twice as wide as the window, its left half scrolled away.
    ASSERT_EQ(errorText(s->handleViewAreaUpdate(CAreaRect{-400, 0, 800, 200}, CAreaRect{0, 0, 400, 200})),
              "");
    EXPECT_TRUE(s->isGeometryChanged());
    ASSERT_TRUE(s->prepareDraw());
    const CSpectrumCurve& c = s->curve(0);
    // The total area starts 400 to the left of the window and is 800 wide, so the first visible
    // column is half way along. On the logarithmic axis that is 20 * (20000 / 20)^0.5, about
    // 632.46 Hz, and not the arithmetic middle.
    EXPECT_NEAR(c.freqLeft, 632.46, 0.005);
    EXPECT_NEAR(c.freqLeft, 20 * std::sqrt(1000.0), 1e-9);
    // Columns are counted over the 400 visible ones, not the 800 of the total area, and their x
    // starts at the window's left edge.
    EXPECT_EQ(c.columns, 400);
    ASSERT_GE(c.pointCount, 2);
    EXPECT_EQ(c.points.data()[0].x, 0.0);
    double level = 0.0;
    ASSERT_TRUE(s->getLevelAtColumn(10, level));
    EXPECT_NEAR(level, -30.0, 1e-9);
}

TEST_F(DrawTest, FewerThanTwoPointsDrawNothing)
{
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}), "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    // The view is loaded and has its channel, but nothing has been sent yet, so there is no curve
    // to draw.
    EXPECT_FALSE(s->prepareDraw()) << "no frame";
    EXPECT_EQ(s->fillCount(), 0);
    feedFlat(-30);
    EXPECT_TRUE(s->prepareDraw());
    ASSERT_EQ(errorText(s->handleViewAreaUpdate(CAreaRect{0, 0, 400, 200}, CAreaRect{0, 0, 1, 200})), "");
    EXPECT_FALSE(s->prepareDraw()) << "one visible column";
    // The records of the successful draw before must be gone, or the old curve would still be
    // painted.
    EXPECT_EQ(s->fillCount(), 0);
}

TEST_F(DrawTest, LogRangeFromZeroGivesNoPoints)
{
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}, 1.0, 400, 200,
                   {{"min", "-120"}, {"max", "0"}}, {{"is-log", "true"}, {"min", "0"}, {"max", "20000"}}),
              "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    feedFlat(-30);
    // A frame is there, so the refusal comes from the range: a logarithmic axis needs the ratio
    // max / min, which does not exist for a minimum of 0.
    EXPECT_FALSE(s->prepareDraw());
    EXPECT_EQ(s->curve(0).freqLeft, 0.0);
}

TEST_F(DrawTest, ExponentTwoOnALinearRange)
{
    ASSERT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}, 1.0, 400, 200,
                   {{"min", "-120"}, {"max", "0"}}, {{"min", "0"}, {"max", "100"}, {"scale-power", "2"}}),
              "");
    CSpectrum* s = find("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(errorText(s->handleViewAreaUpdate(CAreaRect{0, 0, 400, 200}, CAreaRect{100, 0, 300, 200})), "");
    // Called directly because no frame was sent; the frequencies at the edges follow from the
    // geometry and the range alone.
    s->recomputeCurves();
    // The visible part starts at 100 of 400, a quarter of the way. With an exponent of 2 the
    // frequency goes with the square root of the position: 0.25^0.5 = 0.5, so 50 on a range of 0
    // to 100. The right edge is position 1, so 100.
    EXPECT_DOUBLE_EQ(s->curve(0).freqLeft, 50.0);
    EXPECT_DOUBLE_EQ(s->curve(0).freqRight, 100.0);
}

// New frames redraw only what they change, through the window's own render
// ticks on a headless surface: the drawn parts are held against the reference
// render of the whole window (every view prepared and drawn once, no tiles).
struct SettleCase
{
    const char* name;
    const char* filled;
    const char* antialias;
};

class SettleTest : public SettingsTest, public testing::WithParamInterface<SettleCase>
{
protected:
    // A spectrum of the case's drawing on channel "1", shown at flat db, the
    // window drawn whole once.
    CSpectrum* open(double db)
    {
        // open() runs many times in one process, but the creator may be registered just once,
        // which the static initialiser ensures. The table is static as well, so it lives on after
        // the call. A null result means success.
        static const bool registered = []
        {
            static const CCreatorEntry table[] = {creatorEntry<zuntest::CFillView>("test:settle-fill"),
                                                  kEndOfCreators};
            return registerCreatorTable(table) == nullptr;
        }();
        EXPECT_TRUE(registered);
        // An opaque background: what a redraw leaves out shows as stale pixels.
        below = {node("test:settle-fill", "back",
                      {{"placement", "overlay"}, {"width", "400"}, {"height", "200"}, {"color", "/Back"}})};
        CSpectrum* s = make({}, GetParam().filled);
        if (!s)
            return nullptr;
        set(s, "ui-param-antialias", GetParam().antialias);
        setList(s, "audio-channel-list", {"1"});
        win = dynamic_cast<CWindowRenderer*>(editor->ui->findObject(CString(".root.window")));
        EXPECT_NE(win, nullptr);
        if (!win)
            return nullptr;
        // The window is given a plain pointer while the fixture owns the surface, so the window
        // must be detached before the surface is replaced or destroyed.
        surface = std::make_unique<platform::CHeadlessSurface>(400, 200, 1.0);
        win->attachSurface(surface.get());
        // Sent before the first paint, so the picture that later changes are measured against
        // already shows this curve.
        sendLevels(std::vector<double>(1025, std::pow(10.0, db / 20)));
        zuntest::paintAll(win, 400, 200);
        platform::CSurfaceRect r;
        // Takes away the redraw request left from the set-up and drops it, so the first tick of a
        // test reports just what its own frame caused.
        surface->takeNeedsDisplay(r);
        return s;
    }
    void TearDown() override
    {
        // Detaches the window while the surface is still alive. The base class takes its part down
        // afterwards, and the member is destroyed last.
        if (win)
            win->attachSurface(nullptr);
        SettingsTest::TearDown();
    }
    void sendLevels(std::vector<double> bins)
    {
        FrameSpec f;
        f.bins = std::move(bins);
        send({f});
    }
    // One render tick and the paint it asks the surface for; false when it asks
    // for none. asked: the rectangle in points, y from the top.
    bool tick(platform::CSurfaceRect& asked)
    {
        // The timer event works out what changed and hands it to the surface as a request.
        // Painting happens just for that rectangle, so a column missing from the request keeps its
        // old pixels and compare() finds it.
        EXPECT_EQ(errorText(win->runEvent(CString("render-timer"))), "");
        if (!surface->takeNeedsDisplay(asked))
            return false;
        // The surface counts y from the bottom and the paint event from the top. In a window 200
        // high, a rectangle at y 150 with height 20 starts 200 - 170 = 30 from the top.
        asked.y = 200 - (asked.y + asked.height);
        CAttrMap args;
        args["x"].setDouble(asked.x);
        args["y"].setDouble(asked.y);
        args["width"].setDouble(asked.width);
        args["height"].setDouble(asked.height);
        EXPECT_EQ(errorText(win->runEvent(CString("paint"), args)), "");
        return true;
    }
    // "" when the surface shows what a whole render shows.
    std::string compare()
    {
        // Drawn anew from the same views, so it is right whatever parts the ticks have skipped.
        const std::vector<uint32_t> want = zuntest::referencePixels(root, editor->shared, 400, 200, 1.0);
        const std::vector<uint32_t>& got = surface->pixels();
        if (want.size() != got.size())
            return "size";
        // Stops at the first difference. Points and pixels are the same at scale 1, so an index
        // splits into column and row by the width of 400.
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i])
            {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%zu, %zu): %08x, want %08x", i % 400, i / 400,
                              got[i], want[i]);
                return text;
            }
        return "";
    }

    CWindowRenderer* win = nullptr;
    std::unique_ptr<platform::CHeadlessSurface> surface;
};

// The audio side's silence: bins near 1e-14 that differ in their last digits
// from frame to frame, far below the view's -120 dB.
TEST_P(SettleTest, SilenceBelowTheFloorRedrawsNothing)
{
    CSpectrum* s = open(-300);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 10; ++i)
    {
        std::vector<double> bins(1025);
        // The values swing a quarter either way around 7.5e-15, roughly -285 to -281 dB, and i
        // shifts the pattern so that no two frames are equal. A view that redraws on any changed
        // bin would ask for a paint here.
        for (size_t k = 0; k < bins.size(); ++k)
            bins[k] = 7.5e-15 * (1.0 + 0.25 * std::sin(0.7 * double(k) + i));
        sendLevels(bins);
        // Read before the tick, so that a computation done during it would show.
        const int64_t updates = s->curveUpdates();
        platform::CSurfaceRect asked;
        EXPECT_FALSE(tick(asked)) << "frame " << i << " asked for " << asked.x << ", " << asked.y << " "
                                  << asked.width << " x " << asked.height;
        // The frame is taken; it cannot lift the curve into the view, so its
        // computation waits for a reader.
        ASSERT_GE(s->curve(0).frames.count(), 1);
        EXPECT_EQ(s->curve(0).frames[0].bins[3], bins[3]) << "frame " << i;
        EXPECT_EQ(s->curveUpdates(), updates) << "frame " << i;
        EXPECT_TRUE(s->isComputeDeferred());
        EXPECT_EQ(win->sectorMap()->dirtySet().count(), 0);
    }
    // Skipping the computation must not cost anything in the picture.
    EXPECT_EQ(compare(), "");
    // A reader gets the newest frame's curve, below the view.
    const int64_t updates = s->curveUpdates();
    double level = 0.0;
    ASSERT_TRUE(s->getLevelAtColumn(0, level));
    // Asking for a level is what makes the postponed computation happen: exactly one, on the
    // newest frame, after which nothing is waiting.
    EXPECT_EQ(s->curveUpdates(), updates + 1);
    EXPECT_LT(level, -250.0);
    EXPECT_FALSE(s->isComputeDeferred());
}

// A bump of ten bins redraws a narrow strip around it, the same picture as a
// whole render; a change of every level redraws across the view; the silence
// after it clears the curve.
TEST_P(SettleTest, ChangesRedrawTheirColumnsOnly)
{
    CSpectrum* s = open(-60);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(compare(), "");
    // The floor is 0.001, -60 dB as opened, and the bump is 0.1, -20 dB.
    std::vector<double> bins(1025, 0.001);
    for (size_t k = 100; k < 110; ++k)
        bins[k] = 0.1;
    sendLevels(bins);
    platform::CSurfaceRect asked;
    ASSERT_TRUE(tick(asked));
    EXPECT_LT(asked.width, 40.0) << "the bump's columns";
    // The bump sits near 2.3 kHz: about 69 % of the way from 20 Hz to 20 kHz.
    EXPECT_LT(asked.x, 277.0);
    // 69 % of 400 columns is about column 276, so the strip has to lie on both sides of 277 as
    // well as being narrow.
    EXPECT_GT(asked.x + asked.width, 277.0);
    EXPECT_EQ(compare(), "");

    // Back to the flat curve. The same few columns have to be redrawn to remove the bump.
    sendLevels(std::vector<double>(1025, 0.001));
    ASSERT_TRUE(tick(asked));
    EXPECT_LT(asked.width, 40.0);
    EXPECT_EQ(compare(), "");

    // From -60 to -40 dB in each bin, so the full width changes, but just between the two curves'
    // rows, about 99.5 and 66.3.
    sendLevels(std::vector<double>(1025, 0.01));
    ASSERT_TRUE(tick(asked));
    EXPECT_GE(asked.width, 399.0) << "every column moved";
    EXPECT_LT(asked.height, 200.0) << "the rows between the old and the new curve";
    EXPECT_EQ(compare(), "");

    sendLevels(std::vector<double>(1025, 1e-14));
    // The new curve is far below the view, yet this frame cannot wait: the old curve is still on
    // the screen and needs one last redraw to go away.
    ASSERT_TRUE(tick(asked));
    EXPECT_EQ(compare(), "");
    EXPECT_FALSE(tick(asked)) << "nothing moves after";
}

// Frames whose computation a settle leaves for later must not have reached the
// view: the computed curve, once a reader asks for it, lies below the view
// wherever the bound let it wait. The rows push the bound's terms: spread
// between neighbouring bins (interpolation's overshoot), a lone loud bin, one
// at the last bin (smoothing's continuation past it), smoothing, tilt.
struct WaitRow
{
    // One spectrum built from two levels: in each group of every bins the first run bins are loud
    // and the rest are low.
    const char* name;
    double low;  // dB of every bin but the loud ones
    double high; // dB of the loud bins
    int every;   // every so many bins is loud (0: only the last)
    int run;     // loud bins in a row from there
    const char* smoothing;
    const char* slope;
};

TEST_P(SettleTest, AWaitingFrameNeverReachesTheView)
{
    const WaitRow rows[] = {
        {"flat -150", -150, -150, 1, 1, "0", "0"},
        // Two equal bins between silence: the cubic bulges 6 dB above them.
        {"plateaus just below", -300, -125, 16, 2, "0", "0"},
        {"flat -250", -250, -250, 1, 1, "0", "0"},
        {"alternating", -300, -190, 2, 1, "0", "0"},
        {"lone bins", -300, -175, 97, 1, "0", "0"},
        {"lone bins, widest smoothing", -300, -240, 97, 1, "11", "0"},
        {"lone bins, narrowest smoothing", -300, -235, 97, 1, "15", "0"},
        {"last bin, smoothing", -300, -235, 0, 1, "8", "0"},
        {"tilted up", -240, -200, 5, 1, "0", "6"},
        {"tilted, smoothed", -280, -250, 3, 1, "4", "12"},
    };
    int waited = 0;
    for (const WaitRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The previous row's window lets go of its surface before open replaces it.
        if (win)
            win->attachSurface(nullptr);
        CSpectrum* s = open(-300);
        ASSERT_NE(s, nullptr);
        set(s, "ui-param-smoothing", row.smoothing);
        set(s, "ui-param-slope", row.slope);
        platform::CSurfaceRect asked;
        // Takes up the redraw caused by the two parameter changes. Whether there is one depends on
        // the row, so the result is not checked.
        tick(asked);
        // The curve shown lies below the view.
        sendLevels(std::vector<double>(1025, 1e-15));
        tick(asked);
        std::vector<double> bins(1025, std::pow(10.0, row.low / 20));
        for (size_t k = 0; k < bins.size(); ++k)
            if (row.every == 0 ? k + 1 == bins.size() : k % size_t(row.every) < size_t(row.run))
                bins[k] = std::pow(10.0, row.high / 20);
        sendLevels(bins);
        tick(asked);
        // Must be read before getLevelAtColumn, which computes the curve and so ends the waiting.
        const bool waiting = s->isComputeDeferred();
        waited += waiting;
        double level = 0.0;
        // Called to force the computation; the level itself is not used.
        ASSERT_TRUE(s->getLevelAtColumn(0, level));
        const CSpectrumCurve& c = s->curve(0);
        ASSERT_GE(c.pointCount, 2);
        // A frame that was computed at once may reach the view, so there is no promise to check
        // for it.
        if (!waiting)
            continue;
        // y grows downwards, so a larger y is lower. Each point must be more than one row below
        // the bottom edge, not merely outside it.
        for (int32_t i = 0; i < c.pointCount; ++i)
            ASSERT_GT(c.points.data()[i].y, c.bottom + 1.0) << "column " << i;
        // What the window shows is the computed curve's picture.
        EXPECT_EQ(compare(), "");
    }
    // All but the first two rows lie far enough below the view for the bound.
    EXPECT_EQ(waited, 8) << "the bound lets silence wait";
}

// Each test runs for the plain line, the fill with the line, and the fill with the anti-aliased
// line, since these can cover different pixels for the same curve.
INSTANTIATE_TEST_SUITE_P(Cases, SettleTest,
                         testing::Values(SettleCase{"Line", "0", "0"}, SettleCase{"Filled", "1", "0"},
                                         SettleCase{"AntialiasedFilled", "1", "1"}),
                         [](const testing::TestParamInfo<SettleCase>& info)
                         { return std::string(info.param.name); });

} // namespace
