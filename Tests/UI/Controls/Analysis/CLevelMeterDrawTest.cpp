// The level meter's frame: its picture against a reference painter that places
// the strips from the scale ruler's closed-form mapping, the draw items of the
// edge cases (empty and borrowed channels, disabled parents, zero-based and
// multiband bars, broken values), the density histograms against a plain
// re-implementation, and sectors painted on worker threads while frames arrive.
#include "LevelMeterTestSupport.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "UI/Views/CViewColors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace metertest;

namespace
{

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One meter frame of channel ch (levels in dB), handed to the exchange's
// listeners as the exchange does with the audio side's frames.
void frame(MeterWindow& m, int ch, double db, double peakDb, double time)
{
    ASSERT_NE(m.exchange, nullptr);
    CAudioVizDataMeter f;
    f.channel = uint32_t(ch);
    f.group = 0;
    f.element = 0;
    f.time = time;
    f.level = std::pow(10.0, db / 20.0);
    f.peak = std::pow(10.0, peakDb / 20.0);
    m.exchange->deliverFrame(CString("lvl"), f);
}

// Listener state as a frame would leave it, set directly: for the cases that
// need channels without data or with groups.
void setChannel(CLevelMeterListener* l, int ch, double db, double peakDb, bool shown, int group)
{
    if (l->channelCount() <= ch)
        l->setChannelCount(ch + 1);
    l->channelValue[size_t(ch)] = db;
    l->channelPeak[size_t(ch)] = peakDb;
    l->channelHasData[size_t(ch)] = shown ? 1 : 0;
    while (l->channelGroups.count() <= ch)
        l->channelGroups.add(-1);
    l->channelGroups[ch] = group;
}

bool isStrip(const CLevelMeter* m, const CLevelMeterDrawItem& item)
{
    return item.layer && (item.layer == m->stripLayers[0] || item.layer == m->stripLayers[1]);
}

// The opacity of the last strip run of the bar that covers lamp k's centre of a
// vertical meter with lamp 0 at the bottom; -1 when none does.
double lampOpacity(const CLevelMeter* m, int bar, int k)
{
    const CAreaRect& area = m->viewArea()->totalArea();
    const double y = area.height - (k + 0.5) * m->lampHeight;
    int32_t x = 0, unused = 0;
    m->getLampPosition(bar, 0, true, x, unused);
    double found = -1.0;
    for (const CLevelMeterDrawItem& item : m->drawItems)
        if (isStrip(m, item) && item.x == x && item.clipRect[1] <= y &&
            y < item.clipRect[1] + item.clipRect[3])
            found = item.opacity;
    return found;
}

const CLevelMeterDrawItem* peakItem(const CLevelMeter* m)
{
    for (const CLevelMeterDrawItem& item : m->drawItems)
        if (item.layer && (item.layer == m->lampLayers[0] || item.layer == m->lampLayers[1]))
            return &item;
    return nullptr;
}

const CLevelMeterDrawItem* thresholdItem(const CLevelMeter* m)
{
    for (const CLevelMeterDrawItem& item : m->drawItems)
        if (!item.layer)
            return &item;
    return nullptr;
}

CColor* paletteColour(MeterWindow& m, const char* name)
{
    return m.w.palette->getColor(CString(name), 0.0);
}

MeterSetup verticalMeter()
{
    MeterSetup s;
    s.meter = {{"is-vertical", "true"},   {"lamp-size", "8"},     {"is-update-ruler-scale", "true"},
               {"is-peak-shown", "true"}, {"zone-yellow", "-18"}, {"zone-red", "-6"}};
    return s;
}

// \name Reference painter

struct PictureCase
{
    const char* name;
    double scale;
    double level;
    double peak;
    double threshold;
    bool horizontal;
};

class MeterPictureTest : public LevelMeterTest, public testing::WithParamInterface<PictureCase>
{
};

// What the meter must draw, from the ruler's mapping of a value v to the pixel
// startPos + (endPos - startPos)(1 - u), u = (v + 60) / 60, measured from the
// meter's top (vertical) or left (horizontal): lamp k (from the bottom or the
// left) is lit by clamp(c - k + 1, 0, 1), c the level's distance from the
// meter's start in lamps less a half; the peak lamp is centred on the peak's
// pixel; the threshold is a line round(scale) + 1 pixels thick.
void paintReference(MeterWindow& m, const PictureCase& p, CLinearBitmapDC& out)
{
    const CLevelMeter* meter = m.meter;
    ASSERT_EQ(out.setSize(uint32_t(m.w.pixelW), uint32_t(m.w.pixelH), true), nullptr);
    blank(out);
    const CAreaRect& area = meter->viewArea()->totalArea();
    const CPixelRect& visible = meter->clip(1)->visibleArea;
    const double start = m.scaleRuler->scale().startPos;
    const double end = m.scaleRuler->scale().endPos;
    const int lamp = int(std::lround(8 * m.w.scale));
    const bool across = p.horizontal;
    const int length = int(std::lround(across ? area.width : area.height));
    const int thickness = int(std::lround(across ? area.height : area.width));
    const int count = (length + lamp - 1) / lamp;
    const int ax = int(std::lround(area.x)), ay = int(std::lround(area.y));
    auto unit = [](double v)
    {
        return (v + 60.0) / 60.0;
    };
    auto cut = [&](int x, int y, int w, int h)
    {
        const int left = std::max(x, visible.x), top = std::max(y, visible.y);
        const int right = std::min(x + w, visible.x + visible.width);
        const int bottom = std::min(y + h, visible.y + visible.height);
        return CRectI{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    };
    // Rows snap through 1/128 steps, as the view's clip areas do.
    auto snap = [](double v)
    {
        return int(std::lround(std::round(v * 128.0) / 128.0));
    };
    const double c = std::fabs(end - start) * unit(p.level) / lamp - 0.5;
    for (int k = 0; k < count; ++k)
    {
        const double lit = std::clamp(c - k + 1.0, 0.0, 1.0);
        CLayerDraw record;
        record.set(*meter->stripLayers[0], *m.w.palette->getFallbackColor(), false, 0.1 + 0.9 * lit);
        const CRectI r = across ? cut(ax + k * lamp, ay, lamp, thickness)
                                : cut(ax, ay + length - (k + 1) * lamp, thickness, lamp);
        if (r.width > 0 && r.height > 0)
            out.drawLayer(record, ax, ay, r);
    }
    const double q = start + (end - start) * (1.0 - unit(p.peak));
    CLayerDraw record;
    record.set(*meter->lampLayers[0], *paletteColour(m, p.peak >= -6.0 ? "MeterPeakRed" : "MeterPeak"), false,
               1.0);
    if (across)
    {
        const int x = std::min(ax + snap(q) - lamp / 2, ax + length - lamp);
        out.drawLayer(record, x, ay, cut(x, ay, lamp, thickness));
    }
    else
    {
        const int y = std::max(ay + snap(q) - lamp / 2, ay);
        out.drawLayer(record, ax, y, cut(ax, y, thickness, lamp));
    }
    const int t = int(std::lround(m.w.scale)) + 1;
    const double qt = start + (end - start) * (1.0 - unit(p.threshold));
    const int at = snap(qt - t / 2);
    const CImageLayer& shape = *meter->lampLayers[0];
    out.fillRect(across ? cut(ax + at, ay, t, shape.height) : cut(ax, ay + at, shape.width, t),
                 *paletteColour(m, "MeterThreshold"), 255, 1.0);
}

TEST_P(MeterPictureTest, EqualsTheReferencePainter)
{
    const PictureCase& c = GetParam();
    MeterSetup s = verticalMeter();
    if (c.horizontal)
    {
        s.meter[0].second = "false";
        s.width = 100;
        s.height = 20;
    }
    MeterWindow m(s, c.scale);
    m.settle();
    ASSERT_FALSE(m.w.loadFailed) << m.w.loadError;
    ASSERT_NE(m.listener, nullptr);
    frame(m, 0, -40.0, -40.0, 0.0);
    m.listener->channelValue[0] = c.level;
    m.listener->channelPeak[0] = c.peak;
    m.meter->hasThresholdBridge = true;
    m.meter->thresholds[0] = c.threshold;
    CLinearBitmapDC got;
    m.w.paint(got, [&](CView* v) { return v == m.meter; });
    ASSERT_GT(m.meter->drawItems.count(), 0);
    CLinearBitmapDC want;
    paintReference(m, c, want);
    writePng(got, std::string("meter-") + c.name);
    writePng(want, std::string("meter-") + c.name + "-reference");
    EXPECT_EQ(firstDifference(got, want), "");
}

const PictureCase kPictures[] = {
    {"Scale1Minimum", 1.0, -60.0, -50.0, -30.0, false},
    {"Scale1Middle", 1.0, -33.3, -20.0, -12.0, false},
    {"Scale1Full", 1.0, 0.0, 0.0, -6.0, false},
    {"Scale1PeakAtRed", 1.0, -10.0, -6.0, -48.5, false},
    {"Scale2Middle", 2.0, -33.3, -20.0, -12.0, false},
    {"Scale2Quiet", 2.0, -57.1, -44.0, -3.0, false},
    {"Scale2PeakAtRed", 2.0, -25.0, -6.0, -20.25, false},
    {"HorizontalScale1", 1.0, -21.0, -2.0, -40.0, true},
    {"HorizontalScale2Full", 2.0, 0.0, 0.0, -15.0, true},
    {"HorizontalScale2Quiet", 2.0, -58.0, -52.5, -33.3, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeterPictureTest, testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Draw items

TEST_F(LevelMeterTest, LevelAtTheMinimumLightsHalfOfLampZero)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, -60.0, -60.0, true, 0);
    ASSERT_TRUE(m.meter->prepareDraw());
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 0), 0.55);
    for (int k = 1; k < m.meter->lampCount; ++k)
        EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, k), 0.1) << k;
}

