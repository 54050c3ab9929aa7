// The main window's analyser on a real product instance: a sine through the
// instance with the editor open reaches the curve area's spectrum through the
// document's own channel list, and the spectrum peaks at the sine's bin.
#include "MainWindowFixture.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace mainwindowtest;

// The bin the analyser's FFT puts a sine of frequency f at.
int binOf(double f, uint32_t fftLength, double sampleRate)
{
    return int(std::lround(f * double(fftLength) / sampleRate));
}

TEST(MainWindowSpectrum, SineThroughTheInstancePeaksAtItsBin)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);

    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    CSpectrum* spectrum = container->mainSlot().primary;
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(str(spectrum->vizName()), "plugin.modMain.modSpectrumOut");
    // The document, not the test, names the instance's two channels.
    auto* channels = dynamic_cast<CValueList*>(spectrum->findChild(CString("audio-channel-list")));
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->count(), 2);
    EXPECT_EQ(str(channels->values()[0]), "1");
    EXPECT_EQ(str(channels->values()[1]), "2");
    EXPECT_EQ(spectrum->channelCount(), 2);

    auto* client = e.as<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);
    // Off the FFT's bin grid, so the peak has to be found, not assumed; the two
    // channels differ in level so that each slot is seen to take its own frames.
    constexpr double kRate = 48000.0, kFreq = 2500.0;
    constexpr int kBlock = 512;
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    long long n = 0;
    for (int tick = 0; tick < 40; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++n)
            {
                const double s = std::sin(2.0 * std::numbers::pi * kFreq * double(n) / kRate);
                in[0][size_t(i)] = 0.5 * s;
                in[1][size_t(i)] = 0.25 * s;
            }
            e.instance.block(in, out, 0, kBlock);
        }
        client->requestVizData(30.0);
        settle(e);
    }

    CSpectrumCurve& curve = spectrum->curve(0);
    ASSERT_EQ(curve.frames.count(), 2) << log.all();
    ASSERT_EQ(curve.hasFrame.size(), 2);
    double peaks[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE("channel slot " + std::to_string(c));
        EXPECT_EQ(curve.hasFrame.data()[c], 1);
        const CAudioVizDataSpectrum& frame = curve.frames[c];
        ASSERT_GT(frame.fftLength, 0u);
        EXPECT_EQ(frame.sampleRate, kRate);
        ASSERT_EQ(frame.bins.count(), int(frame.fftLength / 2 + 1));
        int best = 0;
        for (int k = 1; k < frame.bins.count(); ++k)
            if (frame.bins[k] > frame.bins[best])
                best = k;
        EXPECT_EQ(best, binOf(kFreq, frame.fftLength, kRate));
        peaks[c] = frame.bins[best];
        // A peak, not a floor: far above the bins an octave away.
        const int far = binOf(kFreq / 2, frame.fftLength, kRate);
        EXPECT_GT(frame.bins[best], 100.0 * frame.bins[far]);
    }
    // Half the amplitude in slot 1: the slots are not one channel twice.
    EXPECT_GT(peaks[0], 1.5 * peaks[1]);

    // The curve a user sees has its highest point at the sine (log-frequency columns).
    int w = 0, h = 0;
    e.savePng("main-window-spectrum", w, h);
    ASSERT_GT(curve.pointCount, 1);
    ASSERT_GT(curve.freqRight, curve.freqLeft);
    int top = 0;
    for (int i = 1; i < curve.pointCount; ++i)
        if (curve.points.data()[i].y < curve.points.data()[top].y)
            top = i;
    const double t = (curve.points.data()[top].x - curve.originX) / double(curve.columns - 1);
    const double freqAtTop = curve.freqLeft * std::pow(curve.freqRight / curve.freqLeft, t);
    EXPECT_NEAR(std::log2(freqAtTop / kFreq), 0.0, 0.1) << freqAtTop;
}

