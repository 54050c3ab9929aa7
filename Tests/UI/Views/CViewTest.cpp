// The view class: set-up from small documents, colour records, pixel clips,
// sector-map registration, scroll ratios, geometry announcements and the window
// services, with and without a renderer.
#include "ViewsTestSupport.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColorSlot.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "XMLCompiler.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace zun;
using viewtest::CLogCapture;
using viewtest::CTestPalette;
using viewtest::CTestSharedData;
using viewtest::CTestWindow;
using zuntest::str;

namespace
{

// The tests reach these objects by the paths "ui.window-shared-data" and "ui.palette", so the
// nesting and the names matter as much as the types.
const char* const kUi = R"(<core:object _name="ui">
      <ui:window-shared-data _name="window-shared-data"/>
      <test:palette _name="palette"/>
    </core:object>)";

// Listeners on the test's thread run at once; nothing is posted.
class CLocalBridge : public CObjectEventBridge
{
public:
    // A null error means success, so an event that did get posted would vanish without a failure.
    // The tests therefore rely on the bridge being bound to their own thread.
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

class CViewTest : public zuntest::ObjectTreeFixture
{
protected:
    // The bridge is attached with the current thread's id, which is what makes listeners run
    // inside the sending call and lets tests read the journal right after it. Both logs are static
    // and outlive a test, so they are emptied here, or entries from an earlier test would break
    // the exact comparisons.
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        root->setOwnEventBridge(&bridge, CThreadId::current());
        viewtest::registerViewCreators();
        CTestWindow::events.clear();
        zuntest::CProbe::journal.clear();
    }

    // Loads "<doc>" + the ui objects + body into the tree's root.
    CError* load(const std::string& body, bool withUi = true)
    {
        // XML allows one root element, so the ui objects and the body are wrapped together. Tests
        // that need a different "ui" object pass withUi as false and put their own in the body.
        const std::string text = "<doc>" + std::string(withUi ? kUi : "") + body + "</doc>";
        const CXMLCompileResult result = compileXML(text, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // The compiled bytes are kept for the whole test, so pointers into them stay valid.
        // Another load may grow the outer vector, but that moves the inner vectors and leaves
        // their buffers where they are.
        documents.push_back(result.bytes);
        return root->loadXMLMemory(documents.back().data(), uint32_t(documents.back().size()), true, true);
    }
    void loadOk(const std::string& body) { expectOk(load(body)); }

    // Gives null both when the path leads nowhere and when the object found there is not a view.
    // Some tests use the first case to see that a view has gone.
    CView* v(const char* path) { return dynamic_cast<CView*>(root->findObject(path)); }
    CTestSharedData* shared()
    {
        return dynamic_cast<CTestSharedData*>(root->findObject("ui.window-shared-data"));
    }

    // An empty result means that no error text was taken. A real message comes back with its line
    // break, which is why the callers compare with "\n" at the end.
    static std::string firstLine(CError* e)
    {
        CString text;
        if (!takeErrorText(e, text, false))
            return "";
        return str(text);
    }

    std::vector<std::vector<uint8_t>> documents;
    CLocalBridge bridge;
};

std::vector<std::string> names(const CObjArray<CString>& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(str(list[i]));
    return out;
}

// Checks what a root and a plain child get without any colour attributes. The sector map and the
// palette sit on the root alone, and the child reaches the root's colours through rootColors.
TEST_F(CViewTest, RootAndChildSetUp)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    CView* top = v("top");
    CView* a = v("top.a");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(top->sectorMap(), nullptr);
    EXPECT_EQ(a->sectorMap(), nullptr);
    EXPECT_EQ(top->getRootView(), top);
    EXPECT_EQ(a->getRootView(), top);
    EXPECT_EQ(top->getParentView(), nullptr);
    EXPECT_EQ(a->getParentView(), top);
    EXPECT_EQ(a->windowSharedData(), root->findObject("ui.window-shared-data"));
    // The root's record is its own root and holds the palette; the child points at it.
    EXPECT_EQ(top->colors()->rootColors, top->colors());
    EXPECT_EQ(a->colors()->rootColors, top->colors());
    EXPECT_EQ(top->colors()->palette, dynamic_cast<CViewPalette*>(root->findObject("ui.palette")));
    EXPECT_EQ(a->colors()->palette, nullptr);
    EXPECT_EQ(str(a->colors()->colorName), "Panel");
    EXPECT_EQ(str(a->colors()->ownerName), "top.a");
    EXPECT_EQ(str(a->colors()->disabledColorName), "Disabled");
    EXPECT_EQ(str(a->colors()->disabledTextColorName), "DisabledText");
    EXPECT_EQ(names(a->colors()->stateNames), (std::vector<std::string>{""}));
    EXPECT_TRUE(a->colors()->isChanged);
    // Stops the test on a wrong count because clip(1) is dereferenced next. Clip 1 is nested in
    // clip 0, so what it shows is cut by the clip rectangle.
    ASSERT_EQ(a->clipCount(), 2);
    EXPECT_EQ(a->clip(0)->parent, nullptr);
    EXPECT_EQ(a->clip(1)->parent, a->clip(0));
    EXPECT_FALSE(a->debugArea());
}

