// A dialog's selector buttons on its panel: each face stands out from the panel
// and the chosen one from the others, on the dialog's own painted pixels.
#include "ContrastProbe.h"
#include "DialogsFixture.h"

#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace dialogtest;
using namespace contrastprobe;

TEST(DialogButtonFace, TheSettingsChoicesStandOutAndTheChosenOneShows)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.settings-open", "settings-window");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    auto* choice = dynamic_cast<CSelector*>(dialog->findObject(CString(".frame.tablet-mode.choice")));
    ASSERT_NE(choice, nullptr);
    ASSERT_GE(choice->buttonCount(), 2);
    CView* on = choice->button(0);
    CView* off = choice->button(1);
    ASSERT_EQ(on->getAttrInt("is-active"), 1);
    ASSERT_EQ(off->getAttrInt("is-active"), 0);

    const Picture pic = paintDialog(dialog);
    ASSERT_GT(pic.width, 0);
    // The panel: the dialog's frame between its rows.
    auto* row = dynamic_cast<CView*>(choice->parent());
    ASSERT_NE(row, nullptr);
    const double panel = panelLuma(pic, row);
    const double idle = faceLuma(pic, off);
    const double chosen = faceLuma(pic, on);
    ASSERT_GE(panel, 0.0);
    EXPECT_GE(std::fabs(idle - panel), kFaceStep) << "idle " << idle << ", panel " << panel;
    EXPECT_GE(std::fabs(chosen - idle), kActiveStep) << "chosen " << chosen << ", idle " << idle;
}

// The preset manager's selected rows: their names read as well on the selection
// as the other rows' on the list.
TEST(DialogListSelection, ThePresetManagersSelectedRowsStayReadable)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    const Picture pic = paintDialog(dialog);
    ASSERT_GT(pic.width, 0);
    int checked = 0;
    for (CTextView* list : {manager->bankList(), manager->presetList()})
    {
        ASSERT_NE(list, nullptr);
        const int32_t selected = list->wrapper()->selectedParagraph;
        ASSERT_GE(selected, 0) << str(list->getFullName());
        const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(selected);
        const CAreaRect& a = list->viewArea()->totalArea();
        // Inside the list's inner borders (LR4 T2) and the selection's rim,
        // whose dark edge would pass for text.
        const CAreaRect row{a.x + 4, a.y + 2 + p.startY, a.width - 8, p.height};
        EXPECT_GE(textRatioIn(pic, row, 2), kTextRatio) << str(list->getFullName()) << " " << str(p.text);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

// The framework's popup lists: the selected row reads as well on the selection
// as the other rows on the list.
struct PopupSelectionCase
{
    const char* name;
    const char* dialogOpener; // a main window button that opens the dialog holding the opener, or null
    const char* dialogTag;
    const char* opener; // in the main window, or below the dialog
    const char* popupTag;
};

const PopupSelectionCase kPopupSelections[] = {
    {"AppPopupList", nullptr, nullptr, "ui.main-window.header.tools-room.scale.button",
     "ui:window-app-popup-list"},
    {"OpenerListPopup", "ui.main-window.header.tools-room.settings-open", "settings-window",
     ".frame.scale.choice", "opener-list-popup"},
};

class PopupListSelection : public testing::TestWithParam<PopupSelectionCase>
{
};

TEST_P(PopupListSelection, TheSelectedRowStaysReadable)
{
    const PopupSelectionCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* opener = e.openerIn(c.dialogOpener, c.dialogTag, c.opener);
    ASSERT_NE(opener, nullptr);
    CView* popup = e.openFrom(opener, c.popupTag);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(chainText(popup->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    list->wrapper()->update();
    ASSERT_GE(list->wrapper()->paragraphCountNoUpdate(), 3);
    constexpr int kSelected = 1;
    // As a list shows its current value.
    ASSERT_TRUE(list->wrapper()->selectParagraph(kSelected));
    list->invalidateSubtree();
    const Picture pic = paintDialog(popup);
    ASSERT_GT(pic.width, 0);
    const CAreaRect& a = list->viewArea()->totalArea();
    for (int i : {kSelected - 1, kSelected})
    {
        const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(i);
        // Inside the list's inner border (LR6) and the selection's rim.
        const CAreaRect row{a.x + 6, a.y + p.startY, a.width - 12, p.height};
        EXPECT_GE(textRatioIn(pic, row, 2), kTextRatio)
            << str(p.text) << (i == kSelected ? " (selected)" : "");
    }
    savePng(popup, std::string("popup-selection-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Templates, PopupListSelection, testing::ValuesIn(kPopupSelections),
                         [](const testing::TestParamInfo<PopupSelectionCase>& info)
                         { return std::string(info.param.name); });

} // namespace