// New levels reach the window as a settle: the meter is invalidated only when
// the items it draws change, so silence that wavers far below the range (and a
// level that repeats) costs no redraw.
TEST_F(LevelMeterTest, OnlyLevelsThatDrawDifferentlyRedraw)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    m.meter->isPeakShown = true;
    CSectorMap& map = *m.w.win->sectorMap();
    // The dirty sectors the next collection finds; the pass that would draw
    // them prepares the meter.
    auto collect = [&]
    {
        EXPECT_EQ(m.w.win->collectDirtyViews(), nullptr);
        const int dirty = map.dirtySet().count();
        map.clearDirty();
        EXPECT_TRUE(m.meter->prepareFrame());
        return dirty;
    };
    frame(m, 0, -300.0, -300.0, 0.0);
    // The first collections settle the layout that the rulers and the meter
    // share.
    for (int i = 0; i < 5 && collect() > 0; ++i)
        m.settle();
    ASSERT_EQ(collect(), 0);
    const struct
    {
        double level, peak;
        bool redraws;
    } steps[] = {
        {-162.3, -161.9, false}, {-162.4, -162.0, false}, {-300.0, -300.0, false},
        {-30.0, -20.0, true},    {-30.0, -20.0, false},   {-30.0, -10.0, true},
        {-20.0, -10.0, true},    {-163.0, -163.0, true},  {-162.0, -162.0, false},
    };
    double time = 0.0;
    for (const auto& step : steps)
    {
        time += 0.05;
        frame(m, 0, step.level, step.peak, time);
        EXPECT_EQ(collect() > 0, step.redraws) << step.level << " dB, peak " << step.peak;
    }
}

