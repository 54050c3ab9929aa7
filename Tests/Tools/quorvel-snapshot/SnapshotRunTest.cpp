// Scripts on the real editor, headless: two runs give the same pixels, the
// scale and backing size the window, PNGs read back through libpng hold the
// snapped pixels, steps that cannot run fail with their line, and nothing of
// the run stays behind.
#include "CSnapshotRunner.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace zun::snapshot;
using snapshottest::TempFolder;

namespace
{

std::vector<CStep> steps(const char* text)
{
    CScriptResult r = parseSnapshotScript(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.steps;
}

// The RGB rows of a PNG as 0xFFRRGGBB words, read by libpng.
bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    width = int(image.width);
    height = int(image.height);
    pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            0xFF000000u | uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
    return true;
}

constexpr const char* kBusyScript = "blocks 8\n"
                                    "ticks 2\n"
                                    "snap first.png\n"
                                    "move 100 80\n"
                                    "press\n"
                                    "drag 140 90\n"
                                    "drag 180 120\n"
                                    "release\n"
                                    "wheel -1\n"
                                    "key tab\n"
                                    "type 12.5\n"
                                    "key return\n"
                                    "move ui.main-window\n"
                                    "blocks 20\n"
                                    "ticks 5\n"
                                    "snap second.png\n";

TEST(SnapshotRunTest, TwoRunsGiveTheSamePixels)
{
    const std::vector<CStep> script = steps(kBusyScript);
    CEditorOptions options;
    const CRunResult first = runSnapshotScript(script, options, "");
    const CRunResult second = runSnapshotScript(script, options, "");
    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_TRUE(second.ok()) << second.error;
    ASSERT_GE(first.snaps.size(), 2u);
    EXPECT_EQ(first.snaps[0].file, "first.png");
    EXPECT_EQ(first.snaps[0].image.name, "window");
    EXPECT_GT(first.snaps[0].image.width, 0);
    EXPECT_EQ(compareRuns(first, second), "");
}

TEST(SnapshotRunTest, ComparisonFindsADifference)
{
    const CRunResult run = runSnapshotScript(steps("snap a.png"), CEditorOptions{}, "");
    ASSERT_TRUE(run.ok()) << run.error;
    ASSERT_EQ(run.snaps.size(), 1u);

    CRunResult changed = run;
    changed.snaps[0].image.pixels[7] ^= 1u;
    EXPECT_EQ(compareRuns(run, changed), "'a.png' differs between the runs in 1 pixels");

    CRunResult smaller = run;
    smaller.snaps[0].image.height -= 1;
    EXPECT_NE(compareRuns(run, smaller).find("in one run and"), std::string::npos);

    CRunResult more = run;
    more.snaps.push_back(run.snaps[0]);
    EXPECT_EQ(compareRuns(run, more), "the runs made 1 and 2 images");
}

struct SizeCase
{
    double scale;
    double backing;
};

class SnapshotSizeTest : public testing::TestWithParam<SizeCase>
{
};

// The window's pixels are its layout size times the interface scale times the
// backing, against the same document at 1 x 1.
TEST_P(SnapshotSizeTest, ScaleAndBackingSizeTheWindow)
{
    const std::vector<CStep> script = steps("snap s.png");
    const CRunResult base = runSnapshotScript(script, CEditorOptions{}, "");
    CEditorOptions options;
    options.scale = GetParam().scale;
    options.backing = GetParam().backing;
    const CRunResult run = runSnapshotScript(script, options, "");
    ASSERT_TRUE(base.ok()) << base.error;
    ASSERT_TRUE(run.ok()) << run.error;
    const CImage& a = base.snaps.at(0).image;
    const CImage& b = run.snaps.at(0).image;
    EXPECT_EQ(b.width, int(std::lround(std::lround(a.width * GetParam().scale) * GetParam().backing)));
    EXPECT_EQ(b.height, int(std::lround(std::lround(a.height * GetParam().scale) * GetParam().backing)));
}

const SizeCase kSizes[] = {{1.25, 1.0}, {0.8, 1.0}, {1.75, 1.0}, {1.0, 2.0}, {1.25, 2.0}};
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotSizeTest, testing::ValuesIn(kSizes));

