// The product bundle's editor on a desktop with no file chooser at all (no
// session bus, neither zenity nor kdialog on the search path), with real X11
// input (XTest under Xvfb) in the test host: the curve area's Import and Export
// open the editor's own path window, whose field has the keys at once; the path
// typed there and Return do what a chosen file does, and Escape leaves the
// request with nothing written.
#include "EditorX11Fixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace editor_x11;

namespace
{

constexpr const char* kExport = "ui.main-window.curve.corner.row.csv-export";
constexpr const char* kImport = "ui.main-window.curve.corner.row.csv-import";

class NoChooserTest : public EditorX11Test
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
        ASSERT_TRUE(boxOf(harness, kExport, exportBox)) << kExport;
        ASSERT_TRUE(boxOf(harness, kImport, importBox)) << kImport;
        openInHost({{"Bands", 1.0 / 24.0}, {"B1 Type", 1.0 / 11.0}}, 1000, 700);
        if (stopped())
            return;
        baseWindows = shownTopWindows();
    }

    std::string folder;
    std::optional<zuntest::CNoChooserDesktop> desktop;
    Box exportBox, importBox;
};

TEST_F(NoChooserTest, ThePathTypedInTheEditorsOwnWindowExportsAndImports)
{
    if (stopped())
        return;
    // Import: a table of two bands.
    std::ofstream(folder + "/two.csv") << "1000,6,1,-6,Peaking\n4000,-3,0.5,0,Hi-shelf\n";
    click(importBox);
    ASSERT_TRUE(waitForPopups(1)) << "no path window: " << popups().size() << " windows";
    typeText(folder + "/two.csv");
    tap(XK_Return);
    ASSERT_TRUE(waitForPopups(0)) << "the path window stayed open";
    ASSERT_TRUE(settleUntil([&] { return std::abs(normalized("Bands") - 2.0 / 24.0) < 1e-6; }))
        << "the table's bands did not arrive: Bands " << normalized("Bands") * 24.0;
    EXPECT_NEAR(freqOf(normalized("B1 Freq")), 1000.0, 1.0);
    EXPECT_NEAR(freqOf(normalized("B2 Freq")), 4000.0, 4.0);
    EXPECT_NEAR(dbOf(normalized("B1 Gain")), 6.0, 0.01);

    // Export, the name without its extension: the table written with it.
    click(exportBox);
    ASSERT_TRUE(waitForPopups(1)) << "no path window for the export";
    typeText(folder + "/bands");
    tap(XK_Return);
    ASSERT_TRUE(waitForPopups(0)) << "the path window stayed open";
    const std::string written = folder + "/bands.csv";
    ASSERT_TRUE(settleUntil([&] { return std::filesystem::exists(written); })) << "nothing written";
    std::ifstream in(written);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(std::atof(first.c_str()), 1000.0) << first;

    // Escape (the first ends the typing, the second closes): nothing written.
    click(exportBox);
    ASSERT_TRUE(waitForPopups(1)) << "no path window for the second export";
    typeText(folder + "/never");
    tap(XK_Escape);
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0)) << "Escape left the path window open";
    settle(20);
    EXPECT_FALSE(std::filesystem::exists(folder + "/never.csv"));
}

} // namespace