TEST_F(LevelMeterTest, MinimalMeterWithoutShownChannelsIsDim)
{
    MeterSetup s = verticalMeter();
    s.meter.push_back({"is-minimal", "true"});
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    frame(m, 0, -10.0, -5.0, 0.0);
    frame(m, 1, -10.0, -5.0, 0.0);
    m.listener->channelHasData[0] = m.listener->channelHasData[1] = 0;
    ASSERT_TRUE(m.meter->prepareDraw());
    // One run over every lamp and the two beyond, at 10 %; no peak.
    ASSERT_EQ(m.meter->drawItems.count(), 1);
    const CLevelMeterDrawItem& run = m.meter->drawItems[0];
    EXPECT_DOUBLE_EQ(run.opacity, 0.1);
    EXPECT_EQ(run.clipRect[3], (m.meter->lampCount + 2) * 8.0);
    EXPECT_EQ(run.clipRect[1], 100.0 - (m.meter->lampCount + 1) * 8.0);

    // One shown channel: the combined level and peak.
    m.listener->channelHasData[1] = 1;
    ASSERT_EQ(sdtest::errorText(m.meter->updateSummary()), "");
    ASSERT_TRUE(m.meter->prepareDraw());
    EXPECT_NE(peakItem(m.meter), nullptr);
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 0), 1.0);
}

