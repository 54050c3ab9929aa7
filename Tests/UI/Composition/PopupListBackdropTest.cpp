// The editor's popup lists on their own painted pixels: between and beside the
// items the window shows the palette's panel colour, not what its buffers held.
#include "ContrastProbe.h"
#include "DialogsFixture.h"

#include "Other/Graphics/CColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Text/CTextView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace dialogtest;
using contrastprobe::Picture;

// The panel fill as the editor's windows draw it: the palette's "Panel" at
// the fill intensity of the dark frame set (the main window's backdrop uses
// the same set), as a surface pixel without its fourth byte.
bool panelFill(Editor& e, uint32_t& rgb)
{
    auto* palette = dynamic_cast<CDynamicPalette*>(e.find("ui.palette"));
    auto* backdrop = dynamic_cast<CView*>(e.find("ui.main-window.backdrop"));
    if (!palette || !backdrop)
        return false;
    CColor* panel = palette->getColor(CString("Panel"), 0.0);
    CColor* unused = nullptr;
    uint32_t intensity = 0;
    backdrop->getImageColor(5, true, unused, intensity);
    if (!panel || !panel->ramp() || intensity > 255)
        return false;
    rgb = panel->ramp()[intensity] & 0xFFFFFFu;
    return true;
}

struct PopupCase
{
    const char* name;
    const char* page;         // the bottom page that shows the opener, or null
    const char* dialogOpener; // a main window button that opens the dialog holding the opener, or null
    const char* dialogTag;
    const char* opener; // in the main window, or below the dialog
    const char* popupTag;
};

const PopupCase kPopups[] = {
    {"Scale", nullptr, nullptr, nullptr, "ui.main-window.header.tools-room.scale.button",
     "ui:window-app-popup-list"},
    {"Group", nullptr, nullptr, nullptr, "ui.main-window.header.tools-room.groups.choice.object0",
     "ui:window-app-popup-list"},
    {"Presets", "comp", nullptr, nullptr, "ui.main-window.bottom.pages.comp.mode.preset",
     "opener-list-popup"},
    {"SettingsScale", nullptr, "ui.main-window.header.tools-room.settings-open", "settings-window",
     ".frame.scale.choice", "opener-list-popup"},
};

class PopupListBackdrop : public testing::TestWithParam<PopupCase>
{
};

TEST_P(PopupListBackdrop, ThePanelColourLiesBehindTheItems)
{
    const PopupCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(), "");
    if (c.page)
    {
        CObject* tab = e.find((std::string("ui.main-window.bottom.tabs.tab-") + c.page).c_str());
        ASSERT_NE(tab, nullptr);
        CAttrMap none;
        ASSERT_EQ(chainText(tab->runEvent(CString("mouse-press"), none)), "");
        ASSERT_EQ(chainText(tab->runEvent(CString("mouse-release"), none)), "");
        ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
        e.run();
    }
    CView* opener = e.openerIn(c.dialogOpener, c.dialogTag, c.opener);
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(opener->viewArea()->isVisible());
    CView* popup = e.openFrom(opener, c.popupTag);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(chainText(popup->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    list->wrapper()->update();
    ASSERT_GE(list->wrapper()->paragraphCountNoUpdate(), 1);
    uint32_t panel = 0;
    ASSERT_TRUE(panelFill(e, panel));

    const Picture pic = paintDialog(popup);
    ASSERT_GT(pic.width, 8);
    ASSERT_GT(pic.height, 8);
    savePng(popup, std::string("popup-list-") + c.name);
    // Within the window's rim: the item texts are small on their rows, so most
    // of each row is the background, on every row.
    const CAreaRect& a = list->viewArea()->totalArea();
    for (int i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
    {
        const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(i);
        const int y0 = std::max(int(std::lround(a.y + p.startY)), 4);
        const int y1 = std::min(int(std::lround(a.y + p.startY + p.height)), pic.height - 4);
        int panelPixels = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 4; x < pic.width - 4; ++x, ++all)
                panelPixels += (pic.pixels[size_t(y) * size_t(pic.width) + size_t(x)] & 0xFFFFFFu) == panel;
        ASSERT_GT(all, 0) << str(p.text);
        // The current item (the scale lists mark theirs) lies on the selection.
        if (i == list->wrapper()->selectedParagraph)
        {
            EXPECT_LT(double(panelPixels) / all, 0.5) << "the marked row " << i << " does not stand out";
            continue;
        }
        EXPECT_GE(double(panelPixels) / all, 0.5)
            << "row " << i << " (" << str(p.text) << "): " << panelPixels << " of " << all << " pixels are "
            << std::hex << panel;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, PopupListBackdrop, testing::ValuesIn(kPopups),
                         [](const testing::TestParamInfo<PopupCase>& info)
                         { return std::string(info.param.name); });

} // namespace
