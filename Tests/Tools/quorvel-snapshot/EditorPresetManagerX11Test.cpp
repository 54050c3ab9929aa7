// The preset manager of the product bundle's editor under a user's hands, with
// real X11 input (XTest under Xvfb) in the test host, on a desktop with no file
// chooser: a click on a button the pointer rested on acts at once; Escape while
// a bank's name is typed ends the typing only; the session bank highlights the
// program in use. What a list shows is read from the pixels the server holds;
// where a control lies is asked of the headless editor.
#include "EditorX11Fixture.h"

#include "Platform/CHeadless.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace editor_x11;

namespace
{

constexpr const char* kNext = "ui.main-window.header.preset.next";

// A control of the manager: its group and its name there.
struct InManager
{
    const char* group;
    const char* name;
};
constexpr InManager kClose{"top", "close"};
constexpr InManager kBankAdd{"bank-buttons", "add"};
constexpr InManager kBankDelete{"bank-buttons", "delete"};
constexpr InManager kBankLoad{"bank-buttons", "load"};
constexpr InManager kBankSave{"bank-buttons", "save"};
constexpr InManager kBanks{"lists", "banks"};
constexpr InManager kPresets{"lists", "presets"};

class PresetManagerTest : public EditorX11Test
{
protected:
    void SetUp() override
    {
        desktop.emplace();
        ASSERT_TRUE(desktop->ready()) << "no folder for the desktop without a chooser";
        folder = desktop->folder();

        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        openHarness(options);
        if (stopped())
            return;
        ASSERT_TRUE(boxOf(harness, kNext, next)) << kNext;
        zun::CObject* main = harness.uiRoot()->findObject("ui.main-window");
        zun::CView* toggle = shownViewNamed(main, "presets-open");
        ASSERT_NE(toggle, nullptr);
        open = boxOfView(*toggle);
        double cx = 0, cy = 0;
        ASSERT_TRUE(harness.viewCentre(toggle->getFullName().c_str(), cx, cy));
        harness.injector().move(cx, cy);
        harness.injector().click(0);
        harness.tick(10);
        zun::CObject* popup = lastPopupRoot();
        ASSERT_NE(popup, nullptr) << "the headless editor opened no preset manager";
        for (const InManager& c : {kClose, kBankAdd, kBankDelete, kBankLoad, kBankSave, kBanks, kPresets})
        {
            zun::CView* view = shownViewNamed(shownViewNamed(popup, c.group), c.name);
            ASSERT_NE(view, nullptr) << c.group << "." << c.name;
            in[key(c)] = boxOfView(*view);
        }
        // The preset list's area runs on below its shown lines, to the rows of
        // buttons: its lines end where the bank list's do.
        in[key(kPresets)].height = in[key(kBanks)].height;
        openInHost({}, 1000, 700);
        if (stopped())
            return;
        baseWindows = shownTopWindows();
    }

    static std::string key(const InManager& c) { return std::string(c.group) + "." + c.name; }

