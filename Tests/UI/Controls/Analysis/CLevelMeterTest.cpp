// The level meter in a headless window beside its scale and channel rulers:
// the lamp grid and the ruler positions it sets, the bar layout across the
// meter, the zone colour table and the grey lamp shapes.
#include "LevelMeterTestSupport.h"

#include "Other/Graphics/CImageLayer.h"
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"
#include "UI/Views/CViewColors.h"

#include <cmath>
#include <limits>

using namespace zun;
using namespace rulertest;
using namespace metertest;

namespace
{

// Each test fills a MeterSetup with sizes and attributes, opens a MeterWindow from it and reads
// the meter's fields. Layout steps such as updateLamps, updateLayout, layoutBars and
// buildLampPixels are called directly, so the geometry is checked without looking at a painted
// window. Expected values come from tables or are computed a second time in the test, as for the
// zone blend and the lamp pixels. Changes to the range object and the hiding of the channel ruler
// arrive through posted events, so pumpEvents() has to run before they can be seen.
struct LampCase
{
    const char* name;
    // A zero-based grid leaves space at both ends: 101 px with lamps of 10 hold 9 lamps, 90 px in
    // rows 5 to 94.
    bool zerobase;
    int length;
    const char* lampSize;
    // Includes the cut lamp: 100 px hold 12 whole lamps of 8 px with 4 px left over, so the count
    // is 13 and partialLamp is 4. Lamps of 10 fit exactly, giving 10 and 0.
    int lampCount;
    int partialLamp;
    // Without zero base this equals partialLamp, since the cut lamp takes the top rows and the
    // ruler begins below it; the end is then the last row, 99.
    double startPos;
    double endPos;
};

class LampLayoutTest : public LevelMeterTest, public testing::WithParamInterface<LampCase>
{
};

TEST_P(LampLayoutTest, LampGridAndRulerRange)
{
    const LampCase& c = GetParam();
    MeterSetup s;
    s.height = c.length;
    s.meter = {{"is-vertical", "true"}, {"is-update-ruler-scale", "true"}, {"lamp-size", c.lampSize}};
    if (c.zerobase)
        s.meter.push_back({"is-zerobase", "true"});
    MeterWindow m(s);
    ASSERT_FALSE(m.w.loadFailed) << m.w.loadError;
    ASSERT_NE(m.meter, nullptr);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLamps()), "");
    EXPECT_EQ(m.meter->lampCount, c.lampCount);
    EXPECT_EQ(m.meter->partialLamp, c.partialLamp);
    // is-update-ruler-scale lets the meter write the ruler's positions, and the range is marked
    // fixed along with them.
    EXPECT_TRUE(m.scaleRuler->isScaleRangeFixed);
    EXPECT_EQ(m.scaleRuler->scale().startPos, c.startPos);
    EXPECT_EQ(m.scaleRuler->scale().endPos, c.endPos);
    // The lamp images follow the grid: a lamp 20 px wide and one lamp long.
    EXPECT_EQ(m.meter->lampWidth, 20u);
    EXPECT_EQ(m.meter->lampHeight, uint32_t(std::lround(std::stod(c.lampSize))));
    // A relayout of the same size keeps the ruler where it is.
    ASSERT_EQ(m.w.layout(), "");
    EXPECT_EQ(m.scaleRuler->scale().startPos, c.startPos);
}