// One "disabled-color" replaces both defaults, "Disabled" and "DisabledText", with the same name.
// The root has no "color" and keeps "Panel", so the attribute doesn't leak upwards.
TEST_F(CViewTest, ColorAttributeAndDisabledColor)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="a" color="Knob" disabled-color="Grey"/>
        <ui:view _name="b" color="Knob" shared-color="top.a"/>
      </ui:view>)");
    EXPECT_EQ(str(v("top")->colors()->colorName), "Panel");
    EXPECT_EQ(str(v("top.a")->colors()->colorName), "Knob");
    EXPECT_EQ(str(v("top.a")->colors()->disabledColorName), "Grey");
    EXPECT_EQ(str(v("top.a")->colors()->disabledTextColorName), "Grey");
    // A sharing view ignores "color" and reads its owner's record.
    expectOk(v("top.b")->setAttr("color", "Other", true));
    // The set call reports success although nothing changes. Both views hand out the same record
    // pointer, so if "Other" were written through b, it would show up in a as well.
    EXPECT_EQ(v("top.b")->colors(), v("top.a")->colors());
    EXPECT_EQ(str(v("top.a")->colors()->colorName), "Knob");
}

struct SlotCase
{
    const char* text;
    std::vector<std::string> slots;
};

class ColorSlotTest : public CViewTest, public testing::WithParamInterface<SlotCase>
{
};

TEST_P(ColorSlotTest, SlotNames)
{
    const SlotCase& c = GetParam();
    loadOk(std::string(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a" color-slots=")") +
           c.text + R"("/></ui:view>)");
    EXPECT_EQ(names(v("top.a")->colors()->slotNames), c.slots);
}

// The text is split at "|", so n bars give n + 1 slots, and a lone "." stands for an empty name.
// "a|.|b" has two bars and gives "a", "" and "b". An empty text still gives one slot with an empty
// name, and a bar at either end adds an empty slot there.
const SlotCase kSlotCases[] = {
    {"a|.|b", {"a", "", "b"}}, {"", {""}}, {".", {""}}, {"x", {"x"}}, {"|y", {"", "y"}}, {"a|", {"a", ""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ColorSlotTest, testing::ValuesIn(kSlotCases));

// The name becomes the suffix of the generated test, so it may hold letters and digits but no
// spaces or dashes. The message is the first line of the error without its line break.
struct InitErrorCase
{
    const char* name;
    const char* body;
    bool withUi;
    const char* message;
};

class InitErrorTest : public CViewTest, public testing::WithParamInterface<InitErrorCase>
{
};

// The error under test is the one that loading returns: set-up failures in a nested view travel up
// through loadXMLMemory. A load that succeeds gives an empty string and fails the comparison.
TEST_P(InitErrorTest, FirstLine)
{
    const InitErrorCase& c = GetParam();
    EXPECT_EQ(firstLine(load(c.body, c.withUi)), std::string(c.message) + "\n");
}

// The first two cases share a message: a path to nothing and a path to "ui", which exists but is
// no view, are treated alike. In the next two the flagged root is a test:view, or a proper root is
// separated from the child by a test:view, and the child stops at a different step each time. The
// last two replace the standard ui objects, which already include a palette.
const InitErrorCase kInitErrors[] = {
    {"SharedColorMissing",
     R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a" shared-color="top.none"/></ui:view>)",
     true, "Unable to find shared color."},
    {"SharedColorNotAView",
     R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a" shared-color="ui"/></ui:view>)", true,
     "Unable to find shared color."},
    {"RootNotAView", R"(<test:view _name="top" is-root-view="true"><ui:view _name="a"/></test:view>)", true,
     "Unable to find root view."},
    {"ParentNotAView",
     R"(<ui:view _name="top" is-root-view="true"><test:view _name="m"><ui:view _name="a"/></test:view></ui:view>)",
     true, "Unable to find sector map."},
    {"NoPalette",
     R"(<core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/></core:object>
        <ui:view _name="top" is-root-view="true"/>)",
     false, "Unable to find object 'ui.palette' ('ui.palette') at top."},
    {"PaletteOfWrongType",
     R"(<core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/>
        <core:object _name="palette"/></core:object>
        <ui:view _name="top" is-root-view="true"/>)",
     false, "Incompatible type of object 'ui.palette' ('ui.palette') at top."},
};

INSTANTIATE_TEST_SUITE_P(Cases, InitErrorTest, testing::ValuesIn(kInitErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CViewTest, RootIgnoresSharedColor)
{
    // The path leads to nothing, and for a child that stops the load, as SharedColorMissing shows.
    // Success here means that a root never tries to resolve it.
    loadOk(R"(<ui:view _name="top" is-root-view="true" shared-color="top.none"/>)");
    EXPECT_FALSE(v("top")->usesSharedColor());
    EXPECT_EQ(v("top")->colors()->userCount(), 1);
}

// The record is counted by its users, not owned by the view that created it. Two views give a
// count of 2, releasing the owner brings it to 1, and the colour and slot names must still be
// readable through the remaining user.
TEST_F(CViewTest, SharedColorOutlivesItsOwner)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="owner" color="Knob" color-slots="a|b"/>
        <ui:view _name="user" shared-color="top.owner"/>
      </ui:view>)");
    CView* user = v("top.user");
    CViewColors* record = user->colors();
    ASSERT_EQ(record, v("top.owner")->colors());
    EXPECT_TRUE(user->usesSharedColor());
    EXPECT_EQ(record->userCount(), 2);
    EXPECT_EQ(str(record->ownerName), "top.owner");
    v("top.owner")->release();
    EXPECT_EQ(v("top.owner"), nullptr);
    // Under AddressSanitizer a freed record would be reported here.
    EXPECT_EQ(record->userCount(), 1);
    EXPECT_EQ(str(user->colors()->colorName), "Knob");
    EXPECT_EQ(names(user->colors()->slotNames), (std::vector<std::string>{"a", "b"}));
    user->release();
}

