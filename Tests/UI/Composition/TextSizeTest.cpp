// Text legible at 100 %: every font the shared tree declares, and the font of
// every text of the composed editor and of the windows opened from it, draws
// letters at least 11 pixels tall at scale 1.
//
// "Tall" is measured on drawn pixels, not taken from the font's metrics: the
// rows of "dHgpl" drawn at scale 1 in which some pixel has at least half
// coverage, from the top of the ascenders to the bottom of the descenders. For
// the interface's sans-serif that is the text's size as a reader sees it (the
// em); a font whose glyphs the maker had to shrink to fit its ascent and
// descent shows here, where its declared height would hide it.
#include "DialogsFixture.h"
#include "TextFit.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Resources/CFontObject.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace dialogtest;

constexpr int kMinTextPixels = 11;

// Rows of "dHgpl" at scale 1 holding a pixel of at least half coverage.
int inkRows(const CFont& font)
{
    const std::vector<uint32_t> text{'d', 'H', 'g', 'p', 'l'};
    CLinearBitmap bitmap;
    if (bitmap.setSize(200, 80, true) != nullptr)
        return -1;
    CColor white;
    white.setLinear(255, 255, 255);
    font.drawText(bitmap, text.data(), int32_t(text.size()), 4.0, 50, 1.0, white, 1.0, CRectI{0, 0, 200, 80});
    int first = -1, last = -1;
    for (int y = 0; y < 80; ++y)
    {
        const uint32_t* row = bitmap.row(y);
        for (int x = 0; x < 200; ++x)
            if ((row[x] & 255) >= 128)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    }
    return first < 0 ? 0 : last - first + 1;
}

// The smallest ink height over the styles of a font family.
int smallestStyle(const CFontObject& family)
{
    int smallest = -1;
    for (int i = 0; i < family.fontCount(); ++i)
        if (const CFont* f = family.font(i))
        {
            const int rows = inkRows(*f);
            smallest = smallest < 0 ? rows : std::min(smallest, rows);
        }
    return smallest;
}

// Opens every window reachable from root through "popup-toggle" openers and
// hands each shown window root to visit.
void eachWindow(Editor& e, CObject* root, std::set<std::string>& opened,
                const std::function<void(CObject*)>& visit)
{
    visit(root);
    const std::vector<std::pair<CView*, std::string>> openers = popupOpeners(root);
    for (const auto& opener : openers)
    {
        if (!opened.insert(opener.second).second)
            continue;
        CAttrMap args;
        args["popup-tag"].setText(CString(opener.second.c_str()));
        chainText(opener.first->runEvent(CString("popup-toggle"), args));
        e.run();
        if (CView* window = e.windowOf(opener.second.c_str()))
            eachWindow(e, window, opened, visit);
    }
}

TEST(TextSize, EveryDeclaredFontDrawsLettersAtLeastElevenPixelsTall)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    CObject* fonts = e.find("shared::font");
    ASSERT_NE(fonts, nullptr);
    int families = 0;
    for (int i = 0; i < fonts->childCount(); ++i)
    {
        auto* family = dynamic_cast<CFontObject*>(fonts->child(i));
        if (!family)
            continue;
        ++families;
        EXPECT_GT(family->fontCount(), 0) << str(family->getName());
        EXPECT_GE(smallestStyle(*family), kMinTextPixels) << str(family->getName());
    }
    EXPECT_GE(families, 7);
}

TEST(TextSize, EveryTextOfTheComposedEditorNamesALegibleFont)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    std::set<std::string> opened;
    std::map<std::string, int> heights; // by font name: ink rows, or -1 when unresolved
    int texts = 0;
    eachWindow(e, e.mainView(), opened,
               [&](CObject* window)
               {
                   walk(window,
                        [&](CObject* o)
                        {
                            const CString& name = o->getAttrString("font-name");
                            if (name.isEmpty())
                                return;
                            ++texts;
                            auto* family = dynamic_cast<CFontObject*>(o->findObject(name));
                            const std::string key = str(name);
                            const int rows = family ? smallestStyle(*family) : -1;
                            EXPECT_GE(rows, kMinTextPixels) << str(o->getFullName()) << " uses " << key;
                            heights[key] = rows;
                        });
               });
    // The main window and its dialogs: captions, read-outs, rulers and lists.
    EXPECT_GT(texts, 300);
    EXPECT_GE(opened.size(), 6u);
    for (const auto& [font, rows] : heights)
        RecordProperty(font, rows);
}

// The larger letters still fit: every shown caption, read-out and text of the
// main window at its default size and of each window opened from it holds
// its whole text.
TEST(TextSize, EveryTextFitsItsAreaAtTheDefaultSize)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    std::set<std::string> opened;
    size_t texts = 0;
    eachWindow(e, e.mainView(), opened,
               [&](CObject* window)
               {
                   auto* view = dynamic_cast<CView*>(window);
                   ASSERT_NE(view, nullptr);
                   ASSERT_EQ(chainText(view->updateLayout()), "");
                   constexpr double kEps = 0.01;
                   for (const compositiontest::TextFit& t : compositiontest::textsOf(view))
                   {
                       ++texts;
                       // A list of paragraphs scrolls: its lines need only its width.
                       if (!dynamic_cast<CTextView*>(e.find(t.name.c_str())))
                           EXPECT_LE(t.needH, t.haveH + kEps) << t.name;
                       EXPECT_LE(t.needW, t.haveW + kEps) << t.name;
                   }
               });
    EXPECT_GT(texts, 100u);
}

} // namespace