// Lamp 0 at the bottom: the ruler's maximum sits at the top of the last whole
// lamp, its minimum at the meter's bottom row.
const LampCase kLampCases[] = {
    {"Lamps8", false, 100, "8", 13, 4, 4.0, 99.0},
    {"Lamps9", false, 100, "9", 12, 1, 1.0, 99.0},
    {"Lamps7", false, 100, "7", 15, 2, 2.0, 99.0},
    {"Lamps10FitExactly", false, 100, "10", 10, 0, 0.0, 99.0},
    {"ZeroBased101", true, 101, "10", 9, 0, 5.0, 94.0},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, LampLayoutTest, testing::ValuesIn(kLampCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelMeterTest, FourBarsShareFiftyPixels)
{
    MeterSetup s;
    s.width = 100;
    s.height = 50;
    s.meter = {{"lamp-size", "10"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    // The channel count is set by hand, so the bars can be laid out without sending a frame.
    m.listener->setChannelCount(4);
    // Four bars in 50 px would be 12.5 px each. The base width is 12, and the 2 px left over go to
    // bars 0 and 2: 13 + 12 + 13 + 12 = 50, which gives the starts 0, 13, 25 and 38.
    ASSERT_EQ(m.meter->layoutBars(50.0), 12);
    ASSERT_EQ(m.meter->wideBars.count(), 4);
    const int wide[] = {1, 0, 1, 0};
    const int start[] = {0, 13, 25, 38};
    const CAreaRect origin = m.meter->viewArea()->totalArea();
    ASSERT_EQ(sdtest::errorText(m.meter->updateLamps()), "");
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(m.meter->wideBars[i], wide[i]) << i;
        int32_t x = 0, y = 0;
        m.meter->getLampPosition(i, 0, false, x, y);
        EXPECT_EQ(y, start[i]) << i;
        // Horizontal, not inverted: lamp 0 at the left.
        EXPECT_EQ(x, 0);
        // Absolute: moved by the view's origin in the window.
        m.meter->getLampPosition(i, 2, true, x, y);
        // Lamp 2 begins after two lamps of 10 px. The meter is horizontal, so the lamp index moves
        // x and the bar index moves y.
        EXPECT_EQ(x, int(origin.x) + 20);
        EXPECT_EQ(y, int(origin.y) + start[i]);
    }
}

TEST_F(LevelMeterTest, MinimalDrawsOneBarAndHidesTheChannelRuler)
{
    MeterSetup s;
    s.width = 100;
    s.height = 50;
    s.meter = {{"lamp-size", "10"}, {"is-minimal", "true"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    m.listener->setChannelCount(4);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLayout()), "");
    EXPECT_EQ(m.meter->wideBars.count(), 1);
    // In a horizontal meter the lamp height runs across the bars, so a single bar takes the full
    // 50 px although the listener has four channels.
    EXPECT_EQ(m.meter->lampHeight, 50u);
    // Hiding is deferred: the layout leaves the ruler's attribute alone, and the change shows once
    // the queued events have run.
    EXPECT_FALSE(m.channelRuler->getAttrBool("is-hidden"));
    m.w.e.context->pumpEvents();
    EXPECT_TRUE(m.channelRuler->getAttrBool("is-hidden"));
}

TEST_F(LevelMeterTest, ZeroLampSizeFailsUnlessFlat)
{
    MeterSetup s;
    // No lamp-size is given here, so it counts as zero.
    s.meter = {{"is-vertical", "true"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    // The failed update must leave the previous grid in place, so its count is kept for
    // comparison.
    const int before = m.meter->lampCount;
    EXPECT_NE(sdtest::errorText(m.meter->updateLamps()).find("Invalid lamp height."), std::string::npos);
    EXPECT_EQ(m.meter->lampCount, before);

    // Cleared by hand so that the next checks see the effect of setAttr alone. Writing the value
    // is-flat already has asks for no new layout; a real change does.
    m.meter->layoutChanged = false;
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString("is-flat"), CString("false"), true)), "");
    EXPECT_FALSE(m.meter->layoutChanged);
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString("is-flat"), CString("true"), true)), "");
    EXPECT_TRUE(m.meter->layoutChanged);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLamps()), "");
    // A flat meter accepts the missing lamp size and still gets a grid, here of 100 lamps.
    EXPECT_EQ(m.meter->lampCount, 100);
}

TEST_F(LevelMeterTest, UnresolvedRangeKeepsThePreviousOne)
{
    MeterSetup s;
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "8"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    EXPECT_TRUE(m.meter->hasRange);
    // The value 0 as a fraction of the range -60 to 0: (0 + 60) / 60 = 1.
    EXPECT_DOUBLE_EQ(m.meter->zeroPos, 1.0);
    // The path finds no range object. The meter then keeps minimum -60 and size 60 instead of
    // dropping to an empty range.
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString("min-max"), CString("^nothing"), true)), "");
    m.meter->updateMinMax();
    EXPECT_TRUE(m.meter->hasRange);
    EXPECT_EQ(m.meter->rangeMin, -60.0);
    EXPECT_EQ(m.meter->rangeSize, 60.0);
}

