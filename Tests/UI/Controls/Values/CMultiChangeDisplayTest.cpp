// The multi-change display with its slider on a real product instance: an
// Alt-press on a per-group parameter shows it and edits every active group by
// the same difference; its rows follow the active groups; its placement keeps
// it inside the root view; a slider disabled mid-drag ends the drag at once.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CDesktop.h"

#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

// Fixture that runs a product instance and an editor over it, so that a simulated pointer acts on
// real controls and the result is read back from the audio parameter. Tests call open() first,
// then set the groups, press with altPress(), drag and release. Between an edit and a read of the
// parameter they call deliver(), because the drag checks read the audio side and not the slider.
class MultiChangeTest : public testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs without
    // registered creators and a started instance.
    void SetUp() override
    {
        ASSERT_EQ(registerValuesCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }
    // "s" on the band gain (per group) and "o" on oversampling (single group),
    // both horizontal, 200 x 20 at x 50, y 20 and 60.
    void open()
    {
        ASSERT_EQ(ed.open(w,
                          sliderXml("s", "gain", 50, 20, 200, 20, false) +
                              sliderXml("o", "os", 50, 60, 200, 20, false),
                          1.0, 300, 120,
                          "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\""),
                  "");
        ed.setImages("top.s", sliderSet(false));
        ed.setImages("top.o", sliderSet(false));
        ed.paint();
        s = ed.find<CSimpleSlider>("top.s");
        display = ed.find<CMultiChangeDisplay>("top.s.display");
        ASSERT_TRUE(s && display);
        gain = ed.find<CUIParam>("top.s.ui-param");
        ASSERT_TRUE(gain && gain->isActive());
    }
    // Normalised gain of one group, read from the audio parameter under its lock. The result is
    // -1, outside the normalised range, when the group holds no element, so a missing group can't
    // pass for a gain of 0.
    double baseGain(int group)
    {
        CAudioParam* p = w.param("eq.gain");
        CAudioParamLock lock(p);
        if (p->values.elementCount(group) < 1)
            return -1.0;
        return ed.find<CParamBridge>("gain")->valueToNorm(0, p->values.groupValues(group)[0]);
    }
    // Name and value text of each visible row, in child order. Hidden rows are skipped because
    // surplus ones stay in the tree for a while; without an items view the list is empty.
    std::vector<std::pair<std::string, std::string>> rows()
    {
        std::vector<std::pair<std::string, std::string>> out;
        auto* items = ed.find<CView>("top.s.display.items");
        for (int i = 0; items && i < items->childCount(); ++i)
        {
            CObject* item = items->child(i);
            if (item->getAttrBool("is-hidden"))
                continue;
            out.emplace_back(text(item->getAttrString("group-name")), text(item->getAttrString("value")));
        }
        return out;
    }
    // Tests compare this count before and after a gesture, so entries made earlier don't matter.
    int historyCount()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        return names.count();
    }
    // Alt-press on the handle of "s" at value v.
    void altPress(double v, double y = 30)
    {
        // The handle centre travels 180 points, from x 60 to x 240: a value of 0.3 puts it at 114.
        // The modifier is cleared right after the press, so the drag that follows runs without Alt
        // and the group edit has to last from the press alone.
        ed.user().move(60.0 + v * 180.0, y);
        ed.user().setModifiers(platform::kModOption);
        ed.user().press(0);
        ed.user().setModifiers(0);
    }

    // Declared before the editor and so destroyed after it, since the editor is opened on this
    // instance.
    zuntest::ProductInstance w;
    ValuesEditor ed;
    // Found in the editor's tree, not owned, and null until the editor is open. The placement test
    // leaves gain null.
    CSimpleSlider* s = nullptr;
    CMultiChangeDisplay* display = nullptr;
    CUIParam* gain = nullptr;
};

TEST_F(MultiChangeTest, AltPressShowsOneRowPerActiveGroupAndMovesEveryGroupByTheSameAmount)
{
    open();
    ed.setGroups({"Main;1", "Side;2"});
    // The groups start at different values, so an equal difference can be told from an equal
    // value.
    gain->setNormValue(0, 0, CUIParamValue{{0.3, 0.0, 0.0, 0.0}});
    gain->setNormValue(0, 1, CUIParamValue{{0.6, 0.0, 0.0, 0.0}});
    ed.deliver();
    ASSERT_NEAR(baseGain(0), 0.3, 1e-9);
    ASSERT_NEAR(baseGain(1), 0.6, 1e-9);
    ed.paint();
    // Taken after the two starting values are delivered, so that only the drag can add to it.
    const int before = historyCount();

    altPress(0.3);
    ASSERT_TRUE(s->controller()->isDragActive());
    EXPECT_TRUE(display->isShown());
    EXPECT_TRUE(display->isStateActive(CString("show")));
    EXPECT_TRUE(s->controller()->isMultiGroupEdit());
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::string>>{
                          {"Main", text(gain->getValueText(0, -1, 0, 0))},
                          {"Side", text(gain->getValueText(0, -1, 1, 0))}}));

    // 100 points at 2 x 0.001 per point: 0.3 to 0.5 in Main, Side by the same
    // +0.2 from its own value; 125 more points take Side past the top.
    ed.user().drag(60.0 + 0.3 * 180.0 + 100, 30);
    ed.deliver();
    EXPECT_NEAR(baseGain(0), 0.5, 1e-9);
    EXPECT_NEAR(baseGain(1), 0.8, 1e-9);
    // The offset counts from the press point, not from the last drag: 225 x 0.002 = 0.45 gives
    // Main 0.75, while Side would reach 1.05 and stops at 1.0.
    ed.user().drag(60.0 + 0.3 * 180.0 + 225, 30);
    ed.deliver();
    EXPECT_NEAR(baseGain(0), 0.75, 1e-9);
    EXPECT_NEAR(baseGain(1), 1.0, 1e-9);
    // The rows follow the drag.
    EXPECT_EQ(rows()[0].second, text(gain->getValueText(0, -1, 0, 0)));

    ed.user().release(0);
    ed.deliver();
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(display->isStateActive(CString("show")));
    EXPECT_FALSE(s->controller()->isMultiGroupEdit());
    // One drag over two groups makes a single history entry.
    EXPECT_EQ(historyCount(), before + 1);
}