TEST(SnapshotRunTest, PngHoldsTheSnappedPixels)
{
    TempFolder out;
    ASSERT_FALSE(out.path.empty());
    const CRunResult run = runSnapshotScript(steps("blocks 2\nsnap w.png"), CEditorOptions{}, out.path);
    ASSERT_TRUE(run.ok()) << run.error;
    ASSERT_EQ(run.snaps.size(), 1u);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(readPng(out.path + "/w.png", width, height, pixels));
    const CImage& image = run.snaps[0].image;
    EXPECT_EQ(width, image.width);
    EXPECT_EQ(height, image.height);
    std::vector<uint32_t> expected = image.pixels;
    for (uint32_t& p : expected)
        p |= 0xFF000000u;
    EXPECT_TRUE(pixels == expected);
}

// A popup is drawn when it opens, as a window system exposes a newly mapped
// window: its snap shows the dialog, not a blank bitmap.
TEST(SnapshotRunTest, PopupIsDrawnWhenItOpens)
{
    const CRunResult run =
        runSnapshotScript(steps("open ui.main-window.header.tools-room.presets-open\nticks 2\nsnap a.png"),
                          CEditorOptions{}, "");
    ASSERT_TRUE(run.ok()) << run.error;
    ASSERT_EQ(run.snaps.size(), 2u);
    EXPECT_EQ(run.snaps[1].file, "a-popup1.png");
    const CImage& popup = run.snaps[1].image;
    ASSERT_FALSE(popup.pixels.empty());
    size_t black = 0;
    for (const uint32_t p : popup.pixels)
        black += (p & 0xFFFFFFu) == 0;
    EXPECT_LT(black, popup.pixels.size() / 20);
    // The rounded corners blend over a cleared bitmap, not over stale memory.
    const size_t w = size_t(popup.width), h = size_t(popup.height);
    for (const size_t corner : {size_t(0), w - 1, (h - 1) * w, h * w - 1})
    {
        const uint32_t p = popup.pixels[corner];
        EXPECT_LT(std::max({p >> 16 & 0xFFu, p >> 8 & 0xFFu, p & 0xFFu}), 32u) << "corner at " << corner;
    }
}

TEST(SnapshotRunTest, UnwritableFolderFailsWithTheLine)
{
    const CRunResult run = runSnapshotScript(steps("ticks 1\nsnap w.png"), CEditorOptions{},
                                             testing::TempDir() + "no/such/folder");
    EXPECT_EQ(run.error.rfind("line 2: snap: cannot write", 0), 0u) << run.error;
}

struct FailCase
{
    const char* script;
    const char* error;
};

class SnapshotRunFailTest : public testing::TestWithParam<FailCase>
{
};

TEST_P(SnapshotRunFailTest, FailsWithLineAndStep)
{
    const CRunResult run = runSnapshotScript(steps(GetParam().script), CEditorOptions{}, "");
    EXPECT_EQ(run.error, GetParam().error);
}