TEST_F(LevelMeterTest, RangeChangesReachTheMeter)
{
    MeterSetup s;
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "8"}, {"is-inverted", "true"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    // Inversion mirrors the fraction: 1 - 60 / 60 = 0. With the maximum raised to 20 the size is
    // 80 and the position becomes 1 - 60 / 80 = 0.25.
    EXPECT_DOUBLE_EQ(m.meter->zeroPos, 0.0);
    auto* range = m.w.find<CMinMax>("range");
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(sdtest::errorText(range->setAttr(CString("max"), CString("20"), true)), "");
    // The meter learns of the new maximum through an event, so the queue has to run before its
    // fields are read.
    m.w.e.context->pumpEvents();
    EXPECT_EQ(m.meter->rangeSize, 80.0);
    EXPECT_DOUBLE_EQ(m.meter->zeroPos, 0.25);
    // An empty range: no position for the value 0.
    ASSERT_EQ(sdtest::errorText(range->setAttr(CString("max"), CString("-60"), true)), "");
    m.w.e.context->pumpEvents();
    // With the maximum equal to the minimum, the zero position would be a division by zero. Unlike
    // an unresolved range, this one does replace the old values, with markers no real range
    // yields: size -1 and a position just below 0.
    EXPECT_FALSE(m.meter->hasRange);
    EXPECT_EQ(m.meter->rangeSize, -1.0);
    EXPECT_EQ(m.meter->zeroPos, -0.0001);
}

std::array<double, 3> zone(CLevelMeter* meter, int slot)
{
    // Entry 255 of the slot's ramp stands for the zone's colour. The lowest byte is compared with
    // red, the next with green and the third with blue, each scaled to 0..1; the top byte is
    // ignored.
    const uint32_t p = meter->colors()->getSlotColor(slot)->ramp()[255];
    return {double(p & 255) / 255.0, double((p >> 8) & 255) / 255.0, double((p >> 16) & 255) / 255.0};
}

TEST_F(LevelMeterTest, ZoneColoursBlendThroughYellowToRed)
{
    // 31 lamps of 2 px over -60..0 dB; yellow from -18 dB, red from -6 dB.
    MeterSetup s;
    // 62 px in lamps of 2 give 31 lamps, so lamp k sits at k / 30 of the range and both zone
    // limits fall exactly on a lamp.
    s.height = 62;
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "2"}, {"zone-yellow", "-18"}, {"zone-red", "-6"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLayout()), "");
    ASSERT_EQ(m.meter->lampCount, 31);
    ASSERT_EQ(m.meter->lampColors.count(), 31);
    // Zone limits as fractions of the range: (-18 + 60) / 60 = 0.7 and (-6 + 60) / 60 = 0.9.
    EXPECT_NEAR(m.meter->yellowPos, 0.7, 1e-12);
    EXPECT_NEAR(m.meter->redPos, 0.9, 1e-12);
    const auto z1 = zone(m.meter, CLevelMeter::kZone1);
    const auto z2 = zone(m.meter, CLevelMeter::kZone2);
    const auto z3 = zone(m.meter, CLevelMeter::kZone3);
    // If two zones shared a colour, the blend between them would match with any weight and the
    // loop below would prove nothing.
    ASSERT_NE(z1, z2);
    ASSERT_NE(z2, z3);
    for (int k = 0; k < 31; ++k)
    {
        // Quadratic blends: f = t²/(2y²) below yellow, 0.5 + w²/2 above it.
        const double t = k / 30.0;
        const double f =
            t < 0.7 ? 0.5 * (t / 0.7) * (t / 0.7) : 0.5 + 0.5 * std::pow(std::min((t - 0.7) / 0.2, 1.0), 2);
        // The lower half of f runs from zone 1 to zone 2, the upper half from zone 2 to zone 3,
        // and u is the share within that half. Lamp 24: t = 0.8, halfway from yellow to red, f =
        // 0.5 + 0.125 = 0.625, u = 0.25.
        const auto& a = f < 0.5 ? z1 : z2;
        const auto& b = f < 0.5 ? z2 : z3;
        const double u = f < 0.5 ? 2 * f : 2 * f - 1;
        const CLevelMeterLampColor& c = m.meter->lampColors[k];
        EXPECT_NEAR(c.red, a[0] + u * (b[0] - a[0]), 1e-12) << k;
        EXPECT_NEAR(c.green, a[1] + u * (b[1] - a[1]), 1e-12) << k;
        EXPECT_NEAR(c.blue, a[2] + u * (b[2] - a[2]), 1e-12) << k;
    }
    // Lamp 21 is at 21 / 30 = 0.7, the yellow limit itself, so it shows zone 2 without any blend
    // and can be compared exactly.
    EXPECT_EQ(m.meter->lampColors[21].red, z2[0]);
    EXPECT_EQ(m.meter->lampColors[21].green, z2[1]);
    EXPECT_EQ(m.meter->lampColors[0].red, z1[0]);
    // Lamp 27 is at 0.9, the red limit. From there up the blend is clamped, so the remaining lamps
    // are plain zone 3.
    for (int k = 27; k < 31; ++k)
        EXPECT_EQ(m.meter->lampColors[k].blue, z3[2]) << k;
}