// The analyser options' "Filled" fills the area under the live spectrum: with
// it on the plot under the curve is painted, with it off it is not, and on
// again brings the fill back.
TEST(MainWindowSpectrum, FilledFillsTheAreaUnderTheLiveCurve)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    CSpectrum* spectrum = container->mainSlot().primary;
    ASSERT_NE(spectrum, nullptr);
    auto* client = e.as<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(client, nullptr);

    // Noise through the instance until the curve has its points.
    constexpr int kBlock = 512;
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    uint32_t seed = 12345;
    for (int tick = 0; tick < 200 && spectrum->curve(0).pointCount < 2; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                in[0][size_t(i)] = in[1][size_t(i)] = 0.25 * (double(seed >> 8) / double(1u << 24) - 0.5);
            }
            e.instance.block(in, out, 0, kBlock);
        }
        client->requestVizData(30.0);
        settle(e);
    }
    ASSERT_GT(spectrum->curve(0).pointCount, 1) << "no spectrum arrived";
    // The plot below the curve's lowest point: filled or bare.
    auto* plot = e.as<CView>("ui.main-window.curve.plot");
    ASSERT_NE(plot, nullptr);
    const CAreaRect pa = plot->viewArea()->totalArea();
    const auto underCurve = [&]
    {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = e.paint(w, h);
        const int y0 = int(pa.y + pa.height * 0.85), y1 = int(pa.y + pa.height * 0.95);
        const int x0 = int(pa.x + pa.width * 0.2), x1 = int(pa.x + pa.width * 0.8);
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
            {
                const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
                sum += double(p & 255u) + double((p >> 8) & 255u) + double((p >> 16) & 255u);
            }
        return sum / (3.0 * std::max(n, 1));
    };
    const double filled = underCurve();
    EXPECT_TRUE(spectrum->isFilled()) << "the setting starts on";
    e.instance.set("ui.spec-filled-display", 0);
    settle(e);
    EXPECT_FALSE(spectrum->isFilled());
    const double bare = underCurve();
    EXPECT_GT(filled - bare, 8.0) << "filled " << filled << ", bare " << bare;
    e.instance.set("ui.spec-filled-display", 1);
    settle(e);
    EXPECT_TRUE(spectrum->isFilled());
    EXPECT_NEAR(underCurve(), filled, 3.0);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The names a stored spectrum carries come from the routing the user sees: the
// inputs feeding the shown group's channels, and that group's name.
struct NamesCase
{
    const char* label;
    std::vector<double> inRouting;
    int group; // the group the editor is switched to after it opens; -1 stays
    const char* channelNames;
    const char* groupName;
};

class MainWindowSpectrumNames : public testing::TestWithParam<NamesCase>
{
};

TEST_P(MainWindowSpectrumNames, FollowTheRoutingAndTheShownGroup)
{
    const NamesCase& c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [&c](zuntest::ProductInstance& w)
    {
        if (!c.inRouting.empty())
            setList(w, "io-params.in-routing", c.inRouting);
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    if (c.group >= 0)
    {
        auto* selector = e.as<CParamGroupSelector>("ui.group-selector");
        ASSERT_NE(selector, nullptr);
        ASSERT_EQ(chainText(selector->setGroupIndex(c.group)), "");
        settle(e);
    }
    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    for (CSpectrum* s : {container->mainSlot().primary, container->mainSlot().secondary})
    {
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(str(s->vizName()));
        EXPECT_EQ(str(s->channelNames()), c.channelNames);
        EXPECT_EQ(str(s->groupName()), c.groupName);
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

std::vector<double> kRouting16(size_t first, size_t second)
{
    std::vector<double> r(16, 0.0);
    r[0] = double(first);
    r[1] = double(second);
    return r;
}

INSTANTIATE_TEST_SUITE_P(Routings, MainWindowSpectrumNames,
                         testing::Values(NamesCase{"defaults", {}, -1, "L+R", "STEREO"},
                                         // R feeds channel 1 and L channel 2: names in channel order.
                                         NamesCase{"swapped", kRouting16(2, 1), -1, "R+L", "STEREO"},
                                         // The inputs feed channels 3 and 4, the second group's.
                                         NamesCase{"second group", kRouting16(3, 4), 1, "L+R", "G-2"},
                                         // The first group's channels are fed by nothing.
                                         NamesCase{"unfed group", kRouting16(3, 4), -1, "", "STEREO"}),
                         [](const testing::TestParamInfo<NamesCase>& info)
                         {
                             std::string n = info.param.label;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

// A stored spectrum of another version (a preset of an older or newer release)
// is refused where it arrives: the error window says so, the slot shows no
// made-up spectrum, and the item keeps its bytes instead of defaults.
TEST(MainWindowSpectrum, AStoredSpectrumOfAnotherVersionOpensTheErrorWindowAndKeepsItsBytes)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    auto* data = dynamic_cast<CUIParam*>(container->findChild(CString("ui-param-static-data")));
    ASSERT_NE(data, nullptr);

    ASSERT_EQ(chainText(container->setStaticReference(0, 4)), "");
    settle(e);
    CSpectrum* slot = container->getStaticSpectrum(0);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->curve(0).hasFrame.size(), 1);
    EXPECT_EQ(slot->curve(0).hasFrame.data()[0], 1);
    EXPECT_EQ(openWindowOf(e, "error-popup"), nullptr);

    const CByteBuffer* good = data->getValueData(0, 0);
    ASSERT_NE(good, nullptr);
    ASSERT_GT(good->size(), 4);
    std::vector<uint8_t> foreignBytes(good->data(), good->data() + good->size());
    foreignBytes[0] = 2;
    CByteBuffer foreign(int(foreignBytes.size()));
    std::memcpy(foreign.data(), foreignBytes.data(), foreignBytes.size());
    data->setValueData(0, 0, foreign);
    settle(e);

    CView* error = openWindowOf(e, "error-popup");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")),
              "Stored spectrum not shown");
    EXPECT_EQ(slot->curve(0).hasFrame.data()[0], 0);
    const CByteBuffer* kept = data->getValueData(0, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(kept->data(), kept->data() + kept->size()), foreignBytes);
}

} // namespace