// \name Pixel clips

struct EdgeCase
{
    double edge;
    int32_t pixel;
};

class EdgeRoundingTest : public CViewTest, public testing::WithParamInterface<EdgeCase>
{
};

// The same rectangle is passed as total and as clip, so clip 0 and clip 1 start at the same
// corner. One check reads x and the other y, which covers both axes and both clips with one case.
TEST_P(EdgeRoundingTest, ClipCorner)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    CView* a = v("top.a");
    const double e = GetParam().edge;
    const CAreaRect r{e, e, 50.0, 50.0};
    expectOk(a->handleViewAreaUpdate(r, r));
    EXPECT_EQ(a->clip(0)->requestedArea.x, GetParam().pixel);
    EXPECT_EQ(a->clip(1)->visibleArea.y, GetParam().pixel);
}

// The turning point lies a little below one half: 10.49 goes down to 10, but 10.498 already counts
// as 11. Negative edges mirror this, so -10.498 becomes -11 and not -10.
const EdgeCase kEdgeCases[] = {{10.498, 11}, {10.49, 10}, {10.5, 11}, {-10.498, -11}, {-10.49, -10}};

INSTANTIATE_TEST_SUITE_P(Cases, EdgeRoundingTest, testing::ValuesIn(kEdgeCases));

// The first rectangle passed in is the total area and the second the clip. Clip 0 takes the clip
// for both of its areas. Clip 1 asks for the total and shows its overlap with the clip: 0 to 100
// cut by 20 to 80 leaves x 20 and width 60.
TEST_F(CViewTest, ClipsZeroOneAndLater)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    CView* a = v("top.a");
    const int extra = a->addClip();
    EXPECT_EQ(extra, 2);
    // The caller sets the requested area of an added clip. The update leaves it alone and works
    // out the visible part, here 1000 by 1000 cut down to the same 60 by 30.
    a->clip(2)->requestedArea = CPixelRect{0, 0, 1000, 1000};
    expectOk(a->handleViewAreaUpdate(CAreaRect{0, 0, 100, 50}, CAreaRect{20, 10, 60, 30}));
    EXPECT_EQ(a->clip(0)->requestedArea, (CPixelRect{20, 10, 60, 30}));
    EXPECT_EQ(a->clip(0)->visibleArea, (CPixelRect{20, 10, 60, 30}));
    EXPECT_EQ(a->clip(1)->requestedArea, (CPixelRect{0, 0, 100, 50}));
    EXPECT_EQ(a->clip(1)->visibleArea, (CPixelRect{20, 10, 60, 30}));
    EXPECT_EQ(a->clip(2)->visibleArea, (CPixelRect{20, 10, 60, 30}));
    // Without an "opaque-border" attribute no part of the view counts as opaque.
    EXPECT_EQ(a->clip(1)->hasOpaqueArea, 0);
}

TEST_F(CViewTest, HugeAndNonFiniteAreasGiveSafeClips)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true" opaque-border="1"><ui:view _name="a"/></ui:view>)");
    CView* top = v("top");
    // The map gets real sectors first, so that the update has somewhere to register these areas.
    top->sectorMap()->init(top, 480, 288, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 doesn't fit into a 32-bit pixel value, and a plain conversion could give a negative or
    // meaningless width. The width must stay positive, so the view is still visible.
    expectOk(top->handleViewAreaUpdate(CAreaRect{0, 0, 1e300, 1e300}, CAreaRect{0, 0, 1e300, 1e300}));
    EXPECT_GT(top->clip(0)->visibleArea.width, 0);
    // One infinite side is enough to make the whole visible area empty, although the height of 10
    // is usable. The root's opaque border must then not yield an opaque area either.
    expectOk(top->handleViewAreaUpdate(CAreaRect{0, 0, inf, 10}, CAreaRect{0, 0, inf, 10}));
    EXPECT_EQ(top->clip(0)->visibleArea, (CPixelRect{}));
    EXPECT_EQ(top->clip(1)->hasOpaqueArea, 0);
}

