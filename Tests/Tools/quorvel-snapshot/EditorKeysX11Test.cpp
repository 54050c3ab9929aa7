// Keys on the product bundle's composed editor in the test host under Xvfb,
// typed with XTest: Delete removes every selected band of the curve editor,
// the arrow keys move the selected bands, and keys the curve has no use for
// go back to the host. Each edit is checked where the host reads it (the
// controller and its component handler) and where the audio hears it. Where
// the editor draws a band is asked of the headless editor with the same
// parameters.
#include "EditorX11Fixture.h"

#include <X11/Xutil.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

// Peaking bands at the given frequencies and gains, as a host restoring a
// session sets them.
Params peakingBands(const std::vector<std::pair<double, double>>& bands)
{
    Params p = {{"Bands", double(bands.size()) / 24.0}};
    for (size_t i = 0; i < bands.size(); ++i)
    {
        std::string b = "B";
        b += std::to_string(i + 1);
        b += ' ';
        p.emplace_back(b + "Type", 1.0 / 11.0);
        p.emplace_back(b + "Freq", normOfFreq(bands[i].first));
        p.emplace_back(b + "Gain", normOfDb(bands[i].second));
    }
    return p;
}

// The host with the bundle's instance and a component handler; the editor
// open in the host's window, with XTest's hands. The headless editor with the
// same parameters tells where each band is drawn.
class EditorKeysTest : public EditorX11Test
{
protected:
    void open(const Params& start, int bandCount)
    {
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        options.hostParameters = start;
        openHarness(options);
        if (stopped())
            return;
        for (int b = 0; b < bandCount; ++b)
        {
            double x = 0, y = 0;
            ASSERT_TRUE(harness.bandPoint(b, x, y)) << "band " << b + 1 << " is not drawn";
            points.emplace_back(int(std::lround(x)), int(std::lround(y)));
        }
        openInHost(start, 1000, 700);
    }

    // A click on band b's point, holding a modifier.
    void clickBand(int b, KeySym modifier = NoSymbol)
    {
        XTestFakeMotionEvent(display, -1, ox + points[size_t(b)].first, oy + points[size_t(b)].second, 0);
        settle(5);
        withKey(modifier, true);
        XTestFakeButtonEvent(display, 1, True, 0);
        settle(2);
        XTestFakeButtonEvent(display, 1, False, 0);
        settle(2);
        withKey(modifier, false);
        settle(5);
    }

    std::vector<std::pair<int, int>> points;
};

TEST_F(EditorKeysTest, DeleteRemovesBothSelectedBands)
{
    open(peakingBands({{100.0, 6.0}, {1000.0, 6.0}, {10000.0, 6.0}}), 3);
    if (stopped())
        return;
    // Each band's own 6 dB and a little of its neighbour's skirt.
    ASSERT_NEAR(levelChangeDb(host.processor, 100.0), 6.0, 0.5) << "the bands did not reach the audio";
    ASSERT_NEAR(levelChangeDb(host.processor, 10000.0), 6.0, 0.5);

    // The first and the last band: a click, then a Shift-click.
    clickBand(0);
    clickBand(2, XK_Shift_L);
    (void)passedKeys();
    tap(XK_Delete);
    EXPECT_EQ(passedKeys(), 0) << "the Delete that removed the bands went on to the host";

    EXPECT_NEAR(normalized("Bands"), 1.0 / 24.0, 1e-9) << "not both selected bands went";
    EXPECT_NEAR(freqOf(normalized("B1 Freq")), 1000.0, 0.01) << "the band left is not the middle one";
    EXPECT_NEAR(dbOf(normalized("B1 Gain")), 6.0, 1e-6);
    // The audio: the middle band alone. Its skirt reaches the others' places
    // by much less than their 6 dB.
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 6.0, 0.2);
    EXPECT_LT(std::abs(levelChangeDb(host.processor, 100.0)), 1.0);
    EXPECT_LT(std::abs(levelChangeDb(host.processor, 10000.0)), 1.0);

    // Nothing is selected now: Delete and the arrows belong to the host.
    tap(XK_Delete);
    tap(XK_Right);
    EXPECT_EQ(passedKeys(), 2) << "keys the curve did not use stayed in the editor";
    EXPECT_NEAR(normalized("Bands"), 1.0 / 24.0, 1e-9);
}