TEST_F(MultiChangeTest, AltOnASingleGroupParameterStartsAPlainDrag)
{
    open();
    ed.setGroups({"Main;1", "Side;2"});
    auto* o = ed.find<CSimpleSlider>("top.o");
    auto* oDisplay = ed.find<CMultiChangeDisplay>("top.o.display");
    // The handle is aimed at through the slider's current value, as this test sets none.
    ed.user().move(60.0 + o->value() * 180.0, 70);
    ed.user().setModifiers(platform::kModOption);
    ed.user().press(0);
    ed.user().setModifiers(0);
    EXPECT_TRUE(o->controller()->isDragActive());
    EXPECT_FALSE(oDisplay->isShown());
    EXPECT_FALSE(o->controller()->isMultiGroupEdit());
    ed.user().release(0);
    EXPECT_FALSE(o->controller()->isDragActive());
    EXPECT_FALSE(o->controller()->isMultiGroupEdit());
}

TEST_F(MultiChangeTest, RowsFollowTheActiveGroups)
{
    open();
    // Just one of these strings has the name;number form, and one row is expected.
    ed.setGroups({"a", "a;b;c", "Main;1"});
    altPress(0.5);
    ASSERT_TRUE(display->isShown());
    EXPECT_EQ(rows().size(), 1u);
    auto* items = ed.find<CView>("top.s.display.items");

    ed.setGroups({"G1;1", "G2;2", "G3;3", "G4;4", "G5;5"});
    ASSERT_EQ(chainText(display->rebuildItems()), "");
    ASSERT_EQ(items->childCount(), 5);
    ed.setGroups({"G1;1", "G2;2", "G3;3"});
    ASSERT_EQ(chainText(display->rebuildItems()), "");
    // The surplus rows are hidden at once and go when the event bridge runs.
    EXPECT_EQ(items->childCount(), 5);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(items->child(3)->getAttrBool("is-hidden"));
    EXPECT_TRUE(items->child(4)->getAttrBool("is-hidden"));
    ed.advance(0.001);
    EXPECT_EQ(items->childCount(), 3);
    // Growing again after the removal shows that new rows are added at once, with no wait for the
    // event bridge.
    ed.setGroups({"G1;1", "G2;2", "G3;3", "G4;4", "G5;5"});
    ASSERT_EQ(chainText(display->rebuildItems()), "");
    EXPECT_EQ(items->childCount(), 5);
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(rows()[4].first, "G5");
    ed.user().release(0);
}

// The left value is the display's x minus the slider's x.
struct PlaceCase
{
    int ownerX;
    double left;
};

// Owner 40 wide, display 100 wide, root 500 wide.
const PlaceCase kPlaceCases[] = {{10, -10.0}, {450, -50.0}, {200, -30.0}};

class PlacementTest : public MultiChangeTest, public testing::WithParamInterface<PlaceCase>
{
};

TEST_P(PlacementTest, KeepsTheDisplayInsideTheRootView)
{
    const PlaceCase& c = GetParam();
    ASSERT_EQ(ed.open(w, sliderXml("s", "gain", c.ownerX, 20, 40, 20, false, true, "", 100), 1.0, 500, 100),
              "");
    ed.setImages("top.s", sliderSet(false));
    ed.paint();
    ed.setGroups({"Main;1"});
    s = ed.find<CSimpleSlider>("top.s");
    display = ed.find<CMultiChangeDisplay>("top.s.display");
    // Handle centre: 10 + 0.5 x 20 from the slider's left.
    ed.user().move(c.ownerX + 20.0, 30);
    ed.user().setModifiers(platform::kModOption);
    ed.user().press(0);
    ed.user().setModifiers(0);
    ASSERT_TRUE(display->isShown());
    // The areas are compared only after a layout pass has placed the shown display.
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    EXPECT_DOUBLE_EQ(display->viewArea()->totalArea().x - s->viewArea()->totalArea().x, c.left);
    EXPECT_DOUBLE_EQ(display->viewArea()->totalArea().y, s->viewArea()->totalArea().y);
    ed.user().release(0);
}

INSTANTIATE_TEST_SUITE_P(Table, PlacementTest, testing::ValuesIn(kPlaceCases));

TEST_F(MultiChangeTest, SliderDisabledMidDragEndsTheDragAtOnce)
{
    open();
    ed.setGroups({"Main;1", "Side;2"});
    const int before = historyCount();
    altPress(0.5);
    ed.user().drag(60.0 + 0.5 * 180.0 + 30, 30);
    ASSERT_TRUE(ed.desktop().isPointerHidden());
    ASSERT_TRUE(display->isShown());
    // Element -1 makes the parameter inactive while the button is still down. No deliver or
    // advance follows before the checks, so the drag has to end within this call.
    ASSERT_EQ(chainText(gain->setAttrInt(CString("element"), -1, true)), "");
    ASSERT_FALSE(gain->isActive());
    EXPECT_TRUE(s->isDisabledSelf());
    EXPECT_FALSE(s->controller()->isDragActive());
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(s->controller()->isMultiGroupEdit());
    ed.deliver();
    // The interrupted drag still leaves its one history entry.
    EXPECT_EQ(historyCount(), before + 1);
    ed.user().release(0);
}

} // namespace
