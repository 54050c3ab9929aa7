// The window resizer against a real size parameter (one value per item, width
// then height, as the product declares "main-window-size"): snapping to design
// units, the root view's limits, deferred parameter changes, the host's size
// at start, nested requests and sizes that are no sizes.
#include "ParamsFixture.h"

#include "Audio/Params/CAudioParamDef.h"
#include "UI/Layout/CViewArea.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CWindowResizer.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace paramtest;

namespace
{

// Stands in for the window renderer: counts "update-window-bounds" and keeps
// the root area's size at that moment.
class CBoundsWindow : public CObject
{
public:
    // The base table goes in first, then the event name is tied to onBounds, so whoever sends
    // "update-window-bounds" to this object ends up there.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CBoundsWindow, &CBoundsWindow::onBounds>("update-window-bounds");
    }
    int bounds = 0;
    // -1 means no bounds event has arrived yet; afterwards it holds the argument of the last one.
    int isWinsize = -1;
    // Optional hook that runs inside the event, while the resizer is still applying a size. A test
    // uses it to call back into the resizer.
    std::function<CError*()> action;

private:
    // The counter and the flag are set before the hook runs, so they are up to date even if the
    // hook calls back or returns an error. The sender has to pass "is-winsize", as its value is
    // read without a null test.
    CError* onBounds(CAttrMap& args)
    {
        ++bounds;
        isWinsize = findAttr(args, "is-winsize")->getInt();
        return action ? action() : nullptr;
    }
};

// Answers any colour name with the same member, so the returned pointer is good as long as the
// palette object lives.
class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

// The static lambda runs on the first call in the process; the SetUp of later tests finds the work
// done and registers nothing twice.
void registerResizerCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CWindowResizer>("ui:window-resizer"),
            creatorEntry<CIntervalTimer>("ui:interval-timer"),
            creatorEntry<CBoundsWindow>("test:bounds-window"),
            creatorEntry<CGreyPalette>("test:grey-palette"),
            kEndOfCreators,
        };
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        // The result is released instead of checked: an error from registering the view table does
        // not fail the test.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

// The same size in two layouts. "winsize" has one component per item, so "960,540" is two items;
// "winsize2" has two components per item, so "640 480" is a single item. The minimum of -100
// leaves room for the zero and negative sizes that ResizerBadSizeTest writes through the
// parameter.
const char* const kSizeDefinition = R"(<shared>
  <core:object _name="size-defs">
    <audio:param _name="winsize" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="-100" max-values="8192" def-values="960,540"/>
    <audio:param _name="winsize2" element-size="2" is-single-group="true" converter="shared::cvt.real"
                 converter2="shared::cvt.real" min-values="-100 -100" max-values="8192 8192"
                 def-values="640 480"/>
  </core:object>
</shared>)";

using Limits = std::vector<std::pair<const char*, const char*>>;