TEST_F(CViewTest, OpaqueAreaIsTheInsetTotalCutToTheClip)
{
    // A bare number applies to all four sides and "T5" then replaces the top one, so the insets
    // are 2 left, right and below and 5 above. That gives 100 - 4 = 96 and 50 - 7 = 43.
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a" opaque-border="2 T5"/></ui:view>)");
    CView* a = v("top.a");
    expectOk(a->handleViewAreaUpdate(CAreaRect{0.5, 0, 100, 50}, CAreaRect{10, 0, 200, 200}));
    // Inset: x 2.5, y 5, width 96, height 43; cut to the clip from x 10 on.
    EXPECT_EQ(a->clip(1)->hasOpaqueArea, 1);
    // The inset area ends at 2.5 + 96 = 98.5, which counts as pixel 99, and the clip starts at 10,
    // so 89 pixels are left. The height isn't cut, because the clip reaches down to 200.
    EXPECT_EQ(a->clip(1)->opaqueArea, (CPixelRect{10, 5, 89, 43}));
    // An inset that leaves nothing inside the clip gives no opaque area.
    expectOk(a->handleViewAreaUpdate(CAreaRect{0, 0, 100, 50}, CAreaRect{0, 0, 1, 50}));
    EXPECT_EQ(a->clip(1)->hasOpaqueArea, 0);
}

// \name Sector map

int entriesOf(const CSectorMap& map, const CSectorMapView* view)
{
    // Walks all sectors and their groups, which are keyed by z-index, and counts how often the
    // view occurs. The pointer is compared and never dereferenced, so the function can also look
    // for a view that has been released.
    int n = 0;
    for (uint32_t r = 0; r < map.rows(); ++r)
        for (uint32_t c = 0; c < map.columns(); ++c)
            for (auto& group : map.sector(c, r)->views)
                for (CSectorMapView* x : group.value)
                    n += x == view ? 1 : 0;
    return n;
}

// A view that fills the 480 by 288 map is entered in all 2 x 2 = 4 sectors, while a 20 by 20 one
// fits into a single sector.
TEST_F(CViewTest, RegistrationFollowsTheClipAndDetachLeavesNoEntry)
{
    loadOk(
        R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"><ui:view _name="b"/></ui:view></ui:view>)");
    CView* top = v("top");
    CSectorMap& map = *top->sectorMap();
    map.init(top, 480, 288, 1.0);
    ASSERT_EQ(map.columns(), 2u);
    ASSERT_EQ(map.rows(), 2u);
    CView* a = v("top.a");
    CView* b = v("top.a.b");
    expectOk(a->handleViewAreaUpdate(CAreaRect{0, 0, 480, 288}, CAreaRect{0, 0, 480, 288}));
    expectOk(b->handleViewAreaUpdate(CAreaRect{10, 10, 20, 20}, CAreaRect{10, 10, 20, 20}));
    EXPECT_EQ(entriesOf(map, a), 4);
    EXPECT_EQ(entriesOf(map, b), 1);
    expectOk(b->handleViewAreaUpdate(CAreaRect{300, 200, 20, 20}, CAreaRect{300, 200, 20, 20}));
    // Still one entry after the move: the old sector's entry was removed when the new one was
    // made. The next line shows that it now sits in the lower right sector.
    EXPECT_EQ(entriesOf(map, b), 1);
    EXPECT_EQ(map.sector(1, 1)->views.find(b->zIndex())->value.count(), 1);
    // Releasing a takes its child b with it. Both must leave the map, since an entry left behind
    // would point to a destroyed view.
    a->release();
    EXPECT_EQ(entriesOf(map, a), 0);
    EXPECT_EQ(entriesOf(map, b), 0);
}

// Checks the interface through which the sector map sees a view. Children are numbered by counting
// views, so "plain" is skipped and b has index 1, and an index past the end gives null.
TEST_F(CViewTest, SectorViewSeam)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="a" hint="Gain" is-click-through="true" opacity="0.5"/>
        <core:object _name="plain"/>
        <ui:view _name="b"/>
      </ui:view>)");
    CView* top = v("top");
    EXPECT_EQ(top->sectorChildCount(), 2);
    EXPECT_EQ(top->sectorChild(1), v("top.b"));
    EXPECT_EQ(top->sectorChild(2), nullptr);
    EXPECT_TRUE(v("top.a")->sectorHasHint());
    EXPECT_FALSE(v("top.b")->sectorHasHint());
    EXPECT_TRUE(v("top.a")->sectorIsClickThrough());
    EXPECT_DOUBLE_EQ(v("top.a")->sectorOpacity(), 0.5);
    EXPECT_EQ(v("top.a")->sectorParent(), top);
    EXPECT_EQ(top->sectorParent(), nullptr);
}

// \name Scroll ratios and geometry announcements

struct RatioCase
{
    // The expected ratio is the clip width divided by the compact width, and the offset can be at
    // most 1 minus that ratio.
    double clipWidth;
    const char* compactWidth;
    double offset;
    double ratio;
    double offsetAfter;
};

class ScrollRatioTest : public CViewTest, public testing::WithParamInterface<RatioCase>
{
};