TEST_F(EditorKeysTest, ArrowsMoveTheSelectedBandByAHundredthOfThePlot)
{
    open(peakingBands({{1000.0, 0.0}, {4000.0, 0.0}}), 2);
    if (stopped())
        return;
    clickBand(0);
    (void)passedKeys();
    handler.calls.clear();
    // The plot spans 20 Hz to 20 kHz and -24 to +24 dB: a press moves
    // 0.03 decades or 0.48 dB.
    tap(XK_Right);
    tap(XK_Right);
    tap(XK_Up);
    tap(XK_Up);
    tap(XK_Up);
    EXPECT_EQ(passedKeys(), 0) << "arrows that moved the band went on to the host";
    const double f = freqOf(normalized("B1 Freq"));
    const double g = dbOf(normalized("B1 Gain"));
    EXPECT_NEAR(std::log10(f / 1000.0), 0.06, 1e-6) << f << " Hz";
    EXPECT_NEAR(g, 1.44, 1e-6);
    // The host was told within begin and end.
    Edits edits;
    EXPECT_TRUE(editsOf(handler.calls, ids["B1 Freq"], edits)) << "an edit outside begin/end";
    EXPECT_GE(edits.performs, 2);
    // The band that was not selected stays.
    EXPECT_NEAR(freqOf(normalized("B2 Freq")), 4000.0, 0.01);
    // The audio: a peaking band's response at its own frequency is its gain.
    EXPECT_NEAR(levelChangeDb(host.processor, f), g, 0.1) << "at " << f << " Hz";

    // Left and Down come back.
    tap(XK_Left);
    tap(XK_Left);
    tap(XK_Down);
    tap(XK_Down);
    tap(XK_Down);
    EXPECT_NEAR(freqOf(normalized("B1 Freq")), 1000.0, 1e-3);
    EXPECT_NEAR(dbOf(normalized("B1 Gain")), 0.0, 1e-6);
    // Ctrl with an arrow is not the curve's.
    tap(XK_Right, XK_Control_L);
    EXPECT_EQ(passedKeys(), 1);
}

// The wheel over a band's point widens it: the host is told "B1 BW" inside
// begin/end, and the audio an octave off the band's frequency takes more of
// its gain while its own frequency keeps it. A notch is a small step: a 120th
// of the width's range (on its square-root scale, the host's), so it takes a
// few notches to hear.
TEST_F(EditorKeysTest, TheWheelOverABandPointWidensTheBand)
{
    open(peakingBands({{1000.0, 12.0}}), 1);
    if (stopped())
        return;
    const double bw = normalized("B1 BW");
    const double skirt = levelChangeDb(host.processor, 2000.0);
    ASSERT_NEAR(levelChangeDb(host.processor, 1000.0), 12.0, 0.2);
    XTestFakeMotionEvent(display, -1, ox + points[0].first, oy + points[0].second, 0);
    settle(10);
    constexpr int notches = 6;
    for (int i = 0; i < notches; ++i)
    {
        XTestFakeButtonEvent(display, 4, True, 0);
        XTestFakeButtonEvent(display, 4, False, 0);
    }
    Edits edits;
    EXPECT_TRUE(settleUntil(
        [&]
        {
            edits = Edits{};
            return editsOf(handler.calls, ids["B1 BW"], edits) && edits.ends == notches;
        }))
        << "not every notch reached the host";
    EXPECT_NEAR(normalized("B1 BW") - bw, notches / 120.0, 1e-6) << "the wheel did not widen the band";
    EXPECT_TRUE(editsOf(handler.calls, ids["B1 BW"], edits)) << "an edit outside begin/end";
    ASSERT_GE(edits.performs, 1) << "the host was not told";
    EXPECT_NEAR(normalized("B1 BW"), edits.last, 1e-6);
    EXPECT_GT(levelChangeDb(host.processor, 2000.0), skirt + 0.5) << "the audio's band is no wider";
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 12.0, 0.2);
    // Other bands' parameters and the band's own place stay.
    EXPECT_NEAR(freqOf(normalized("B1 Freq")), 1000.0, 0.01);
    EXPECT_NEAR(dbOf(normalized("B1 Gain")), 12.0, 1e-6);
}