TEST_F(LevelMeterTest, EqualZonesGiveZone3AndMirroredZonesFoldAboutZero)
{
    MeterSetup s;
    s.height = 62;
    // A range of 30 units over 31 lamps gives one lamp per unit, with the value 0 at lamp 5.
    s.rangeMin = "-5";
    s.rangeMax = "25";
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "2"}, {"is-mirrored-zones", "true"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLayout()), "");
    const auto z3 = zone(m.meter, CLevelMeter::kZone3);
    // The setup names neither zone limit. With both limits at the same value there is no stretch
    // to blend over, and the whole table is zone 3.
    for (const CLevelMeterLampColor& c : m.meter->lampColors)
        EXPECT_EQ((std::array<double, 3>{c.red, c.green, c.blue}), z3);
    EXPECT_EQ(m.meter->getZoneColorIndex(5, 4), 5);
    EXPECT_EQ(m.meter->getZoneColorIndex(5, 6), 5);
    EXPECT_EQ(m.meter->getZoneColorIndex(5, 5), 4);
    EXPECT_EQ(m.meter->getZoneColorIndex(0, 0), 0);
}

struct ZoneCase
{
    const char* name;
    double yellow;
    double red;
};

class BrokenZoneTest : public LevelMeterTest, public testing::WithParamInterface<ZoneCase>
{
};