TEST_P(ScrollRatioTest, RatioAndOffset)
{
    const RatioCase& c = GetParam();
    loadOk(std::string(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="s" is-scrollable="true" is-auto-ratio-x="true" compact-width=")") +
           c.compactWidth + R"("/></ui:view>)");
    CView* s = v("top.s");
    // The offset is set before the first update, so the view has to correct an offset it was given
    // before it knew its ratio. The probe subscribes before that update too, or the first ping
    // would be missed.
    expectOk(s->setAttrDouble("offset-x", c.offset, true));
    add(root, "test:probe", "probe")->listenObject("top.s", "update-scroller", "ping");
    const CAreaRect r{0, 0, c.clipWidth, 100};
    expectOk(s->handleViewAreaUpdate(r, r));
    EXPECT_DOUBLE_EQ(s->getAttrDouble("ratio-x"), c.ratio);
    EXPECT_DOUBLE_EQ(s->getAttrDouble("offset-x"), c.offsetAfter);
    // The step runs again on an update that changes nothing.
    expectOk(s->handleViewAreaUpdate(r, r));
    // Two pings for two updates, although the second passes the same rectangles.
    EXPECT_EQ(zuntest::CProbe::journal, (std::vector<std::string>{"ping probe", "ping probe"}));
}

// 300 / 400 gives 0.75, so an offset of 0.5 is cut to 0.25 while 0.1 already fits and stays. 398 /
// 400 is 0.995, close enough to count as 1, and then the offset falls to 0. A clip wider than the
// content, 500 against 400, is capped at 1.
const RatioCase kRatioCases[] = {
    {300, "400", 0.5, 0.75, 0.25}, {300, "400", 0.1, 0.75, 0.1}, {398, "400", 0.5, 1.0, 0.0},
    {300, "0.5", 0.0, 1.0, 0.0},   {500, "400", 0.2, 1.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScrollRatioTest, testing::ValuesIn(kRatioCases));

// Each view lacks one of the two conditions: n doesn't scroll and m has no automatic ratio. The
// check is that "ratio-x" was never created, which is stronger than checking its value.
TEST_F(CViewTest, NoRatioStepWithoutScrollingOrAutoFlagButScrollersAreUpdated)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="n" is-auto-ratio-x="true" compact-width="400"/>
        <ui:view _name="m" is-scrollable="true" compact-width="400"/>
      </ui:view>)");
    CObject* probe = add(root, "test:probe", "probe");
    probe->listenObject("top.n", "update-scroller", "ping");
    probe->listenObject("top.m", "update-scroller", "ping");
    for (const char* path : {"top.n", "top.m"})
    {
        const CAreaRect r{0, 0, 300, 100};
        expectOk(v(path)->handleViewAreaUpdate(r, r));
        EXPECT_EQ(v(path)->findAttribute("ratio-x"), nullptr) << path;
    }
    // A scrolling view asks its container to measure the bars again all the same.
    EXPECT_EQ(zuntest::CProbe::journal, (std::vector<std::string>{"ping probe"}));
}

// The first update changes the areas but nobody has asked for announcements, so none is sent.
// After the request, identical rectangles stay silent, and a change of the clip or of the total
// alone is enough for a ping.
TEST_F(CViewTest, ViewAreaUpdateOnlyOnChangeAndAfterTheRequest)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    CObject* probe = add(root, "test:probe", "probe");
    probe->listenObject("top.a", "view-area-update", "ping");
    CView* a = v("top.a");
    const CAreaRect r1{0, 0, 10, 10}, r2{0, 0, 10, 11};
    expectOk(a->handleViewAreaUpdate(r1, r1));
    EXPECT_TRUE(zuntest::CProbe::journal.empty());
    expectOk(a->runEvent("request-view-area-updates"));
    EXPECT_TRUE(a->areViewAreaUpdatesRequested());
    expectOk(a->handleViewAreaUpdate(r1, r1));
    EXPECT_TRUE(zuntest::CProbe::journal.empty());
    expectOk(a->handleViewAreaUpdate(r1, r2));
    EXPECT_EQ(zuntest::CProbe::journal.size(), 1u);
    // A change far below the layout's tolerance is no change.
    expectOk(a->handleViewAreaUpdate(r1, CAreaRect{0, 0, 10, 11 + 1e-15}));
    EXPECT_EQ(zuntest::CProbe::journal.size(), 1u);
    expectOk(a->handleViewAreaUpdate(r2, r2));
    EXPECT_EQ(zuntest::CProbe::journal.size(), 2u);
    EXPECT_EQ(a->lastTotalArea().height, 11.0);
}

TEST_F(CViewTest, LayoutReachesTheViews)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true" width="200" height="100">
        <ui:view _name="a" placement="left" width="50" height="30"/>
      </ui:view>)");
    CView* top = v("top");
    // These values act as the scale from document units to pixels. At 1.0 the sizes in the
    // document come out unchanged, whereas the pointer test uses 2.0 and gets doubled ones.
    top->viewArea()->setWindowSize(1.0, 1.0);
    expectOk(top->updateLayout());
    // Docked left, centred on the height.
    EXPECT_EQ(v("top.a")->clip(0)->requestedArea, (CPixelRect{0, 35, 50, 30}));
    EXPECT_EQ(top->clip(1)->requestedArea, (CPixelRect{0, 0, 200, 100}));
}

// \name Window services