TEST_F(LevelMeterTest, DisabledParentQuartersTheLampsOnly)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, -60.0, -20.0, true, 0);
    m.meter->hasThresholdBridge = true;
    m.meter->thresholds[0] = -12.0;
    ASSERT_EQ(sdtest::errorText(m.w.root->setAttr(CString("is-disabled"), CString("true"), true)), "");
    ASSERT_TRUE(m.meter->prepareDraw());
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 0), 0.55 * 0.25);
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 3), 0.1 * 0.25);
    ASSERT_NE(peakItem(m.meter), nullptr);
    EXPECT_EQ(peakItem(m.meter)->opacity, 1.0);
    ASSERT_NE(thresholdItem(m.meter), nullptr);
    EXPECT_EQ(thresholdItem(m.meter)->opacity, 1.0);
}

TEST_F(LevelMeterTest, HiddenChannelBorrowsFromItsGroup)
{
    MeterSetup s = verticalMeter();
    s.width = 30;
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    // Channel 0 is hidden and has nobody before it; channel 2 is hidden and
    // takes channel 1 (its group), not channel 3 (later) or channel 0.
    setChannel(m.listener, 0, -3.0, -3.0, false, 1);
    setChannel(m.listener, 1, -30.0, -30.0, true, 1);
    setChannel(m.listener, 2, -3.0, -3.0, false, 1);
    setChannel(m.listener, 3, -3.0, -3.0, true, 2);
    ASSERT_TRUE(m.meter->prepareDraw());
    ASSERT_EQ(m.meter->wideBars.count(), 4);
    EXPECT_EQ(lampOpacity(m.meter, 0, 0), -1.0) << "the first bar never borrows";
    for (int k = 0; k < m.meter->lampCount; ++k)
        EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 2, k), lampOpacity(m.meter, 1, k)) << k;
    EXPECT_NE(lampOpacity(m.meter, 3, 7), lampOpacity(m.meter, 2, 7));
}

struct PeakColourCase
{
    double peak;
    const char* colour;
};

TEST_F(LevelMeterTest, PeakAtTheRedZoneIsRed)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    const PeakColourCase cases[] = {
        {-6.0, "MeterPeakRed"}, {-6.01, "MeterPeak"}, {-5.99, "MeterPeakRed"}, {-60.0, "MeterPeak"}};
    for (const PeakColourCase& c : cases)
    {
        setChannel(m.listener, 0, -40.0, c.peak, true, 0);
        ASSERT_TRUE(m.meter->prepareDraw());
        ASSERT_NE(peakItem(m.meter), nullptr);
        EXPECT_EQ(peakItem(m.meter)->color, paletteColour(m, c.colour)) << c.peak;
    }
}

TEST_F(LevelMeterTest, ZeroBasedBarsGrowBothWays)
{
    MeterSetup s = verticalMeter();
    s.height = 101;
    s.rangeMin = "-60";
    s.rangeMax = "60";
    s.meter.push_back({"is-zerobase", "true"});
    s.meter[1].second = "10";
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, -30.0, -30.0, true, 0);
    ASSERT_TRUE(m.meter->prepareDraw());
    ASSERT_EQ(m.meter->lampCount, 9);
    auto opacity = [&](int k)
    {
        // Lamps sit zeroOffset pixels up from the plain grid.
        const double y = m.meter->viewArea()->totalArea().height - (k + 0.5) * 10.0 + m.meter->zeroOffset;
        double found = -1.0;
        for (const CLevelMeterDrawItem& item : m.meter->drawItems)
            if (isStrip(m.meter, item) && item.clipRect[1] <= y && y < item.clipRect[1] + item.clipRect[3])
                found = item.opacity;
        return found;
    };
    // The zero lamp is lamp 4; -30 dB is half way down to the bottom.
    EXPECT_GT(opacity(3), 0.99);
    EXPECT_GT(opacity(1), 0.11);
    EXPECT_LT(opacity(0), 0.11);
    EXPECT_LT(opacity(5), 0.11);
    EXPECT_LT(opacity(7), 0.11);
    setChannel(m.listener, 0, 30.0, 30.0, true, 0);
    ASSERT_TRUE(m.meter->prepareDraw());
    EXPECT_GT(opacity(5), 0.99);
    EXPECT_LT(opacity(3), 0.11);
    EXPECT_LT(opacity(8), 0.11);
}

