// The editor scale chosen with real X11 input (XTest under Xvfb) in the test
// host on a screen smaller than the editor at that scale: the drop-down marks
// the current scale, and the host is never asked for more than the screen.
#include "EditorX11Fixture.h"

#include "Core/App/CUIScale.h"
#include "Platform/CHeadless.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <string>

using namespace editor_x11;

namespace
{

constexpr const char* kScaleButton = "ui.main-window.header.tools-room.scale.button";
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

class EditorScaleTest : public EditorX11Test
{
protected:
    EditorScaleTest()
        : EditorX11Test("1024x768x24")
    {
    }

    void SetUp() override
    {
        if (!host.skipReason().empty())
            GTEST_SKIP() << host.skipReason();
        // Where the scale button lies once 175 % gave way to 125 % (the smallest
        // window, 720 x 405, fits the screen at 125 % and not at 150 %) and the
        // window is as wide as the screen: asked of a headless editor of that
        // size and scale, before the one whose settings the bundle finds.
        {
            zun::snapshot::CEditorHarness bounded;
            zun::snapshot::CEditorOptions at125;
            at125.inputLevel = 0.0;
            at125.scale = 1.25;
            at125.width = std::min(kScreenWidth, 1200);
            at125.height = std::min(kScreenHeight, 675);
            ASSERT_EQ(bounded.open(at125), "");
            ASSERT_TRUE(boxOf(bounded, kScaleButton, boundedButton)) << kScaleButton;
            bounded.close();
        }
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        openHarness(options);
        if (stopped())
            return;
        ASSERT_TRUE(boxOf(harness, kScaleButton, button)) << kScaleButton;
        // Where the lines of the drop-down's list lie in its window, and which
        // it marks, from the headless editor.
        double cx = 0, cy = 0;
        ASSERT_TRUE(harness.viewCentre(kScaleButton, cx, cy));
        harness.injector().move(cx, cy);
        harness.injector().click(0);
        harness.tick(10);
        zun::CObject* popup = lastPopupRoot();
        ASSERT_NE(popup, nullptr) << "the headless editor opened no scale list";
        auto* list = dynamic_cast<zun::CTextView*>(popup->findObject(zun::CString(".list")));
        ASSERT_NE(list, nullptr);
        list->wrapper()->update();
        headlessMarked = list->wrapper()->selectedParagraph;
        auto* popupView = dynamic_cast<zun::CView*>(popup);
        ASSERT_NE(popupView, nullptr);
        headlessPopupWidth = popupView->lastTotalArea().width;
        headlessPopupHeight = popupView->lastTotalArea().height;
        const zun::CAreaRect& a = list->lastTotalArea();
        for (int i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
        {
            const auto& p = list->wrapper()->paragraph(i);
            lines.push_back({int(a.x + a.width / 2), int(a.y + p.startY + p.height / 2)});
            titles.push_back(p.text.toNarrow().c_str());
        }
        openInHost({}, 960, 540);
        if (stopped())
            return;
        baseWindows = shownTopWindows();
    }

    // Opens the drop-down by the button at that place and clicks the line of
    // that title.
    void choose(const std::string& title, const Box& at)
    {
        click(at);
        ASSERT_TRUE(waitForPopups(1)) << "the scale list did not open";
        const Box list = placeOf(popups()[0]);
        size_t i = 0;
        while (i < titles.size() && titles[i] != title)
            ++i;
        ASSERT_LT(i, titles.size()) << title;
        // The list is drawn at the editor's scale of the moment.
        const double fx = headlessPopupWidth > 0.0 ? list.width / headlessPopupWidth : 1.0;
        const double fy = headlessPopupHeight > 0.0 ? list.height / headlessPopupHeight : 1.0;
        clickRoot(list.x + int(lines[i].first * fx), list.y + int(lines[i].second * fy));
        ASSERT_TRUE(waitForPopups(0)) << "the scale list stayed open";
    }

    Box button, boundedButton;
    int headlessMarked = -2;
    double headlessPopupWidth = 0.0, headlessPopupHeight = 0.0;
    std::vector<std::pair<int, int>> lines;
    std::vector<std::string> titles;
};

TEST_F(EditorScaleTest, TheListMarksTheScaleAndTheHostIsNeverAskedForMoreThanTheScreen)
{
    if (stopped())
        return;
    ASSERT_EQ(titles.size(), 7u);
    EXPECT_EQ(titles[size_t(std::max(headlessMarked, 0))], "100%") << "the list marks no current scale";

    const Box first = placeOf(editor);
    const int before = host.frame.resizeRequests;
    choose("175%", button);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(settleUntil([&] { return host.frame.resizeRequests > before; }))
        << "the host was asked nothing";
    // 960 x 540 at 175 % is 1680 x 945, and the smallest window (720 x 405)
    // 1260 x 709: more than the screen holds.
    EXPECT_LE(host.frame.lastRequest.getWidth(), kScreenWidth);
    EXPECT_LE(host.frame.lastRequest.getHeight(), kScreenHeight);
    EXPECT_GT(host.frame.lastRequest.getWidth(), 960) << "the scale changed nothing";
    settle(20);
    const Box shown = placeOf(editor);
    EXPECT_LE(shown.width, kScreenWidth);
    EXPECT_LE(shown.height, kScreenHeight);

    // Back to 100 %, stored for the tests after this one: the window shrinks
    // again, to the size it had at 100 % before (the screen's bound at the
    // larger scale is no size the user chose).
    const int large = host.frame.resizeRequests;
    choose("100%", boundedButton);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(zun::readStoredUIScale(), 1.0);
    ASSERT_TRUE(settleUntil([&] { return host.frame.resizeRequests > large; }))
        << "the host was asked nothing going back down";
    EXPECT_EQ(host.frame.lastRequest.getWidth(), first.width);
    EXPECT_EQ(host.frame.lastRequest.getHeight(), first.height);
    EXPECT_TRUE(settleUntil([&] { return placeOf(editor).width == first.width; }))
        << "the window is " << placeOf(editor).width << " wide, " << first.width << " before";
    EXPECT_EQ(placeOf(editor).height, first.height);
}

} // namespace