TEST_F(CViewTest, NoRendererGivesTheDefaults)
{
    // The window path leads to no object, which must not stop the views from loading.
    loadOk(R"(<ui:view _name="top" is-root-view="true" window="ui.none"><ui:view _name="a"/></ui:view>)");
    CView* a = v("top.a");
    // Filled with 5, and the origin below with 7, so that the checks can tell a default that was
    // written from a value left alone.
    double p[2] = {5, 5};
    EXPECT_FALSE(a->getMousePosition(p, true, true));
    EXPECT_EQ(p[0], -1.0);
    EXPECT_EQ(p[1], -1.0);
    EXPECT_FALSE(a->getMousePosition(p, false, false));
    EXPECT_EQ(a->getWindowRenderer(), nullptr);
    EXPECT_DOUBLE_EQ(a->getDragSpeedFactor(), 1.0);
    double o[2] = {7, 7};
    a->getWindowOrigin(o);
    EXPECT_EQ(o[0], 0.0);
    EXPECT_EQ(o[1], 0.0);
    EXPECT_EQ(a->getTopWindowRootView(), nullptr);
    EXPECT_FALSE(a->isMouseInWindow());
    EXPECT_EQ(a->getNativeWindow(), nullptr);
    const double at[2] = {1, 1};
    // Both moves do nothing without a renderer. The empty log shows that no call got through to a
    // window.
    a->moveMouseCursor(at);
    a->moveMouseCursorInWindow(at);
    EXPECT_TRUE(CTestWindow::events.empty());
}

// The path leads to a real object here, but one of the wrong type. sharedWindow still returns it,
// while getWindowRenderer and the functions built on it behave as if there were none.
TEST_F(CViewTest, ObjectThatIsNoRendererCountsAsNone)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true" window="ui"><ui:view _name="a"/></ui:view>)");
    double p[2];
    EXPECT_FALSE(v("top.a")->getMousePosition(p, false, false));
    EXPECT_EQ(v("top.a")->getWindowRenderer(), nullptr);
    EXPECT_EQ(v("top.a")->sharedWindow(), root->findObject("ui"));
}

class CViewWindowTest : public CViewTest
{
protected:
    // The window origin is given by hand to match the position in the document, and the pointer
    // tests calculate with it. Loading also runs the root's first layout, so the log already has
    // entries when a test starts.
    void SetUp() override
    {
        CViewTest::SetUp();
        loadOk(R"(<test:window _name="win" root-view="top" actual-x="100" actual-y="50"/>
          <ui:view _name="top" is-root-view="true" window="win" width="200" height="100">
            <ui:view _name="a" placement="left" width="40" height="50" alignment-v="top"/>
          </ui:view>)");
        window = dynamic_cast<CTestWindow*>(root->findObject("win"));
        window->origin[0] = 100;
        window->origin[1] = 50;
        top = v("top");
        a = v("top.a");
    }

    CTestWindow* window = nullptr;
    CView* top = nullptr;
    CView* a = nullptr;
};

TEST_F(CViewWindowTest, RootReportsContentReadyAndBounds)
{
    EXPECT_EQ(top->getWindowRenderer(), window);
    // The root's first layout reports the bounds, then the content is ready.
    EXPECT_EQ(CTestWindow::events.back(), "content-ready");
    // Content is reported ready once. Later updates of the root report the bounds again but not
    // this.
    EXPECT_EQ(std::count(CTestWindow::events.begin(), CTestWindow::events.end(), "content-ready"), 1);
    CTestWindow::events.clear();
    expectOk(top->handleViewAreaUpdate(CAreaRect{0, 0, 5, 5}, CAreaRect{0, 0, 5, 5}));
    expectOk(a->handleViewAreaUpdate(CAreaRect{0, 0, 5, 5}, CAreaRect{0, 0, 5, 5}));
    // One entry for two updates: the root reports its bounds to the window, and its child doesn't.
    EXPECT_EQ(CTestWindow::events, (std::vector<std::string>{"update-window-bounds"}));
    // The failure comes back; the new rectangles stay stored.
    window->failBounds = true;
    EXPECT_EQ(firstLine(top->handleViewAreaUpdate(CAreaRect{0, 0, 6, 6}, CAreaRect{0, 0, 6, 6})),
              "Bounds refused.\n");
    EXPECT_EQ(top->lastClipArea().width, 6.0);
}

// A pointer position becomes pixels by taking off the window origin and multiplying by the scale:
// (110 - 100) * 2 = 20 and (60 - 50) * 2 = 20. The layout has to run after the scale changes,
// because the test also compares with the view's pixel area.
TEST_F(CViewWindowTest, MousePositionInPixels)
{
    top->viewArea()->setWindowSize(2.0, 2.0);
    expectOk(top->updateLayout());
    shared()->pointer[0] = 110;
    shared()->pointer[1] = 60;
    double p[2];
    EXPECT_TRUE(a->getMousePosition(p, false, false));
    EXPECT_DOUBLE_EQ(p[0], 20.0);
    EXPECT_DOUBLE_EQ(p[1], 20.0);
    window->mouseInside = false;
    // With both flags off the answer follows what the window says about the pointer. With both on
    // it follows the view's own rectangle, so it stays true although mouseInside is false.
    EXPECT_FALSE(a->getMousePosition(p, false, false));
    // Relative to a: a is 80 pixels wide from x 0, so (20, 20) is inside.
    EXPECT_TRUE(a->getMousePosition(p, true, true));
    shared()->pointer[0] = 141;
    EXPECT_FALSE(a->getMousePosition(p, true, true));
    // (141 - 100) * 2 = 82 lies beyond the 80 pixels of the view. The position is still written,
    // so the caller gets it even when the answer is false.
    EXPECT_DOUBLE_EQ(p[0], 82.0);
    EXPECT_EQ(CTestWindow::events.back(), "update-actual-pos quiet");
    window->hasNative = false;
    EXPECT_FALSE(a->getMousePosition(p, true, true));
    // Without a native window there is no position to convert, and the same -1 comes back as
    // without a renderer.
    EXPECT_EQ(p[0], -1.0);
}