TEST_F(LevelMeterTest, MultibandMissingPeakCountsAsZeroDb)
{
    MeterSetup s = verticalMeter();
    s.meter.push_back({"is-multiband-display", "true"});
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    m.listener->setBandCount(1, false);
    m.listener->bandValue[0] = 0.01; // -40 dB
    m.listener->bandHasData[0] = 1;
    m.listener->bandPeak.clear();
    ASSERT_TRUE(m.meter->prepareDraw());
    const CLevelMeterDrawItem* peak = peakItem(m.meter);
    ASSERT_NE(peak, nullptr);
    // 0 dB is the top of the last whole lamp, row 4; the lamp is centred there
    // and kept inside the meter.
    EXPECT_EQ(peak->y, 0);
    EXPECT_EQ(peak->color, paletteColour(m, "MeterPeakRed"));
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 7), 0.1);
    EXPECT_DOUBLE_EQ(lampOpacity(m.meter, 0, 2), 1.0);
}

// \name Broken values

struct BrokenCase
{
    const char* name;
    double level, peak, threshold;
};

class BrokenValueTest : public LevelMeterTest, public testing::WithParamInterface<BrokenCase>
{
};

TEST_P(BrokenValueTest, NothingLandsOutsideTheMeter)
{
    const BrokenCase& c = GetParam();
    MeterSetup s = verticalMeter();
    s.width = 30;
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, c.level, c.peak, true, 0);
    setChannel(m.listener, 1, -20.0, -20.0, true, 0);
    m.meter->hasThresholdBridge = true;
    m.meter->thresholds[0] = c.threshold;
    m.meter->zoneRed = c.level;
    m.meter->zoneYellow = c.peak;
    ASSERT_EQ(sdtest::errorText(m.meter->updateLampColors()), "");
    CLinearBitmapDC got;
    m.w.paint(got, [&](CView* v) { return v == m.meter; });
    const CPixelRect& visible = m.meter->clip(1)->visibleArea;
    for (int y = 0; y < int(got.height()); ++y)
        for (int x = 0; x < int(got.width()); ++x)
            if (x < visible.x || y < visible.y || x >= visible.x + visible.width ||
                y >= visible.y + visible.height)
                ASSERT_EQ(got.row(y)[x], 0u) << x << "," << y;
    for (const CLevelMeterDrawItem& item : m.meter->drawItems)
    {
        EXPECT_TRUE(std::isfinite(item.opacity));
        for (double v : item.clipRect)
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::abs(item.y), 200);
    }
}

const BrokenCase kBroken[] = {
    {"Nan", kNan, kNan, kNan},
    {"PlusInf", kInf, kInf, kInf},
    {"MinusInf", -kInf, -kInf, -kInf},
    {"Huge", 1e300, -1e300, 1e308},
};

INSTANTIATE_TEST_SUITE_P(Cases, BrokenValueTest, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

class UnresolvedLinkTest : public LevelMeterTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(UnresolvedLinkTest, DrawsNothingAndKeepsTheLayout)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, -20.0, -20.0, true, 0);
    ASSERT_TRUE(m.meter->prepareDraw());
    const int lamps = m.meter->lampCount;
    const double start = m.scaleRuler->scale().startPos;
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString(GetParam()), CString("^nothing"), true)), "");
    m.meter->layoutChanged = true;
    EXPECT_FALSE(m.meter->prepareDraw());
    EXPECT_EQ(m.meter->drawItems.count(), 0);
    EXPECT_EQ(m.meter->lampCount, lamps);
    EXPECT_EQ(m.meter->rangeMin, -60.0);
    EXPECT_EQ(m.meter->rangeSize, 60.0);
    EXPECT_EQ(m.scaleRuler->scale().startPos, start);
    // The mark builders called on their own add nothing without the ruler.
    if (std::string(GetParam()) == "ruler-scale")
    {
        m.meter->addPeakMark(0, -10.0);
        m.meter->addThresholdMark(0);
        EXPECT_EQ(m.meter->drawItems.count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, UnresolvedLinkTest, testing::Values("ruler-scale", "min-max"),
                         [](const auto& info)
                         {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(LevelMeterTest, BarsBeyondAFailedLayoutAreNotDrawn)
{
    MeterWindow m(verticalMeter());
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    setChannel(m.listener, 0, -20.0, -20.0, true, 0);
    ASSERT_TRUE(m.meter->prepareDraw());
    ASSERT_EQ(m.meter->wideBars.count(), 1);
    // The next layout fails; the listener then reports three channels.
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString("lamp-size"), CString("0"), true)), "");
    setChannel(m.listener, 2, -20.0, -20.0, true, 0);
    setChannel(m.listener, 1, -20.0, -20.0, true, 0);
    m.meter->layoutChanged = true;
    ASSERT_TRUE(m.meter->prepareDraw());
    EXPECT_EQ(m.meter->wideBars.count(), 1);
    for (const CLevelMeterDrawItem& item : m.meter->drawItems)
        EXPECT_EQ(item.x, 0);
}