// SetUp prepares the parameters, the bridges and the window; each test then calls build() itself,
// because scale, limits and host attributes have to be known before the resizer starts.
class ResizerTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        // Has to run first: it creates root, ui and client, which the lines below use.
        ParamsTest::SetUp();
        registerResizerCreators();
        ASSERT_EQ(errorText(loadShared(kSizeDefinition)), "");
        auto* def = objectAs<CAudioParamDef>(m_shared->findObject(CString("size-defs.winsize")));
        ASSERT_NE(def, nullptr);
        CAudioParamChangeContext immediate{nullptr, nullptr, true};
        // Both parameters get their definition before a bridge to them is added, so the bridges
        // start on parameters that already have a range and a default.
        audioParam("winsize")->setDef(def->info, nullptr, immediate);
        auto* def2 = objectAs<CAudioParamDef>(m_shared->findObject(CString("size-defs.winsize2")));
        ASSERT_NE(def2, nullptr);
        audioParam("winsize2")->setDef(def2->info, nullptr, immediate);
        // The temporary string behind "param" lives until the end of the whole add() call, so its
        // c_str() is still valid when the attribute is set.
        for (const char* name : {"winsize", "winsize2"})
            add(ui, "ui:param-bridge", name,
                {{"interface-client", "ui.interface-client"},
                 {"param", (std::string("plugin.") + name).c_str()}});
        // Brings the queued data to the two new bridges before a resizer is bound to one of them.
        deliver();
        add(ui, "test:grey-palette", "palette");
        // Must exist before build(), whose root view refers to it as "ui.win".
        window = objectAs<CBoundsWindow>(add(ui, "test:bounds-window", "win"));
    }

    // The root view (400 x 300 units at total scale s) with its timer and the
    // resizer bound to the size parameter.
    void build(double s, const Limits& limits, const char* bridge = "ui.winsize")
    {
        Attrs attrs = {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}, {"window", "ui.win"}};
        for (auto [n, v] : limits)
            attrs.push_back({n, v});
        view = objectAs<CView>(add(ui, "ui:view", "root", attrs));
        ASSERT_NE(view, nullptr);
        // Scale and layout are settled before the resizer exists, since it applies the stored size
        // while it starts and converts units to pixels with this scale.
        view->viewArea()->setWindowSize(s, 1.0);
        ASSERT_EQ(errorText(view->updateLayout()), "");
        // With an interval of 0 a single render() is enough to make the timer tick.
        timer = objectAs<CIntervalTimer>(add(view, "ui:interval-timer", "size-timer", {{"interval", "0"}}));
        CObject* o = nullptr;
        // Done step by step and not with add(): the size parameter has to be a child of the
        // resizer before initChilds() runs, and add() would run that before returning.
        CError* e = view->addChild(o, CString("ui:window-resizer"), CString("resizer"), false);
        if (!e)
            e = o->setAttr(CString("root-view"), CString("ui.root"), false);
        if (!e)
            e = o->setAttr(CString("update-timer"), CString("ui.root.size-timer"), false);
        if (!e)
            e = o->init();
        if (!e)
            e = o->initAttrs();
        if (!e)
            add(o, "ui:ui-param", "ui-param-winsize", {{"bridge", bridge}});
        if (!e)
            e = o->initChilds();
        // A failed assertion leaves build() but not the calling test, which goes on with resizer
        // and param still null.
        ASSERT_EQ(errorText(e), "");
        resizer = objectAs<CWindowResizer>(o);
        ASSERT_NE(resizer, nullptr);
        param = objectAs<CUIParam>(o->findChild(CString("ui-param-winsize")));
    }
    // In pixels, after scaling; stored() below is in design units.
    double width() const { return view->viewArea()->totalArea().width; }
    double height() const { return view->viewArea()->totalArea().height; }
    // Reads "winsize" on the audio side, also when build() was given the other bridge.
    std::pair<double, double> stored() { return {audioValue("winsize", 0, 0), audioValue("winsize", 0, 1)}; }
    // Sets the parameter as a preset or another control would.
    void setParam(double w, double h)
    {
        // Width is item 0 and height item 1, which fits "winsize" only. Both are written before
        // the one deliver().
        param->setValue(0, -1, value(w));
        param->setValue(1, -1, value(h));
        deliver();
    }
    // The render that drives the interval timer, and so the resizer's tick.
    void render() { ASSERT_EQ(errorText(window->sendEvent(CString("render"), false)), ""); }

    // Set in SetUp; the four pointers after it stay null until build(). The objects belong to the
    // tree under ui.
    CBoundsWindow* window = nullptr;
    CView* view = nullptr;
    CIntervalTimer* timer = nullptr;
    CWindowResizer* resizer = nullptr;
    CUIParam* param = nullptr;
};

// In design units: at scale 2 the upper limit of 2000 becomes 4000 pixels.
const Limits kWide = {{"min-window-width", "100"},
                      {"min-window-height", "100"},
                      {"max-window-width", "2000"},
                      {"max-window-height", "2000"}};

// The 960 x 540 default at scale 1 replaces the view's own 400 x 300. One bounds event for both
// dimensions shows that they are applied together.
TEST_F(ResizerTest, OpensAtTheStoredSize)
{
    build(1.0, kWide);
    EXPECT_EQ(width(), 960.0);
    EXPECT_EQ(height(), 540.0);
    EXPECT_EQ(window->bounds, 1);
    EXPECT_EQ(window->isWinsize, 1);
    EXPECT_FALSE(resizer->isPending());
}

// At scale 2 the default 640 x 480 opens as 1280 x 960 pixels, and 700 x 500 becomes 1400 x 1000.
// The way back divides: a request for 1000 x 800 pixels is stored as 500 x 400.
TEST_F(ResizerTest, AParameterOfTwoComponentsHoldsTheWidthAndTheHeight)
{
    build(2.0, kWide, "ui.winsize2");
    EXPECT_EQ(width(), 1280.0);
    EXPECT_EQ(height(), 960.0);
    CUIParamValue v;
    v.v[0] = 700;
    v.v[1] = 500;
    param->setValue(0, -1, v);
    deliver();
    render();
    EXPECT_EQ(width(), 1400.0);
    EXPECT_EQ(height(), 1000.0);
    // With both flags true the size is applied and stored before the call returns, so no render()
    // is needed here.
    ASSERT_EQ(errorText(resizer->requestSize(true, true, 1000, 800)), "");
    const CUIParamValue now = param->getValue(0, -1);
    EXPECT_EQ(now.v[0], 500.0);
    EXPECT_EQ(now.v[1], 400.0);
}