// The pixels of the editor window in a box, as the server shows them.
std::vector<unsigned long> pixels(Display* display, Window window, int x, int y, int width, int height)
{
    std::vector<unsigned long> out;
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.push_back(XGetPixel(image, i, j) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
}

size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

class ReadOutTypingTest : public EditorKeysTest
{
protected:
    static constexpr const char* kIn = "ui.main-window.meters.knobs.in-gain.readout";
    static constexpr const char* kOut = "ui.main-window.meters.knobs.out-gain.readout";

    void openMeters()
    {
        open(peakingBands({{1000.0, 0.0}}), 1);
        if (stopped())
            return;
        for (const char* path : {kIn, kOut})
        {
            auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
            ASSERT_NE(view, nullptr) << path;
            const zun::CAreaRect& a = view->lastTotalArea();
            ASSERT_FALSE(a.isEmpty()) << path;
            fields[path] = {int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(a.width)),
                            int(std::floor(a.height))};
        }
    }
    std::vector<unsigned long> shown(const char* path)
    {
        const auto& f = fields[path];
        return pixels(display, editor, f[0], f[1], f[2], f[3]);
    }
    void doubleClick(const char* path)
    {
        const auto& f = fields[path];
        XTestFakeMotionEvent(display, -1, ox + f[0] + f[2] / 2, oy + f[1] + f[3] / 2, 0);
        settle(5);
        for (int i = 0; i < 2; ++i)
        {
            XTestFakeButtonEvent(display, 1, True, 0);
            settle(1);
            XTestFakeButtonEvent(display, 1, False, 0);
            settle(1);
        }
        settle(30);
    }
    // The host's text for the value, read as a number ("6.0 dB" -> 6).
    double db(const char* title)
    {
        String128 t{};
        if (host.controller->getParamStringByValue(ids[title], normalized(title), t) != kResultOk)
            return NAN;
        return std::atof(text(t).c_str());
    }

    std::map<std::string, std::array<int, 4>> fields;
};

TEST_F(ReadOutTypingTest, EachTypedCharacterShowsBeforeReturnCommits)
{
    openMeters();
    if (stopped())
        return;
    const double start = normalized("Input");
    const std::vector<unsigned long> idle = shown(kIn);
    doubleClick(kIn);
    const std::vector<unsigned long> editing = shown(kIn);
    EXPECT_GT(differing(idle, editing), 20u) << "no edit box shows on the field";
    (void)passedKeys();

    // Few turns of the loop after each key: no other repaint comes to help.
    std::vector<std::vector<unsigned long>> frames = {editing};
    for (KeySym sym : {XK_7, XK_4, XK_BackSpace})
    {
        tap(sym);
        frames.push_back(shown(kIn));
        EXPECT_GT(differing(frames[frames.size() - 2], frames.back()), 10u)
            << "key " << XKeysymToString(sym) << " changed nothing on the screen";
        EXPECT_NEAR(normalized("Input"), start, 1e-12) << "the value changed before Return";
    }
    // "7" again after the correction draws as "7" did.
    EXPECT_EQ(differing(frames[1], frames[3]), 0u) << "the field does not show the text as typed";
    tap(XK_Return);
    settle(20);
    EXPECT_EQ(passedKeys(), 0) << "typed keys went on to the host";
    EXPECT_NEAR(db("Input"), 7.0, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 7.0, 0.05);
}