TEST_P(BrokenZoneTest, LampColoursStayWithinTheZoneColours)
{
    MeterSetup s;
    s.height = 62;
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "2"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    // A normal layout comes first and sizes the table to 31 lamps. The broken limits then go
    // through the colour step alone.
    ASSERT_EQ(sdtest::errorText(m.meter->updateLayout()), "");
    // As a zone UI parameter would set them.
    m.meter->zoneYellow = GetParam().yellow;
    m.meter->zoneRed = GetParam().red;
    ASSERT_EQ(sdtest::errorText(m.meter->updateLampColors()), "");
    ASSERT_EQ(m.meter->lampColors.count(), 31);
    for (const CLevelMeterLampColor& c : m.meter->lampColors)
        for (double v : {c.red, c.green, c.blue})
        {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN makes each ordering comparison false, infinities can turn into NaN when subtracted or
// divided, and limits of 1e300 lie far outside the range. None of them may push a colour out of
// 0..1.
const ZoneCase kBrokenZones[] = {
    {"NanYellow", kNan, -6.0},       {"NanBoth", kNan, kNan},       {"InfRed", -18.0, kInf},
    {"MinusInfYellow", -kInf, -6.0}, {"FarOutside", -1e300, 1e300},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenZoneTest, testing::ValuesIn(kBrokenZones),
                         [](const auto& info) { return std::string(info.param.name); });

// The lamp shape as the separator and shading rules describe it, written out.
std::vector<uint32_t> referenceLamp(int w, int h, bool vertical, bool flat)
{
    // Pixels that neither separator nor shading reaches keep this grey. A lamp one pixel thick has
    // no room for shading and starts from the lighter one.
    const uint32_t base = (w == 1 || h == 1) ? 0xFFF0F0F0u : 0xFFA0A0A0u;
    std::vector<uint32_t> px(size_t(w * h), base);
    if (flat)
    {
        // A flat lamp gets just its two end pixels darkened: at 10 x 1 that leaves eight lighter
        // pixels between them. On a thicker lamp the base already has this grey, so nothing
        // changes.
        px.front() = px.back() = 0xFFA0A0A0u;
        return px;
    }
    const int along = vertical ? h : w;
    std::vector<int> grey;
    // Below three pixels there is no interior along the lamp, and the list of greys stays empty.
    if (along >= 3)
    {
        // The shading climbs in n integer steps towards the 31-bit maximum, and the shift by 25
        // turns that into 0 to 63 levels below white. For 8 px, n = ceil(5.94) = 6 and the greys
        // begin 255, 245, 234. Since n * step stays within 31 bits, a 32-bit long does not
        // overflow.
        const int n = int(std::ceil((along - 2) * 0.99));
        const long step = 2147483647L / n;
        long a = 0;
        // A vertical lamp needs two greys fewer than its length, for the separator row and the
        // last row. A horizontal one needs one fewer, as it is shaded from its first column up to
        // the separator.
        for (int k = 0, taken = 0; k < along - (vertical ? 2 : 1); ++k)
        {
            grey.push_back(255 - int(a >> 25));
            a += taken < n ? step : -step;
            taken += taken < n;
        }
    }
    if (vertical)
    {
        for (int x = 0; x < w; ++x)
            px[size_t(x)] = 0xFF646464u; // row 0: not inverted
        // Grey k goes to row k + 1, below the separator. The outer columns and the last row keep
        // the base grey, so a 3 px wide lamp has a single shaded column.
        for (size_t k = 0; k < grey.size(); ++k)
            for (int x = 1; x < w - 1; ++x)
                px[(k + 1) * size_t(w) + size_t(x)] = 0xFF000000u + uint32_t(grey[k]) * 0x010101u;
    }
    else
    {
        // Horizontally the separator is the last column, over the full height including the
        // corners. The shading starts at column 0 and leaves the first and last rows alone.
        for (int y = 0; y < h; ++y)
            px[size_t(y * w + w - 1)] = 0xFF646464u;
        if (h >= 3)
            for (size_t k = 0; k < grey.size(); ++k)
                for (int y = 1; y < h - 1; ++y)
                    px[size_t(y * w) + k] = 0xFF000000u + uint32_t(grey[k]) * 0x010101u;
    }
    return px;
}

struct ShapeCase
{
    const char* name;
    int w, h;
    bool vertical, flat;
};

class LampShapeTest : public LevelMeterTest, public testing::WithParamInterface<ShapeCase>
{
};

TEST_P(LampShapeTest, PixelsFollowSeparatorAndShading)
{
    const ShapeCase& c = GetParam();
    MeterSetup s;
    s.meter = {{"is-vertical", c.vertical ? "true" : "false"}, {"lamp-size", "8"}};
    if (c.flat)
        s.meter.push_back({"is-flat", "true"});
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    CArray<uint32_t> got;
    // The size is passed in directly and need not match the meter's own lamp size of 8; the meter
    // contributes its direction and flatness.
    m.meter->buildLampPixels(c.w, c.h, got);
    const std::vector<uint32_t> want = referenceLamp(c.w, c.h, c.vertical, c.flat);
    // The counts must agree before the loop, which indexes the result by the reference's size.
    ASSERT_EQ(size_t(got.count()), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[int(i)], want[i]) << "pixel " << i % size_t(c.w) << "," << i / size_t(c.w);
}

// The rows cover the flat branch, a vertical lamp with one shaded column, a horizontal lamp with
// one shaded row, and a vertical lamp with a wide interior.
const ShapeCase kShapes[] = {
    {"Flat10x1", 10, 1, true, true},
    {"Vertical3x8", 3, 8, true, false},
    {"Horizontal8x3", 8, 3, false, false},
    {"Vertical20x12", 20, 12, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LampShapeTest, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelMeterTest, StripsCoverTheMeterInBothBarWidths)
{
    // A vertical strip is one bar wide and as long as the meter; the second
    // variant is one pixel wider, for the wide bars.
    MeterSetup s;
    s.width = 6;
    // 100 px is no multiple of the 8 px lamp: 13 lamps would need 104 px. The strip must end with
    // the meter at 100, not with the last lamp.
    s.height = 100;
    s.meter = {{"is-vertical", "true"}, {"lamp-size", "8"}, {"zone-yellow", "-18"}, {"zone-red", "-6"}};
    MeterWindow m(s);
    ASSERT_NE(m.meter, nullptr);
    ASSERT_EQ(sdtest::errorText(m.meter->updateLayout()), "");
    const CImageLayer* strip = m.meter->stripLayers[0];
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->width, 6);
    EXPECT_EQ(strip->height, 100);
    EXPECT_EQ(m.meter->stripLayers[1]->width, 7);
    EXPECT_EQ(m.meter->lampLayers[1]->width, 7);
}

} // namespace
