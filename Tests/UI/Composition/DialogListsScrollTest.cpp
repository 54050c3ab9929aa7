// The two dialog lists that hold more lines than they show, the colour
// editor's colours and the preset manager's presets, scroll as a user scrolls
// them: the wheel over the list and a drag of its bar bring the last line into
// view, and a click there selects it.
#include "DialogsFixture.h"

#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace dialogtest;

struct ListCase
{
    const char* name;
    const char* opener;
    const char* tag;
    const char* list; // below the dialog's root view
};

const ListCase kLists[] = {
    {"Colours", "ui.main-window.header.tools-room.colours-open", "colour-editor-window",
     ".frame.picker.list"},
    {"Presets", "ui.main-window.header.tools-room.presets-open", "preset-manager-window",
     ".manager.lists.presets"},
};

class DialogListScroll : public testing::TestWithParam<ListCase>
{
protected:
    // Opens the dialog, shown as the server's first exposure shows it.
    void open()
    {
        ASSERT_EQ(e.open(), "");
        dialog = e.openFrom(GetParam().opener, GetParam().tag);
        ASSERT_NE(dialog, nullptr);
        renderer = rendererOf(dialog);
        ASSERT_NE(renderer, nullptr);
        Editor::viewOf(renderer)->expose();
        e.run();
        list = dynamic_cast<CTextView*>(dialog->findObject(CString(GetParam().list)));
        ASSERT_NE(list, nullptr);
        bar = dynamic_cast<CScrollerBar*>(list->findObject(CString(".scroller-v.bar")));
        ASSERT_NE(bar, nullptr);
        list->wrapper()->update();
        ASSERT_GT(list->wrapper()->paragraphCountNoUpdate(), 1);
    }
    double offset() const { return list->getAttrDouble("offset-y"); }
    double ratio() const { return list->getAttrDouble("ratio-y"); }
    platform::CPoint origin() const { return Editor::viewOf(renderer)->screenOrigin(); }
    // The window's y of a line's middle, as the list shows it now.
    double lineY(int line) const
    {
        const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(line);
        return list->viewArea()->totalArea().y + list->viewArea()->value(CViewArea::kInnerBorderTop) +
               p.startY + p.height / 2;
    }
    // Whether that middle lies in the part of the list the window shows.
    bool shown(int line) const
    {
        const CAreaRect& c = list->viewArea()->clipArea();
        const double y = lineY(line);
        return y > c.y && y < c.y + c.height;
    }
    int last() const { return list->wrapper()->paragraphCountNoUpdate() - 1; }
    void moveToList()
    {
        const CAreaRect& c = list->viewArea()->clipArea();
        e.context->injector().move(origin().x + c.x + c.width / 2 - 10, origin().y + c.y + c.height / 2);
        e.run(2);
    }

    CDialogLog log;
    Editor e;
    CView* dialog = nullptr;
    CWindowRenderer* renderer = nullptr;
    CTextView* list = nullptr;
    CScrollerBar* bar = nullptr;
};

TEST_P(DialogListScroll, TheWheelBringsTheLastLineIntoViewAndAClickSelectsIt)
{
    open();
    ASSERT_LT(ratio(), 1.0) << "the list holds more lines than it shows";
    EXPECT_EQ(offset(), 0.0);
    EXPECT_FALSE(shown(last()));
    EXPECT_TRUE(bar->viewArea()->isVisible());

    moveToList();
    double before = -1.0;
    for (int i = 0; i < 200 && offset() != before; ++i)
    {
        before = offset();
        e.context->injector().wheel(-1.0);
        e.run(2);
    }
    EXPECT_NEAR(offset(), 1.0 - ratio(), 1e-6) << "the wheel reaches the end";
    ASSERT_TRUE(shown(last()));

    e.context->injector().move(origin().x + list->viewArea()->clipArea().x + 30, origin().y + lineY(last()));
    e.context->injector().click(0);
    e.run(40);
    EXPECT_EQ(list->wrapper()->selectedParagraph, last());

    // And back up to the top.
    moveToList();
    for (int i = 0; i < 200 && offset() > 0.0; ++i)
    {
        e.context->injector().wheel(1.0);
        e.run(2);
    }
    EXPECT_EQ(offset(), 0.0);
    EXPECT_TRUE(shown(0));
}

TEST_P(DialogListScroll, DraggingTheBarsThumbToTheEndShowsTheLastLine)
{
    open();
    const CAreaRect& track = bar->viewArea()->totalArea();
    const double x = origin().x + track.x + track.width / 2;
    // The thumb starts at the top of the track.
    const double y = origin().y + track.y + 5;
    e.context->injector().move(x, y);
    e.context->injector().press(0);
    e.context->injector().drag(x, y + track.height / 2);
    e.context->injector().drag(x, y + track.height + 40);
    e.context->injector().release(0);
    e.run(4);
    EXPECT_NEAR(offset(), 1.0 - ratio(), 1e-6);
    EXPECT_TRUE(shown(last()));
    EXPECT_FALSE(shown(0));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogListScroll, testing::ValuesIn(kLists),
                         [](const testing::TestParamInfo<ListCase>& info)
                         { return std::string(info.param.name); });

} // namespace