// \name Density

// The density display written out: per channel a histogram over the lamps that
// decays by 10^(-dt/T) and gains dt·K/√T over the swept lamps, the end lamps by
// their fractions; dt is the step measured before this update. Flat meters:
// K = 12, lamp centres on whole coordinates, and a span of two lamps or more
// loses its first lamp.
struct ReferenceDensity
{
    std::vector<double> h;
    bool seen = false;
    double lastTime = 0.0;
    double step = 0.0;
    double lastLevel = 0.0;

    void update(double level, double time, double peakTime, int lamps, double lampsPerUnit, bool flat)
    {
        if (h.empty())
            h.assign(size_t(lamps), 0.0);
        const double dt = step;
        for (double& v : h)
            v *= std::pow(10.0, -dt / peakTime);
        const double prev = seen ? lastLevel : level;
        lastLevel = level;
        auto coord = [&](double l)
        {
            return std::clamp(lampsPerUnit * (l + 60.0) / 60.0 - (flat ? 0.0 : 0.5), -1.0, double(lamps));
        };
        const double lo = std::min(coord(level), coord(prev));
        const double hi = std::max(coord(level), coord(prev));
        int a = int(std::floor(lo));
        const int b = int(std::floor(hi)) + 1;
        const double fa = 1.0 - (lo - std::floor(lo)), fb = hi - std::floor(hi);
        if (flat && b - a >= 2)
            ++a;
        const double k = dt * (flat ? 12.0 : 9.0) / std::sqrt(peakTime);
        for (int i = a; i <= b; ++i)
            if (i >= 0 && i < lamps)
                h[size_t(i)] += k * (i == a ? fa : i == b ? fb : 1.0);
        if (!seen)
            lastTime = time, seen = true;
        else if (time != lastTime)
            step = time - lastTime, lastTime = time;
    }
};

MeterSetup densityMeter(const char* peakTime)
{
    MeterSetup s = verticalMeter();
    s.width = 20;
    s.meter.push_back({"is-density-mode", "true"});
    s.children.push_back(node("ui:ui-param", "ui-param-peaktime",
                              {{"is-simple-attr", "true"}, {"shared-attribute-value", peakTime}}));
    return s;
}