const FailCase kFailCases[] = {
    {"ticks 1\nopen ui.no-such-view", "line 2: open: no view on screen at 'ui.no-such-view'"},
    {"move ui.main-window.window-renderer",
     "line 1: move: no view on screen at 'ui.main-window.window-renderer'"},
    {"release", "line 1: release: button 0 is not held"},
    {"press 1\nrelease 0", "line 2: release: button 0 is not held"},
    {"move 5 5\ndrag 6 6", "line 2: drag: no button is held (press first)"},
    {"press\nrelease\ndrag 6 6", "line 3: drag: no button is held (press first)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotRunFailTest, testing::ValuesIn(kFailCases));

TEST(SnapshotRunTest, UnknownPresetFails)
{
    CEditorOptions options;
    options.preset = "no such preset";
    const CRunResult run = runSnapshotScript(steps("snap a.png"), options, "");
    EXPECT_EQ(run.error, "the editor did not open: no factory preset named 'no such preset'");
}

// The run's settings folder goes, and the caller's XDG_CONFIG_HOME comes back.
TEST(SnapshotRunTest, LeavesNoSettingsBehind)
{
    TempFolder tmp;
    ASSERT_FALSE(tmp.path.empty());
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent/config", 1);
    const CRunResult run = runSnapshotScript(steps("ticks 1\nsnap a.png"), CEditorOptions{}, "");
    EXPECT_TRUE(run.ok()) << run.error;
    EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/nonexistent/config");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path));
    unsetenv("XDG_CONFIG_HOME");
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// As the curve editor's hint says: a double click on empty space adds a band
// where it was made; a single click does not.
TEST(EditorHarnessTest, DoubleClickOnEmptySpaceAddsABand)
{
    CEditorHarness harness;
    CEditorOptions options;
    options.inputLevel = 0.0;
    ASSERT_EQ(harness.open(options), "");
    double cx = 0, cy = 0, x = 0, y = 0;
    ASSERT_TRUE(harness.viewCentre("ui.main-window.curve.plot.curve-editor", cx, cy));
    zun::platform::CInputInjector& input = harness.injector();
    input.move(cx - 100, cy - 30);
    input.click(0);
    harness.tick(30); // past the double-click time
    ASSERT_FALSE(harness.bandPoint(0, x, y));
    input.click(0);
    input.click(0);
    harness.tick(4);
    ASSERT_TRUE(harness.bandPoint(0, x, y));
    // The embedded window sits at the desktop's top-left.
    EXPECT_NEAR(x, cx - 100, 1.0);
    EXPECT_NEAR(y, cy - 30, 1.0);
}

// While the button is held, the dragged band's point is drawn under the
// pointer, not left where the press was until the release.
TEST(EditorHarnessTest, ADraggedPointFollowsThePointerWhileHeld)
{
    CEditorHarness harness;
    CEditorOptions options;
    options.inputLevel = 0.0;
    options.hostParameters = {
        {"Bands", 1.0 / 24.0}, {"B1 Type", 1.0 / 11.0}, {"B1 Freq", 0.4}, {"B1 Gain", 0.5}};
    ASSERT_EQ(harness.open(options), "");
    double x = 0, y = 0;
    ASSERT_TRUE(harness.bandPoint(0, x, y));
    zun::platform::CInputInjector& input = harness.injector();
    input.move(x, y);
    input.press(0);
    for (int step = 1; step <= 4; ++step)
    {
        input.drag(x + 30 * step, y - 20 * step);
        harness.tick(2);
        double px = 0, py = 0;
        ASSERT_TRUE(harness.bandPoint(0, px, py));
        EXPECT_NEAR(px, x + 30 * step, 1.0) << "step " << step;
        EXPECT_NEAR(py, y - 20 * step, 1.0) << "step " << step;
    }
    input.release(0);
}

// A host parameter set while the editor is open (automation, a host's generic
// editor) shows as if it had been set before the editor opened: the band's
// point moves to where an editor opened at those values draws it, and the
// window holds the same pixels.
TEST(EditorHarnessTest, AHostParameterChangeShowsInTheOpenEditor)
{
    const std::vector<std::pair<std::string, double>> start = {
        {"Bands", 1.0 / 24.0}, {"B1 Type", 1.0 / 11.0}, {"B1 Freq", 0.4}, {"B1 Gain", 0.5}};
    std::vector<std::pair<std::string, double>> moved = start;
    moved[2].second = 0.6;
    moved[3].second = 0.7;
    CEditorOptions options;
    options.inputLevel = 0.0;

    double wantX = 0, wantY = 0;
    std::vector<CImage> want;
    {
        CEditorHarness reference;
        options.hostParameters = moved;
        ASSERT_EQ(reference.open(options), "");
        ASSERT_TRUE(reference.bandPoint(0, wantX, wantY));
        want = reference.capture();
    }

    CEditorHarness harness;
    options.hostParameters = start;
    ASSERT_EQ(harness.open(options), "");
    double x = 0, y = 0;
    ASSERT_TRUE(harness.bandPoint(0, x, y));
    ASSERT_GT(std::hypot(wantX - x, wantY - y), 20.0) << "the change would not show";
    ASSERT_TRUE(harness.setHostParameter("B1 Freq", 0.6));
    ASSERT_TRUE(harness.setHostParameter("B1 Gain", 0.7));
    EXPECT_FALSE(harness.setHostParameter("No Such Parameter", 0.5));
    harness.tick(10);
    ASSERT_TRUE(harness.bandPoint(0, x, y));
    EXPECT_NEAR(x, wantX, 1e-9);
    EXPECT_NEAR(y, wantY, 1e-9);
    const std::vector<CImage> seen = harness.capture();
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(seen[0].width, want[0].width);
    ASSERT_EQ(seen[0].height, want[0].height);
    size_t differ = 0;
    for (size_t i = 0; i < seen[0].pixels.size(); ++i)
        differ += seen[0].pixels[i] != want[0].pixels[i];
    EXPECT_EQ(differ, 0u);
}

} // namespace

namespace
{

// How many pixels of the main windows differ; every pixel when the sizes differ.
size_t differingPixels(const std::vector<CImage>& a, const std::vector<CImage>& b)
{
    if (a.empty() || b.empty())
        return size_t(-1);
    const CImage& x = a[0];
    const CImage& y = b[0];
    if (x.width != y.width || x.height != y.height || x.pixels.size() != y.pixels.size())
        return std::max(x.pixels.size(), y.pixels.size()) + 1;
    size_t differ = 0;
    for (size_t i = 0; i < x.pixels.size(); ++i)
        differ += x.pixels[i] != y.pixels[i];
    return differ;
}

} // namespace

// The editor closed and opened again on the same instance, as a host does,
// draws the same pixels as the first time, and so does an editor whose first
// paint comes in a later turn than its attach; at the scales and backings the
// layout is scaled by before any paint.
TEST(EditorHarnessTest, OpeningAgainGivesTheSamePixels)
{
    struct CCase
    {
        double scale;
        double backing;
    };
    const CCase cases[] = {{1.0, 1.0}, {1.5, 1.0}, {0.8, 1.0}, {1.25, 2.0}};
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", backing " << c.backing);
        CEditorOptions options;
        options.scale = c.scale;
        options.backing = c.backing;
        options.inputLevel = 0.0;
        CEditorHarness harness;
        ASSERT_EQ(harness.open(options), "");
        harness.tick(4);
        const std::vector<CImage> first = harness.capture();
        ASSERT_EQ(first.size(), 1u);
        ASSERT_GT(first[0].width, 0);
        // Not one colour all over: the frame shows the editor.
        ASSERT_NE(std::count(first[0].pixels.begin(), first[0].pixels.end(), first[0].pixels[0]),
                  std::ptrdiff_t(first[0].pixels.size()));

        harness.closeEditor();
        EXPECT_EQ(harness.uiRoot(), nullptr);
        ASSERT_EQ(harness.attach(), "");
        harness.tick(4);
        EXPECT_EQ(differingPixels(first, harness.capture()), 0u) << "reopened";
        harness.close();

        CEditorHarness later;
        options.firstTicks = 0;
        ASSERT_EQ(later.open(options), "");
        // Laid out at the scale as the tree was made: the first paint has no
        // second layout pass to make (a backing found only then still does).
        zun::CView* root = later.mainRenderer() ? later.mainRenderer()->rootView() : nullptr;
        ASSERT_TRUE(root && root->viewArea());
        EXPECT_EQ(root->viewArea()->scaleRecord()[2], c.scale);
        later.tick(8);
        EXPECT_EQ(differingPixels(first, later.capture()), 0u) << "painted after the attach";
    }
}
