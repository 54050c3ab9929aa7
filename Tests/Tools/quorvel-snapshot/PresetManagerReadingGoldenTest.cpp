// The preset manager while the first read of the user banks runs on its worker,
// against its reviewed golden: the bank list's line that says so. A script
// cannot hold the read back, so this test does: the item's bytes are made on
// the store's writer, held there until the picture is taken. The picture goes
// to the goldens' output folder as the scripts' do; with ZUN_UPDATE_GOLDENS in
// the environment it is written over the golden instead (the update-goldens
// target does so).
#include "CEditorHarness.h"
#include "CImageCompare.h"
#include "CPngFile.h"

#include "Support/HeldAppDataSource.h"
#include "Support/WindowTree.h"

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "Platform/CHeadless.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using zun::snapshot::CEditorHarness;
using zun::snapshot::CEditorOptions;

namespace
{

constexpr const char* kGolden = "preset-manager-reading.png";

// The line is a disabled paragraph: a list without "disabled-paragraph-opacity"
// draws it at opacity 0, so this also guards that the list sets one.
TEST(PresetManagerGolden, TheBankListSaysTheUserBanksAreBeingRead)
{
    CEditorHarness harness;
    ASSERT_EQ(harness.open(CEditorOptions{}), "");
    // As the preset manager's script starts.
    harness.processBlocks(8);
    harness.tick(4);
    harness.processBlocks(30);

    CObjArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.add();
    bank.name = "Mine";
    bank.presets.add().name = "QZEQ:Bright";
    CByteBuffer bytes;
    if (CError* e = CUserBankItem::write(banks, bytes))
    {
        deleteError(e);
        FAIL() << "the bank was not written";
    }
    CAppDataLocal* local = appDataLocal();
    ASSERT_NE(local, nullptr);
    auto holding = std::make_unique<zuntest::HeldAppDataSource>(bytes);
    zuntest::HeldAppDataSource* held = holding.get();
    CError* stored =
        local->writeDataFrom(CString("user-presets"), std::move(holding), nullptr, CUserBankItem::kTag);
    ASSERT_EQ(stored, nullptr);
    // Opened before the harness ends.
    zuntest::HeldGate gate{held};
    ASSERT_TRUE(held->waitEntered());
    // The read stays held while the ticks draw what the list shows meanwhile.
    harness.setTicksWaitForWorkers(false);

    double x = 0, y = 0;
    ASSERT_TRUE(harness.viewCentre("ui.main-window.header.tools-room.presets-open", x, y));
    harness.injector().move(x, y);
    harness.injector().click(0);
    harness.tick(10);
    CView* window = zuntest::windowOf(harness.uiRoot(), "preset-manager-window");
    ASSERT_NE(window, nullptr) << "the preset manager did not open";
    CPresetManager* manager = nullptr;
    zuntest::walk(window,
                  [&](CObject* o)
                  {
                      if (!manager)
                          manager = dynamic_cast<CPresetManager*>(o);
                  });
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->userBanksLoading()) << "the read landed before the picture";

    // What the steps changed is drawn first, as a script's snap does.
    harness.tick(1);
    const std::vector<zun::snapshot::CImage> images = harness.capture();
    ASSERT_EQ(images.size(), 2u) << "the main window and the preset manager";
    const zun::snapshot::CImage& picture = images.back();
    if (std::getenv("ZUN_UPDATE_GOLDENS"))
    {
        ASSERT_EQ(zun::snapshot::writePng(std::string(ZUN_GOLDEN_DIR) + "/" + kGolden, picture), "");
    }
    else
    {
        ASSERT_EQ(zun::snapshot::writePng(std::string(ZUN_GOLDEN_OUT) + "/" + kGolden, picture), "");
        EXPECT_EQ(zun::snapshot::checkGolden(ZUN_GOLDEN_DIR, ZUN_GOLDEN_OUT, kGolden, picture), "");
    }

    // The read lands once let go, and the line goes.
    gate.open();
    harness.setTicksWaitForWorkers(true);
    ASSERT_EQ(harness.settleWorkers(), "");
    harness.tick(1);
    EXPECT_FALSE(manager->userBanksLoading());
}

} // namespace