struct LimitCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    double scale;
    Limits limits;
    double request; // width and height asked for, pixels
    double want;    // pixels
    bool stores;    // false: the window already had that size, nothing is written
};

class ResizerLimitTest : public ResizerTest, public testing::WithParamInterface<LimitCase>
{
};

// The request is square, so one number checks both axes. When nothing is to be stored, the
// parameter must still hold its default of 960 x 540.
TEST_P(ResizerLimitTest, SnapsAndLimitsTheSize)
{
    const LimitCase& c = GetParam();
    build(c.scale, c.limits);
    ASSERT_EQ(errorText(resizer->requestSize(true, true, c.request, c.request)), "");
    EXPECT_EQ(width(), c.want);
    EXPECT_EQ(height(), c.want);
    // Stored in design units.
    const std::pair<double, double> want =
        c.stores ? std::make_pair(c.want / c.scale, c.want / c.scale) : std::make_pair(960.0, 540.0);
    EXPECT_EQ(stored(), want);
}

// The limits act on design units. At scale 2, 1000.9 / 2 = 500.45 rounds to 500, which is 1000
// pixels; 5000 / 2 = 2500 is cut to 2000, which is 4000 pixels. In the last case the opening has
// already made the window 720 x 720, so the request leads to the size it has.
const LimitCase kLimitCases[] = {
    // round(round(500.5) x 2) = 1002
    {"SnapsToWholeUnitsAtScale2", 2.0, kWide, 1001.0, 1002.0, true},
    {"SnapsDownAtScale2", 2.0, kWide, 1000.9, 1000.0, true},
    {"RaisedToTheMinimum", 1.0, kWide, 60.0, 100.0, true},
    {"LoweredToTheMaximum", 1.0, kWide, 2400.0, 2000.0, true},
    {"LimitsScaleWithTheWindow", 2.0, kWide, 5000.0, 4000.0, true},
    // Without a maximum it is 0 and the minimum wins, from the stored size at
    // the opening on.
    {"NoMaximumGivesTheMinimum",
     1.0,
     {{"min-window-width", "720"}, {"min-window-height", "720"}},
     1000.0,
     720.0,
     false},
};

INSTANTIATE_TEST_SUITE_P(Resizer, ResizerLimitTest, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& info)
                         { return std::string(info.param.name); });

// 700.2 and 499.6 round to the current 700 x 500, so the comparison is made after snapping. The
// marker 1 x 1 is never rendered and therefore does not resize the window; it would be overwritten
// if the request stored anything.
TEST_F(ResizerTest, TheCurrentSizeChangesNothing)
{
    build(1.0, kWide);
    ASSERT_EQ(errorText(resizer->requestSize(true, true, 700, 500)), "");
    const int bounds = window->bounds;
    setParam(1, 1); // a later store would show
    ASSERT_EQ(errorText(resizer->requestSize(true, true, 700.2, 499.6)), "");
    EXPECT_EQ(window->bounds, bounds);
    EXPECT_EQ(stored(), std::make_pair(1.0, 1.0));
}

// At scale 2 the window stays at 960 x 2 = 1920 pixels until render(). Then 600 x 450 gives 1200 x
// 900 with a single bounds event, so 500 x 400 was never applied.
TEST_F(ResizerTest, ParameterChangesWaitForTheTickAndOnlyTheLastApplies)
{
    build(2.0, kWide);
    const int bounds = window->bounds;
    setParam(500, 400);
    setParam(600, 450);
    EXPECT_TRUE(resizer->isPending());
    EXPECT_EQ(width(), 1920.0);
    render();
    EXPECT_EQ(width(), 1200.0);
    EXPECT_EQ(height(), 900.0);
    EXPECT_EQ(window->bounds, bounds + 1);
    EXPECT_FALSE(resizer->isPending());
    // A change to the size the window has is a no-op at the tick.
    setParam(600, 450);
    render();
    EXPECT_EQ(window->bounds, bounds + 1);
}

// Sizes are text because they are set as attributes; an empty string means the attribute is not
// set at all.
struct HostCase
{
    const char* name;
    const char* width;
    const char* height;
    double wantWidth, wantHeight;
};