void setPeakTime(MeterWindow& m, const char* text)
{
    CObject* p = m.meter->findChild(CString("ui-param-peaktime"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(sdtest::errorText(p->setAttr(CString("shared-attribute-value"), CString(text), true)), "");
}

class DensityTest : public LevelMeterTest, public testing::WithParamInterface<bool>
{
};

TEST_P(DensityTest, FollowsThePlainReimplementation)
{
    const bool flat = GetParam();
    MeterSetup s = densityMeter("0.5");
    if (flat)
        s.meter.push_back({"is-flat", "true"});
    MeterWindow m(s);
    m.settle();
    ASSERT_FALSE(m.w.loadFailed) << m.w.loadError;
    ASSERT_NE(m.meter, nullptr);
    ASSERT_EQ(m.meter->peakTime, 0.5);
    const int lamps = m.meter->lampCount;
    ASSERT_EQ(m.meter->isFlat, flat);
    const double perUnit =
        std::fabs(m.scaleRuler->scale().endPos - m.scaleRuler->scale().startPos) / (flat ? 1.0 : 8.0);
    struct Step
    {
        int channel;
        double db;
        double time;
    };
    // Two channels; a repeated time, a jump, a constant stretch.
    const Step steps[] = {{0, -30.0, 1.0},  {1, -50.0, 1.0},  {0, -30.0, 1.1},  {0, -12.0, 1.2},
                          {1, -45.0, 1.15}, {0, -12.0, 1.2},  {0, -12.5, 1.35}, {1, -20.0, 1.4},
                          {0, -55.0, 1.5},  {0, -54.0, 1.55}, {1, -20.0, 1.6},  {0, -1.0, 1.9}};
    ReferenceDensity want[2];
    for (const Step& st : steps)
    {
        // The second channel changes the layout; it settles before any credit.
        if (&st == &steps[2])
            ASSERT_TRUE(m.meter->prepareDraw());
        frame(m, st.channel, st.db, st.db, st.time);
        want[st.channel].update(m.listener->channelValue[size_t(st.channel)], st.time, 0.5, lamps, perUnit,
                                flat);
        ASSERT_GT(m.meter->densityHistograms.count(), st.channel);
        const CArray<double>& got = m.meter->densityHistograms[st.channel];
        ASSERT_EQ(got.count(), lamps);
        for (int k = 0; k < lamps; ++k)
            EXPECT_NEAR(got[k], want[st.channel].h[size_t(k)], 1e-12)
                << st.channel << " @" << st.time << " " << k;
    }
    // The first update of each channel added nothing; later ones did.
    double total = 0.0;
    for (double v : m.meter->densityHistograms[0])
        total += v;
    EXPECT_GT(total, 0.1);

    // The bar shows the histogram as runs at 0.1 + 0.9·value, a cut last lamp
    // left out.
    ASSERT_TRUE(m.meter->prepareDraw());
    for (int k = 0; k < lamps - 1; ++k)
        EXPECT_NEAR(lampOpacity(m.meter, 0, k), 0.1 + 0.9 * std::min(want[0].h[size_t(k)], 1.0), 2e-3) << k;
    for (const CLevelMeterDrawItem& item : m.meter->drawItems)
        if (isStrip(m.meter, item) && item.clipRect[3] > 0.0 && m.meter->partialLamp > 0)
            EXPECT_GE(item.clipRect[1], double(m.meter->partialLamp));
}

INSTANTIATE_TEST_SUITE_P(Lamps, DensityTest, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Flat" : "Segmented"); });

TEST_F(LevelMeterTest, DensityFirstUpdateAddsNothing)
{
    MeterWindow m(densityMeter("1"));
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    frame(m, 0, -30.0, -30.0, 5.0);
    ASSERT_EQ(m.meter->densityHistograms.count(), 1);
    for (double v : m.meter->densityHistograms[0])
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(m.meter->channelTimeStep[0], 0.0);
    EXPECT_EQ(m.meter->channelLastTime[0], 5.0);
}

TEST_F(LevelMeterTest, BrokenPeakTimesAndBackwardTimesAreIgnored)
{
    MeterWindow m(densityMeter("2"));
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    for (const char* bad : {"0", "-1", "nan", "inf"})
    {
        setPeakTime(m, bad);
        EXPECT_EQ(m.meter->peakTime, 2.0) << bad;
    }
    setPeakTime(m, "0.25");
    EXPECT_EQ(m.meter->peakTime, 0.25);

    frame(m, 0, -30.0, -30.0, 1.0);
    frame(m, 0, -20.0, -20.0, 1.1);
    // Stamped earlier: the step becomes 0, so the next update changes nothing.
    frame(m, 0, -10.0, -10.0, 0.5);
    EXPECT_EQ(m.meter->channelTimeStep[0], 0.0);
    std::vector<double> before(m.meter->densityHistograms[0].begin(), m.meter->densityHistograms[0].end());
    frame(m, 0, -10.0, -10.0, 0.6);
    const CArray<double>& after = m.meter->densityHistograms[0];
    for (int k = 0; k < after.count(); ++k)
    {
        EXPECT_EQ(after[k], before[size_t(k)]) << k;
        EXPECT_TRUE(std::isfinite(after[k]));
    }
    EXPECT_NEAR(m.meter->channelTimeStep[0], 0.1, 1e-12);
}

TEST_F(LevelMeterTest, SetterResetLeavesAMultibandMeterAlone)
{
    MeterSetup s = densityMeter("1");
    s.meter.push_back({"is-multiband-display", "true"});
    MeterWindow m(s);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    m.listener->setBandCount(1, false);
    m.listener->bandValue[0] = 0.1;
    m.listener->bandHasData[0] = 1;
    m.meter->onBandUpdate(0, 0, 1.0);
    m.meter->onBandUpdate(0, 0, 1.2);
    ASSERT_EQ(m.meter->densityHistograms.count(), 1);
    ASSERT_EQ(m.meter->channelLastTime.count(), 1);
    ASSERT_EQ(sdtest::errorText(m.meter->setAttr(CString("is-density-mode"), CString("true"), true)), "");
    EXPECT_EQ(m.meter->densityHistograms.count(), 1);
    EXPECT_EQ(m.meter->channelLastTime.count(), 1);
    // The listeners' own reset reaches the band side.
    m.meter->onBandUpdate(0, -1, -1.0);
    EXPECT_EQ(m.meter->densityHistograms.count(), 0);
    EXPECT_EQ(m.meter->channelLastTime.count(), 0);
}

// \name Sectors on worker threads

TEST_F(LevelMeterTest, SectorsOnWorkersEqualOneSectorWhileFramesArrive)
{
    MeterSetup s = densityMeter("0.5");
    s.width = 60;
    s.height = 100;
    MeterWindow m(s, 2.0);
    m.settle();
    ASSERT_NE(m.meter, nullptr);
    CLinearBitmapDC whole;
    // Three channels, then a settled layout, then a history to show.
    for (int ch = 0; ch < 3; ++ch)
        frame(m, ch, -50.0, -10.0, 0.0);
    m.w.paint(whole, [&](CView* v) { return v == m.meter; });
    for (int i = 1; i < 12; ++i)
        for (int ch = 0; ch < 3; ++ch)
            frame(m, ch, -50.0 + 4.0 * i + 3.0 * ch, -10.0, 0.05 * i);
    m.meter->hasThresholdBridge = true;
    m.meter->thresholds[1] = -24.0;
    m.meter->isPeakShown = true;
    m.w.paint(whole, [&](CView* v) { return v == m.meter; });
    ASSERT_GT(m.meter->drawItems.count(), 6);

    // Four sectors of 50 x 100 pixels across the meter's 120 x 200, drawn at
    // once from the same items while the main thread takes more frames.
    const int sw = 50, sh = 100;
    std::vector<std::unique_ptr<CSector>> sectors;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
        {
            auto sector = std::make_unique<CSector>();
            sector->windowX = col * sw;
            sector->windowY = row * sh;
            sector->windowWidth = uint32_t(sw);
            sector->windowHeight = uint32_t(sh);
            sector->extentWidth = uint32_t(sw);
            sector->extentHeight = uint32_t(sh);
            ASSERT_EQ(sector->context.setSize(uint32_t(sw), uint32_t(sh), true), nullptr);
            blank(sector->context);
            CRectI clip{0, 0, sw, sh};
            CRectI inView;
            sector->clipRect = clip;
            if (getClipInSector(m.meter->clip(1)->visibleArea, *sector, inView))
                sector->clipRect = inView;
            else
                sector->clipRect = CRectI{0, 0, 0, 0};
            sector->currentTarget = &sector->context;
            sectors.push_back(std::move(sector));
        }
    std::vector<std::thread> workers;
    for (auto& sector : sectors)
        workers.emplace_back(
            [&m, s = sector.get()]
            {
                if (s->clipRect.width > 0)
                    m.meter->drawSector(*s);
            });
    for (int i = 0; i < 20; ++i)
        frame(m, i % 3, -30.0 + i, -5.0, 1.0 + 0.02 * i);
    for (std::thread& t : workers)
        t.join();
    CLinearBitmapDC joined;
    ASSERT_EQ(joined.setSize(whole.width(), whole.height(), true), nullptr);
    blank(joined);
    for (const auto& sector : sectors)
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                if (sector->windowX + x < int(whole.width()) && sector->windowY + y < int(whole.height()))
                    joined.row(sector->windowY + y)[sector->windowX + x] = sector->context.row(y)[x];
    writePng(whole, "meter-density-bars");
    EXPECT_EQ(firstDifference(joined, whole), "");
}

} // namespace