    // The manager opened by its toggle, its lists filled.
    void openManager()
    {
        click(open);
        ASSERT_TRUE(waitForPopups(1)) << "the preset manager did not open";
        managerWindow = popups()[0];
        manager = placeOf(managerWindow);
        // The user banks' first read ends: its dimmed line goes.
        ASSERT_TRUE(
            settleUntil([&] { return rows(kBanks).size() >= 2 && rows(kPresets).size() >= 2 && !dimLine(); }))
            << "the manager's lists stayed empty or busy";
    }
    void closeManager()
    {
        clickIn(kClose);
        ASSERT_TRUE(waitForPopups(0)) << "Close left the preset manager open";
    }
    Box at(const InManager& c) const
    {
        const Box b = in.at(key(c));
        return Box{manager.x + b.x, manager.y + b.y, b.width, b.height};
    }
    void clickIn(const InManager& c) { clickRoot(at(c).cx(), at(c).cy()); }
    // The centres of a list's lines that hold text, top first, in the list.
    std::vector<int> rows(const InManager& list)
    {
        XSync(display, False);
        return textRows(display, managerWindow, in.at(key(list)));
    }
    // Whether the bank list shows a dimmed line (what is being read or
    // written): its ink at most half as far from its ground as the others'.
    bool dimLine()
    {
        const Box b = in.at(key(kBanks));
        const std::vector<int> centres = rows(kBanks);
        XImage* image = XGetImage(display, managerWindow, b.x, b.y, unsigned(b.width), unsigned(b.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return false;
        std::vector<int> contrast;
        for (const int y : centres)
        {
            int most = 0;
            for (int dy = -4; dy <= 4; ++dy)
            {
                const int row = std::clamp(y + dy, 0, b.height - 1);
                const unsigned long ground = XGetPixel(image, b.width - 3, row) & 0xFFFFFFu;
                for (int x = 3; x < b.width - 3; ++x)
                {
                    const unsigned long c = XGetPixel(image, x, row) & 0xFFFFFFu;
                    int d = 0;
                    for (int shift : {0, 8, 16})
                        d += std::abs(int((c >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
                    most = std::max(most, d);
                }
            }
            contrast.push_back(most);
        }
        XDestroyImage(image);
        const int top = contrast.empty() ? 0 : *std::max_element(contrast.begin(), contrast.end());
        return std::any_of(contrast.begin(), contrast.end(), [&](int c) { return 2 * c < top; });
    }
    // The line of a list drawn in the light selection colour (its ground right
    // of the names), or -1; -2 when several are.
    int selectedRow(const InManager& list)
    {
        const Box b = in.at(key(list));
        const std::vector<int> centres = rows(list);
        XImage* image = XGetImage(display, managerWindow, b.x, b.y, unsigned(b.width), unsigned(b.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int found = -1;
        for (size_t i = 0; i < centres.size(); ++i)
        {
            const unsigned long c = XGetPixel(image, b.width * 3 / 4, centres[i]) & 0xFFFFFFu;
            const int light = int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
            if (light > 3 * 128)
                found = found == -1 ? int(i) : -2;
        }
        XDestroyImage(image);
        return found;
    }
    // A line of a list as the server holds it, 0xRRGGBB.
    std::vector<unsigned long> line(const InManager& list, int centre)
    {
        const Box b = in.at(key(list));
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display, managerWindow, b.x + 2, b.y + centre - 5, unsigned(b.width - 4),
                                  11u, AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < b.width - 4; ++x)
                out.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        XDestroyImage(image);
        return out;
    }
    // Deletes the selected user bank until the bank list has count lines.
    void deleteBanksDownTo(size_t count)
    {
        while (rows(kBanks).size() > count)
        {
            const size_t was = rows(kBanks).size();
            clickIn(kBankDelete);
            if (!settleUntil([&] { return rows(kBanks).size() < was; }))
                return;
        }
    }

    std::string folder;
    std::optional<zuntest::CNoChooserDesktop> desktop;
    Box next, open;
    std::map<std::string, Box> in;
    Window managerWindow = 0;
    Box manager;
};

TEST_F(PresetManagerTest, AClickOnAButtonThePointerRestedOnActs)
{
    if (stopped())
        return;
    ASSERT_NO_FATAL_FAILURE(openManager());
    const size_t before = rows(kBanks).size();
    // The pointer passes over the banks' lines (each lit as it passes), then
    // rests on Add a while, as a user's does before the click.
    const Box list = at(kBanks);
    for (const int row : rows(kBanks))
    {
        moveToRoot(list.x + list.width / 3, list.y + row);
        settle(20);
    }
    moveToRoot(at(kBankAdd).cx(), at(kBankAdd).cy());
    settle(150);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle(2);
    XTestFakeButtonEvent(display, 1, False, 0);
    ASSERT_TRUE(settleUntil([&] { return rows(kBanks).size() == before + 1; }))
        << "the first click on Add made no bank: " << rows(kBanks).size() << " lines";
    // Its name is asked for at once, in its line.
    typeText("mine");
    tap(XK_Return);
    settle(20);
    moveToRoot(manager.x + 2, manager.y + 2);
    settle(20);
    EXPECT_EQ(popups().size(), 1u) << "naming the new bank closed the manager";
    if (popups().size() == 1u)
    {
        deleteBanksDownTo(before);
        EXPECT_EQ(rows(kBanks).size(), before);
        ASSERT_NO_FATAL_FAILURE(closeManager());
    }
}

TEST_F(PresetManagerTest, TheSessionBankHighlightsTheProgramInUse)
{
    if (stopped())
        return;
    // The manager last closed on the session bank's first preset.
    ASSERT_NO_FATAL_FAILURE(openManager());
    const Box banks = at(kBanks), presets = at(kPresets);
    clickRoot(banks.x + banks.width / 3, banks.y + rows(kBanks)[0]);
    ASSERT_TRUE(settleUntil([&] { return selectedRow(kBanks) == 0; })) << "the session bank is not selected";
    clickRoot(presets.x + presets.width / 3, presets.y + rows(kPresets)[0]);
    ASSERT_TRUE(settleUntil([&] { return selectedRow(kPresets) == 0; }))
        << "the first preset is not selected";
    ASSERT_NO_FATAL_FAILURE(closeManager());

    // Two presets on from the header: the third plays.
    click(next);
    click(next);
    settle(20);
    ASSERT_NO_FATAL_FAILURE(openManager());
    EXPECT_TRUE(settleUntil([&] { return selectedRow(kPresets) == 2; }))
        << "the highlighted preset is line " << selectedRow(kPresets) << ", not the one playing";
    ASSERT_NO_FATAL_FAILURE(closeManager());
}

} // namespace
