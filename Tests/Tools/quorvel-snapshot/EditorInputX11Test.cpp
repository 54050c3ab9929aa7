// A band of the product bundle's curve editor dragged by real X11 input (XTest
// under Xvfb) in the test host reaches the host and the audio: the host's
// component handler sees the edits of "B1 Freq" and "B1 Gain", the point lands
// where the pointer let go, and a sine at the band's new frequency comes out
// with the band's new gain. Where the band is drawn is asked of the headless
// editor of the same size and scale, so the test follows the document's layout.
#include "EditorX11Fixture.h"

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;
using namespace editor_x11;

namespace
{

void toText(const std::string& in, String128 out)
{
    size_t i = 0;
    for (; i < in.size() && i < 127; ++i)
        out[i] = char16(in[i]);
    out[i] = 0;
}

TEST(EditorInputX11Test, BandDraggedByXTestReachesHostAndAudio)
{
    X11EditorHost host;
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        GTEST_SKIP() << "the server has no XTest";

    // The harness first: its settings folder is the one the bundle finds.
    zun::snapshot::CEditorHarness harness;
    // One peaking band at 300 Hz, 0 dB, in the headless editor and in the
    // bundle alike, as a host restoring a session sets them.
    const std::vector<std::pair<std::string, double>> start = {{"Bands", 1.0 / 24.0},
                                                               {"B1 Type", 1.0 / 11.0},
                                                               {"B1 Freq", normOfFreq(300.0)},
                                                               {"B1 Gain", normOfDb(0.0)}};
    zun::snapshot::CEditorOptions options;
    options.inputLevel = 0.0;
    options.hostParameters = start;
    ASSERT_EQ(harness.open(options), "");

    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    IAudioProcessor* processor = host.processor;
    IEditController* controller = host.controller;
    ComponentHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);

    std::map<std::string, ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo p{};
        if (controller->getParameterInfo(i, p) == kResultOk)
            ids[text(p.title)] = p.id;
    }
    for (const char* name : {"Bands", "B1 Freq", "B1 Gain", "B1 Type"})
        ASSERT_TRUE(ids.count(name)) << name;
    const ParamID freqId = ids["B1 Freq"], gainId = ids["B1 Gain"];
    // The scales assumed here, held against the parameters' own text reading.
    const auto byText = [&](ParamID id, const std::string& value)
    {
        String128 t;
        toText(value, t);
        ParamValue v = -1.0;
        return controller->getParamValueByString(id, t, v) == kResultOk ? v : -1.0;
    };
    ASSERT_NEAR(freqOf(byText(freqId, "1000")), 1000.0, 0.01);
    ASSERT_NEAR(dbOf(byText(gainId, "6")), 6.0, 1e-6);

    const char* const startTexts[] = {"1", "Peaking", "300", "0"};
    for (size_t i = 0; i < start.size(); ++i)
    {
        const auto& [name, value] = start[i];
        EXPECT_NEAR(byText(ids[name], startTexts[i]), value, 1e-9) << name;
        ASSERT_EQ(controller->setParamNormalized(ids[name], value), kResultOk);
    }
    handler.calls.clear();

    ASSERT_TRUE(host.startProcessing(kRate, kBlock));
    const double before = levelChangeDb(processor, 300.0);
    EXPECT_NEAR(before, 0.0, 0.1) << "a flat band changed the level";

    double px = 0, py = 0;
    ASSERT_TRUE(harness.bandPoint(0, px, py)) << "no curve editor shows band 1";

    const Window root = DefaultRootWindow(display);
    const Window parent = host.makeParent(1000, 700);
    ASSERT_TRUE(host.openEditor());
    const auto pump = [&](int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            host.pumpOnce();
            // A host's blocks go on meanwhile: the audio side takes the edits.
            (void)levelChangeDb(processor, 1000.0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    ASSERT_TRUE(host.waitForChildren(1)) << "no editor window";
    const Window editor = childWindows(display, parent)[0];
    pump(20);

    // The band's point on the screen, then a drag up and to the right in steps.
    int sx = 0, sy = 0;
    Window ignored = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, editor, root, int(std::lround(px)), int(std::lround(py)), &sx,
                                      &sy, &ignored));
    constexpr int dx = 60, dy = -40, steps = 8;
    XTestFakeMotionEvent(display, -1, sx, sy, 0);
    pump(20);
    XTestFakeButtonEvent(display, 1, True, 0);
    pump(20);
    // A first small step, still on the point, before the drag proper.
    XTestFakeMotionEvent(display, -1, sx + 1, sy, 0);
    pump(20);
    for (int step = 1; step <= steps; ++step)
    {
        XTestFakeMotionEvent(display, -1, sx + dx * step / steps, sy + dy * step / steps, 0);
        pump(20);
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    pump(10);

    Edits freq, gain;
    EXPECT_TRUE(editsOf(handler.calls, freqId, freq)) << "an edit of B1 Freq outside begin/end";
    EXPECT_TRUE(editsOf(handler.calls, gainId, gain)) << "an edit of B1 Gain outside begin/end";
    EXPECT_EQ(freq.begins, 1);
    EXPECT_EQ(freq.ends, 1);
    EXPECT_GE(freq.performs, 1);
    EXPECT_EQ(gain.begins, 1);
    EXPECT_EQ(gain.ends, 1);
    EXPECT_GE(gain.performs, 1);
    ASSERT_GE(freq.last, 0.0);
    ASSERT_GE(gain.last, 0.0);
    // What the host was told is what the plug-in holds.
    EXPECT_NEAR(controller->getParamNormalized(freqId), freq.last, 1e-6);
    EXPECT_NEAR(controller->getParamNormalized(gainId), gain.last, 1e-6);

    // The new gain at the new frequency: a peaking band's response at its own
    // frequency is its gain.
    const double f = freqOf(freq.last), g = dbOf(gain.last);
    EXPECT_GT(f, 300.0);
    EXPECT_GT(g, 1.0);
    EXPECT_NEAR(levelChangeDb(processor, f), g, 0.1) << "at " << f << " Hz";

    host.close();

    // The values put the point where the pointer let go, by the editor's own
    // mapping, within a pixel, the press's rounding to whole pixels and the
    // one-pixel move after it.
    options.hostParameters = {
        {"Bands", 1.0 / 24.0}, {"B1 Type", 1.0 / 11.0}, {"B1 Freq", freq.last}, {"B1 Gain", gain.last}};
    ASSERT_EQ(harness.open(options), "");
    double qx = 0, qy = 0;
    ASSERT_TRUE(harness.bandPoint(0, qx, qy));
    EXPECT_NEAR(qx, std::lround(px) + dx, 2.5) << "B1 Freq " << freqOf(freq.last) << " Hz";
    EXPECT_NEAR(qy, std::lround(py) + dy, 1.5) << "B1 Gain " << dbOf(gain.last) << " dB";
}

} // namespace