// The reverse of reading the pointer: divide by the scale and add the origin, so 20 / 2 + 100 =
// 110 and 10 / 2 + 50 = 55. The log capture has to exist before the move to catch the error.
TEST_F(CViewWindowTest, MoveMouseCursorConvertsToScreenPoints)
{
    top->viewArea()->setWindowSize(2.0, 2.0);
    CTestWindow::events.clear();
    CLogCapture log;
    const double at[2] = {20, 10};
    a->moveMouseCursor(at);
    // The origin refresh fails; the error is logged and the move goes on.
    EXPECT_EQ(CTestWindow::events,
              (std::vector<std::string>{"update-window-origin", "move-mouse-cursor 110.000 55.000"}));
    EXPECT_FALSE(log.lines.empty());
    CTestWindow::events.clear();
    a->moveMouseCursorInWindow(at);
    // The move inside the window passes the pixels on unconverted and doesn't refresh the origin.
    EXPECT_EQ(CTestWindow::events, (std::vector<std::string>{"move-mouse-cursor 20.000 10.000"}));
}

TEST_F(CViewWindowTest, OriginDragFactorTopWindowAndNativeWindow)
{
    double o[2];
    a->getWindowOrigin(o);
    EXPECT_EQ(o[0], 100.0);
    EXPECT_EQ(o[1], 50.0);
    EXPECT_DOUBLE_EQ(a->getDragSpeedFactor(), 1.5);
    EXPECT_EQ(a->getTopWindowRootView(), top);
    // The address of a local stands in for a window handle. It is compared and never used as a
    // window.
    int native = 0;
    window->native = &native;
    EXPECT_EQ(a->getNativeWindow(), &native);
    EXPECT_EQ(*a->getNativeWindowRef(), &native);
    // The renderer is still there, but without a native window the drag factor and the origin fall
    // back to the values used when there is none.
    window->hasNative = false;
    EXPECT_DOUBLE_EQ(a->getDragSpeedFactor(), 1.0);
    a->getWindowOrigin(o);
    EXPECT_EQ(o[0], 0.0);
}

TEST_F(CViewWindowTest, SharedDataServices)
{
    shared()->frameTime = 12.5;
    EXPECT_DOUBLE_EQ(a->getCurrentTime(), 12.5);
    // Hiding and showing are counted, not stored as a flag: -1 - 1 + 1 = -1, so one show after two
    // hides leaves the cursor hidden.
    a->setCursorVisible(false);
    a->setCursorVisible(false);
    a->setCursorVisible(true);
    EXPECT_EQ(shared()->cursorCount, -1);
    // The hover moves only when the view under the pointer is this one.
    shared()->underMouse = top;
    expectOk(a->updateMouseHover());
    EXPECT_EQ(shared()->hovered, nullptr);
    EXPECT_EQ(shared()->askedWindow, window);
    shared()->underMouse = a;
    expectOk(a->updateMouseHover());
    EXPECT_EQ(shared()->hovered, a);
    EXPECT_FALSE(a->sharedIsDisabled());
    // The attribute is set on the parent and read through the child, so being disabled passes down
    // the tree.
    expectOk(top->setAttr("is-disabled", "true", true));
    EXPECT_TRUE(a->sharedIsDisabled());
    EXPECT_EQ(a->sharedParentView(), top);
}

TEST_F(CViewTest, ForwardMouseWheelReachesTheVerticalBar)
{
    // n has a bar at the same relative path as s, so a wheel event forwarded by mistake would
    // produce the probe's error there too.
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="s" is-scrollable="true">
          <ui:view _name="scroller-v" placement="scroller-v"><test:probe _name="bar"/></ui:view>
        </ui:view>
        <ui:view _name="n"><ui:view _name="scroller-v"><test:probe _name="bar"/></ui:view></ui:view>
      </ui:view>)");
    CAttrMap args;
    args["delta"].setDouble(1.0);
    // The probe has no "mouse-wheel": the error shows that the call reached it.
    EXPECT_EQ(firstLine(v("top.s")->forwardMouseWheel(args)), "Unknown event 'mouse-wheel'.\n");
    // A view that does not scroll forwards nothing.
    expectOk(v("top.n")->forwardMouseWheel(args));
}