class ResizerHostTest : public ResizerTest, public testing::WithParamInterface<HostCase>
{
};

TEST_P(ResizerHostTest, TheHostsSizeWinsOverTheStoredOneAndIsStored)
{
    const HostCase& c = GetParam();
    // Tests the first character, so "" skips the attribute. Both have to be on the root before
    // build(), as the resizer reads them when it starts.
    if (*c.width)
        ASSERT_EQ(errorText(root->setAttr(CString("AUWindowWidth"), CString(c.width), true)), "");
    if (*c.height)
        ASSERT_EQ(errorText(root->setAttr(CString("AUWindowHeight"), CString(c.height), true)), "");
    build(1.0, kWide);
    EXPECT_EQ(width(), c.wantWidth);
    EXPECT_EQ(height(), c.wantHeight);
    // For an accepted host size this shows the write to the parameter; for an ignored one it shows
    // that the default was left alone.
    EXPECT_EQ(stored(), std::make_pair(c.wantWidth, c.wantHeight));
}

// In the second case the height of 600 would be fine, but a width of 1 rejects the pair as a
// whole.
const HostCase kHostCases[] = {
    {"Applied", "800", "600", 800.0, 600.0},
    {"TooSmallIsIgnored", "1", "600", 960.0, 540.0},
    {"AbsentIsIgnored", "", "", 960.0, 540.0},
};

INSTANTIATE_TEST_SUITE_P(Resizer, ResizerHostTest, testing::ValuesIn(kHostCases),
                         [](const testing::TestParamInfo<HostCase>& info)
                         { return std::string(info.param.name); });

// The inner request for 300 x 300 comes from inside the bounds event of the outer one. It returns
// without an error and sends no event of its own, hence nested stays at 1.
TEST_F(ResizerTest, ARequestWhileASizeIsAppliedIsIgnored)
{
    build(1.0, kWide);
    int nested = 0;
    // Captures a local by reference, so the hook must be removed before the test returns.
    window->action = [&]() -> CError*
    {
        ++nested;
        return resizer->requestSize(true, true, 300, 300);
    };
    ASSERT_EQ(errorText(resizer->requestSize(true, true, 800, 700)), "");
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(width(), 800.0);
    EXPECT_EQ(height(), 700.0);
    // Not busy afterwards.
    window->action = nullptr;
    // With the hook gone this goes through, which shows that the busy state was cleared when the
    // first request ended.
    ASSERT_EQ(errorText(resizer->requestSize(true, true, 500, 400)), "");
    EXPECT_EQ(width(), 500.0);
}

struct BadSizeCase
{
    const char* name;
    double width, height;
};

class ResizerBadSizeTest : public ResizerTest, public testing::WithParamInterface<BadSizeCase>
{
};

// A bad size is dropped silently: the calls succeed, and neither the window, the event count nor
// the parameter changes.
TEST_P(ResizerBadSizeTest, ChangesNothing)
{
    const BadSizeCase& c = GetParam();
    build(1.0, kWide);
    const int bounds = window->bounds;
    ASSERT_EQ(errorText(resizer->requestSize(true, true, c.width, c.height)), "");
    // The same size by the deferred route; the render() that follows gives it the tick at which it
    // would be applied.
    ASSERT_EQ(errorText(resizer->requestSize(false, true, c.width, c.height)), "");
    render();
    EXPECT_EQ(width(), 960.0);
    EXPECT_EQ(height(), 540.0);
    EXPECT_EQ(window->bounds, bounds);
    EXPECT_EQ(stored(), std::make_pair(960.0, 540.0));
    // The same through the parameter (a preset or the host's state).
    if (std::isfinite(c.width) && std::isfinite(c.height))
    {
        // Values that are not finite are not sent through the parameter. stored() is not compared
        // again, because the parameter itself now holds the bad size; what counts is that the
        // window ignores it.
        setParam(c.width, c.height);
        render();
        EXPECT_EQ(width(), 960.0);
        EXPECT_EQ(window->bounds, bounds);
    }
}

// One axis is bad while the other is a usable 500, so each case also shows that a single bad axis
// rejects both.
const BadSizeCase kBadSizes[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 500.0},
    {"Infinite", 500.0, std::numeric_limits<double>::infinity()},
    {"Zero", 0.0, 500.0},
    {"Negative", 500.0, -5.0},
};

// The generator puts the case name in place of an index, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Resizer, ResizerBadSizeTest, testing::ValuesIn(kBadSizes),
                         [](const testing::TestParamInfo<BadSizeCase>& info)
                         { return std::string(info.param.name); });

} // namespace