TEST_F(ReadOutTypingTest, EscapeCancelsTheEdit)
{
    openMeters();
    if (stopped())
        return;
    const double start = normalized("Input");
    const std::vector<unsigned long> idle = shown(kIn);
    doubleClick(kIn);
    tap(XK_9);
    ASSERT_GT(differing(idle, shown(kIn)), 20u);
    (void)passedKeys();
    tap(XK_Escape);
    settle(30);
    EXPECT_EQ(passedKeys(), 0) << "the Escape that cancelled went on to the host";
    EXPECT_NEAR(normalized("Input"), start, 1e-12) << "Escape committed the text";
    EXPECT_EQ(differing(idle, shown(kIn)), 0u) << "the field does not show its value again";
    // A Return after the edit ended changes nothing either.
    tap(XK_Return);
    EXPECT_NEAR(normalized("Input"), start, 1e-12);
}

TEST_F(ReadOutTypingTest, TabCommitsAndMovesToTheNextFieldOfItsGroup)
{
    openMeters();
    if (stopped())
        return;
    const std::vector<unsigned long> idleOut = shown(kOut);
    doubleClick(kIn);
    tap(XK_5);
    (void)passedKeys();
    tap(XK_Tab);
    settle(30);
    EXPECT_NEAR(db("Input"), 5.0, 1e-6) << "Tab did not commit the field it left";
    EXPECT_GT(differing(idleOut, shown(kOut)), 20u) << "the next field shows no edit box";
    tap(XK_3);
    tap(XK_Return);
    settle(20);
    EXPECT_EQ(passedKeys(), 0);
    EXPECT_NEAR(db("Output"), 3.0, 1e-6) << "the text typed after Tab did not reach the next field";
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 8.0, 0.05);
}

// The preset name in the header, renamed in place: the host reads the new
// program name, and what is typed covers the old name whatever it was.
class PresetNameTest : public ReadOutTypingTest
{
protected:
    static constexpr const char* kName = "ui.main-window.header.preset.field.name";

    std::vector<std::string> programNames()
    {
        std::vector<std::string> names;
        FUnknownPtr<IUnitInfo> units(host.controller);
        if (units)
        {
            (void)vst_test::readProgramNames(units, names);
        }
        return names;
    }
    void typeName(const std::vector<KeySym>& keys)
    {
        doubleClick(kName);
        for (KeySym k : keys)
            tap(k);
    }
};

TEST_F(PresetNameTest, TheNewNameCoversTheOldAndReachesTheHost)
{
    openMeters();
    if (stopped())
        return;
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(kName));
    ASSERT_NE(view, nullptr);
    const zun::CAreaRect& a = view->lastTotalArea();
    fields[kName] = {int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(a.width)),
                     int(std::floor(a.height))};
    const std::vector<std::string> before = programNames();
    ASSERT_FALSE(before.empty()) << "the host sees no programs";
    (void)passedKeys();

    // "qq" typed over the product's name; then, after "ww" was committed,
    // "qq" again: the same pixels, as nothing of the old name shows through.
    const std::vector<unsigned long> idle = shown(kName);
    typeName({XK_q, XK_q});
    const std::vector<unsigned long> overFirst = shown(kName);
    tap(XK_Escape);
    settle(20);
    EXPECT_GT(differing(idle, overFirst), 20u) << "the typed name does not show";
    typeName({XK_w, XK_w, XK_Return});
    settle(20);
    EXPECT_GT(differing(idle, shown(kName)), 20u) << "the committed name does not show";
    typeName({XK_q, XK_q});
    const std::vector<unsigned long> overSecond = shown(kName);
    EXPECT_EQ(differing(overFirst, overSecond), 0u) << "the old name shows through the typed one";
    tap(XK_Return);
    settle(20);
    EXPECT_EQ(passedKeys(), 0) << "typed keys went on to the host";

    // One program took the name; the others kept theirs.
    const std::vector<std::string> after = programNames();
    ASSERT_EQ(after.size(), before.size());
    int renamed = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
        {
            ++renamed;
            EXPECT_EQ(after[i], "qq") << "program " << i;
        }
    EXPECT_EQ(renamed, 1);
}

} // namespace