// The argument is the view's own event, which runs when the renderer sends "render". The derived
// view is used because it records the calls that reach it.
TEST_F(CViewTest, ListenWindowRenderSubscribesToTheRenderer)
{
    loadOk(R"(<test:window _name="win"/>
      <ui:view _name="top" is-root-view="true" window="win"><test:derived-view _name="a"/></ui:view>)");
    auto* a = dynamic_cast<viewtest::CDerivedView*>(root->findObject("top.a"));
    ASSERT_NE(a, nullptr);
    a->listenWindowRender("gradient-timer");
    expectOk(root->findObject("win")->sendEvent("render", false));
    EXPECT_EQ(a->calls, (std::vector<std::string>{"gradient-timer"}));
}

// \name Events of the view layer

TEST_F(CViewTest, EventsWithoutParametersIgnoreTheArguments)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    CView* a = v("top.a");
    CAttrMap junk;
    junk["x"].setText("junk");
    // These names have handlers without parameters, so the stray attribute has nowhere to go. The
    // flag checked after the loop shows that the handler really ran.
    for (const char* event : {"close-window", "dynamic-palette-updated", "gradient-timer", "minimize-window",
                              "popup-closed", "request-view-area-updates", "timer", "blur", "mouse-enter"})
        expectOk(a->runEvent(event, junk));
    EXPECT_TRUE(a->areViewAreaUpdatesRequested());
    // These handlers do receive the arguments, and a plain view accepts them without an error even
    // when none of the expected values is there.
    for (const char* event :
         {"drop-files", "popup-created", "popup-toggle", "popup-result", "set-state", "unset-state"})
        expectOk(a->runEvent(event, junk));
    // A view answers its window closer, which must exist.
    CError* e = a->runEvent("pre-close-window", junk);
    EXPECT_NE(e, nullptr);
    deleteError(e);
}

TEST_F(CViewTest, PaletteUpdateMarksTheRootRecordChanged)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"/>)");
    CView* top = v("top");
    // A fresh record already counts as changed, so the flag is cleared first, or the check would
    // pass without the event.
    top->colors()->isChanged = false;
    expectOk(root->findObject("ui.palette")->sendEvent("dynamic-palette-updated", false));
    EXPECT_TRUE(top->colors()->isChanged);
}

TEST_F(CViewTest, DebugAreaAttribute)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a" debug-area="true"/></ui:view>)");
    EXPECT_TRUE(v("top.a")->debugArea());
    // Text that is no boolean reads as false and isn't an error, so it switches the setting off.
    expectOk(v("top.a")->setAttr("debug-area", "nonsense", true));
    EXPECT_FALSE(v("top.a")->debugArea());
}

TEST_F(CViewTest, ViewReadyReachesTheListeners)
{
    // The probe subscribes to a path that doesn't exist yet, and the subscription takes effect
    // once the document is loaded. Subscribing afterwards would miss the event. The root is no
    // source here, so one ping is expected.
    CObject* probe = add(root, "test:probe", "probe");
    probe->listenObject("top.a", "view-ready", "ping");
    loadOk(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>)");
    EXPECT_EQ(zuntest::CProbe::journal, (std::vector<std::string>{"ping probe"}));
}

TEST_F(CViewTest, HidingAStaticChildInvalidatesTheRootSectors)
{
    loadOk(
        R"(<ui:view _name="top" is-root-view="true" width="480" height="288"><ui:view _name="a"/></ui:view>)");
    CView* top = v("top");
    top->viewArea()->setWindowSize(1.0, 1.0);
    expectOk(top->updateLayout());
    top->sectorMap()->init(top, 480, 288, 1.0);
    // Earlier steps may have marked sectors already, so the set is emptied just before the change.
    // The count of 4, all of the 2 x 2 sectors, then comes from hiding the view alone.
    top->sectorMap()->clearDirty();
    expectOk(v("top.a")->setAttr("is-hidden", "true", true));
    EXPECT_EQ(top->sectorMap()->dirtySet().count(), 4);
}

// Each companion takes the view it is nested in as its owner. They are loaded as ordinary
// children, so the casts also check that each element name creates the right type.
TEST_F(CViewTest, CompanionObjectsReadTheirSettings)
{
    loadOk(R"(<ui:view _name="top" is-root-view="true">
        <ui:view-color-slot _name="slot" slot-index="2" color="Knob" is-color-abs-path="true"/>
        <ui:view-command _name="cmd" on-event="mouse-press"/>
        <ui:view-state _name="st" state-name="hover" state-attrs="opacity" opacity="0.5"/>
      </ui:view>)");
    auto* slot = dynamic_cast<CViewColorSlot*>(root->findObject("top.slot"));
    auto* cmd = dynamic_cast<CViewCommand*>(root->findObject("top.cmd"));
    auto* st = dynamic_cast<CViewState*>(root->findObject("top.st"));
    ASSERT_TRUE(slot && cmd && st);
    EXPECT_EQ(slot->owner(), v("top"));
    EXPECT_EQ(slot->slotIndex(), 2);
    EXPECT_EQ(str(slot->color()), "Knob");
    EXPECT_TRUE(slot->isColorAbsPath());
    EXPECT_EQ(cmd->owner(), v("top"));
    EXPECT_EQ(str(cmd->onEvent()), "mouse-press");
    EXPECT_EQ(st->owner(), v("top"));
    EXPECT_EQ(str(st->stateName()), "hover");
}

} // namespace
