// The curve editor's links and deferred work: rulers that take the plot's pixel
// range, hairline children in slider mode, the current point that follows the
// selection parameter at the next frame, axis changes that re-read only their
// own parameters, and the hold period that ends on the unhold timer's tick.
#include "CurveEditorFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

using namespace zun;
using namespace zuntest;

namespace
{

class LinksTest : public CurveEditorTestBase
{
protected:
    void SetUp() override
    {
        static const std::string analysis = chainText(
            findCreator(CString("ui:ruler")) ? nullptr : registerCreatorTable(g_uiAnalysisCreators));
        ASSERT_EQ(analysis, "");
        CurveEditorTestBase::SetUp();
    }
    void open(const std::string& body, const std::string& csAttrs = "", double scale = 1.0,
              const std::string& siblings = "")
    {
        ASSERT_EQ(editor.open(w, body, 1.0, csAttrs, 201, 101, siblings), "");
        cs = editor.cs;
        ASSERT_EQ(editor.layout(scale), "");
    }
    void bands(const std::vector<double>& freqs)
    {
        w.set("eq.band-count", double(freqs.size()));
        setAudioItems(w, "eq.freq", 0, 0, freqs, false);
        editor.deliver();
    }

    // Both rulers take the plot's range, the maximum at startPos: the top,
    // and the right end.
    void expectRulersSpanThePlot(CRuler* rv, CRuler* rh)
    {
        const double* p = cs->displayModel.plotRect;
        EXPECT_TRUE(rv->isScaleRangeFixed);
        EXPECT_TRUE(rh->isScaleRangeFixed);
        EXPECT_DOUBLE_EQ(rv->scale().startPos, p[1]);
        EXPECT_DOUBLE_EQ(rv->scale().endPos, p[1] + p[3] - 1.0);
        EXPECT_DOUBLE_EQ(rh->scale().startPos, p[0] + p[2] - 1.0);
        EXPECT_DOUBLE_EQ(rh->scale().endPos, p[0]);
    }
};

// Rulers beside the control, left (vertical) and bottom (horizontal).
const char* const kRulers = R"(
    <ui:ruler _name="rv" placement="left" width="20" height="101" hairline-lengths="0 0 0 0" min-max="ui.mm-y" ruled-view="^cs"/>
    <ui:ruler _name="rh" placement="bottom" width="201" height="20" hairline-lengths="0 0 0 0" min-max="ui.mm-x" ruled-view="^cs"/>)";

TEST_F(LinksTest, RulersTakeThePlotsPixelRange)
{
    open("", R"(ruler="ui.top.rv  ui.top.rh")", 1.5, kRulers);
    ASSERT_EQ(cs->linkTargets.rulers.count(), 2);
    auto* rv = cs->linkTargets.rulers[0].get();
    auto* rh = cs->linkTargets.rulers[1].get();
    ASSERT_NE(rv, nullptr);
    ASSERT_NE(rh, nullptr);
    ASSERT_TRUE(rv->isVertical());
    ASSERT_FALSE(rh->isVertical());
    // A second pass lays out what the first queued.
    ASSERT_EQ(editor.layout(1.5), "");
    expectRulersSpanThePlot(rv, rh);
    EXPECT_GT(rh->scale().startPos, 200.0); // 201 units at 1.5: window pixels
}

TEST_F(LinksTest, RulersFollowAChangedPlotOnly)
{
    open("", R"(ruler="ui.top.rv ui.top.rh")", 1.0, kRulers);
    CRuler* rv = cs->linkTargets.rulers[0].get();
    ASSERT_NE(rv, nullptr);
    const double before = rv->scale().endPos;
    // Unchanged: the ruler keeps what it has, even a value of its own.
    rv->scale().endPos = -7.0;
    cs->updatePlotRect();
    EXPECT_EQ(rv->scale().endPos, -7.0);
    cs->displayModel.plotRect[3] = 50.0; // a change the next computation undoes
    cs->updatePlotRect();
    EXPECT_DOUBLE_EQ(rv->scale().endPos, before);
    EXPECT_DOUBLE_EQ(rv->scale().endPos, cs->displayModel.plotRect[1] + cs->displayModel.plotRect[3] - 1.0);
}

const char* const kLabelledRulers = R"(
    <ui:ruler _name="rv" placement="left" width="20" height="100%" hairline-lengths="2 4 6 8" min-max="ui.mm-y" ruled-view="^cs"
        ruler-size="20" ruler-stepping="3/6/12" is-show-hairlines="true" is-show-labels="true" label-area-path="ui.top.lv"/>
    <ui:ruler _name="rh" placement="bottom" width="100%" height="18" hairline-lengths="2 4 6 8" min-max="ui.mm-x" ruled-view="^cs"
        ruler-size="18" ruler-stepping="1/1/1" is-show-hairlines="true" is-show-labels="true" label-area-path="ui.top.lh"/>
    <ui:ruler-area _name="lv" placement="overlay"/><ui:ruler-area _name="lh" placement="overlay"/>)";

// Point-number labels move with the points while the rulers take the plot's
// range: the load lays everything out once and settles.
TEST_F(LinksTest, LoadWithPointLabelsAndRulersSettles)
{
    w.set("eq.band-count", 4.0);
    setAudioItems(w, "eq.freq", 0, 0, {60.0, 400.0, 2500.0, 9000.0}, false);
    open("", R"(ruler="ui.top.rv ui.top.rh")", 1.0, kLabelledRulers);
    ASSERT_EQ(editor.layout(2.0), "");
    auto* rv = objectAs<CRuler>(editor.root->findObject(CString("ui.top.rv")));
    auto* rh = objectAs<CRuler>(editor.root->findObject(CString("ui.top.rh")));
    ASSERT_NE(rv, nullptr);
    ASSERT_NE(rh, nullptr);
    // Each ruler is its "ruler-size" thick in window pixels and spans the plot.
    EXPECT_DOUBLE_EQ(rv->viewArea()->totalArea().width, 40.0);
    EXPECT_DOUBLE_EQ(rh->viewArea()->totalArea().height, 36.0);
    expectRulersSpanThePlot(rv, rh);
    EXPECT_GT(rv->scale().marks.count(), 0);
    EXPECT_EQ(cs->childViews.pointNumberLabels.count(), 4);
}

TEST_F(LinksTest, HairlinesFollowTheSliders)
{
    open(R"(<ui:control-surface-layer _name="s" is-editable="true" point-count="3" is-balanced="true"/>)",
         R"(is-slider-mode="true" ruler-stepping="1/2/4")");
    ASSERT_EQ(cs->displayModel.sliderCount, 3);
    ASSERT_EQ(cs->childViews.hairlineViews.count(), 3);
    ASSERT_EQ(cs->linkTargets.rulers.count(), 6);
    CView* first = cs->childViews.hairlineViews[0].get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getAttrString("ruler-stepping"), CString("1/2/4"));
    EXPECT_EQ(cs->linkTargets.rulers[0].boundName, first->getFullName() + ".ruler1");
    EXPECT_EQ(cs->linkTargets.rulers[1].boundName, first->getFullName() + ".ruler2");
    // The next layout pass places them on their knobs.
    ASSERT_EQ(editor.layout(1.0), "");
    for (int s = 0; s < 3; ++s)
    {
        CView* h = cs->childViews.hairlineViews[s].get();
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->viewArea()->totalArea().x - cs->lastTotalArea().x,
                    cs->displayModel.sliders[s].knobPosition[0] - cs->lastTotalArea().x -
                        cs->displayModel.sliders[s].rect[2] / 2,
                    1.0)
            << s;
    }
    const CString lastName = cs->childViews.hairlineViews[2].get()->getFullName();
    ASSERT_EQ(chainText(cs->setLayerPointCount(1, 1)), "");
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    ASSERT_EQ(chainText(cs->updateHairlines()), "");
    EXPECT_EQ(cs->childViews.hairlineViews.count(), 1);
    EXPECT_EQ(cs->linkTargets.rulers.count(), 2);
    EXPECT_EQ(editor.root->findObject(lastName), nullptr);
}

TEST_F(LinksTest, CurrentPointFollowsTheSelectionParameterAtTheNextFrame)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true">
              <ui:ui-param _name="ui-param-sel" is-simple-attr="true"/>
              <ui:cs-point x="0.2"/><ui:cs-point x="0.4"/><ui:cs-point x="0.6"/></ui:control-surface-layer>)");
    CUIParam* sel = cs->layer(1)->UIParamSel;
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(chainText(sel->setSimpleAttrText(CString("2"), true)), "");
    // Nothing changes before the frame.
    EXPECT_EQ(cs->currentSelection()->currentPoint, CPointRef{});
    EXPECT_EQ(cs->pointFocus.pendingCurrentPoint, (CPointRef{1, 1}));
    cs->prepareDraw();
    EXPECT_EQ(cs->currentSelection()->currentPoint, (CPointRef{1, 1}));
    EXPECT_TRUE(cs->currentSelection()->contains(CPointRef{1, 1}));
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 1);
    EXPECT_EQ(cs->pointFocus.pendingCurrentPoint, CPointRef{});
    // 0: the layer has no current point, at once.
    ASSERT_EQ(chainText(sel->setSimpleAttrText(CString("0"), true)), "");
    EXPECT_EQ(cs->currentSelection()->currentPoint, CPointRef{});
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);
}

TEST_F(LinksTest, AxisChangeRereadsOnlyItsOwnParameter)
{
    open("");
    bands({100.0, 1000.0});
    cs->recording = true;
    CObject* mmx = editor.root->findObject(CString("ui.mm-x"));
    ASSERT_NE(mmx, nullptr);
    ASSERT_EQ(chainText(mmx->setAttr(CString("max"), CString("10000"), true)), "");
    const std::vector<Dispatch> expected = {{"ui-param-x", 0, 0}};
    EXPECT_EQ(cs->dispatches, expected);
    EXPECT_NEAR(cs->layer(0)->pointAt(1).x, freqFraction(1000.0, 10000.0), 1e-12);
    // A sender that is no axis is logged and ignored.
    cs->dispatches.clear();
    CAttrMap args;
    args[CString("sender")].setText(CString("ui.top"));
    ASSERT_EQ(chainText(cs->runEvent(CString("min-max-update"), args)), "");
    EXPECT_TRUE(cs->dispatches.empty());
}

TEST_F(LinksTest, UnholdTimerEndsTheBatchAndGoesOnTheBridge)
{
    open(R"(<template _name="unhold-tpl" _data="true"><ui:view/></template>)",
         R"(interval-timer-tag="unhold-tpl" unhold-time="0.25")");
    bands({100.0, 200.0, 300.0});
    CControlSurfaceLayerData* data = cs->layer(0);
    const double before = data->pointAt(1).x;
    cs->beginParamBatch();
    setAudioItems(w, "eq.freq", 0, 1, {2000.0, 3000.0}, false);
    editor.deliver();
    EXPECT_EQ(data->pointAt(1).x, before);

    ASSERT_EQ(chainText(cs->startUnholdTimer()), "");
    CObject* timer = cs->linkTargets.unholdTimer.get();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttrDouble("interval"), 0.25);
    // A second release ends the running batch first and starts a new timer.
    ASSERT_EQ(chainText(cs->startUnholdTimer()), "");
    ASSERT_NE(cs->linkTargets.unholdTimer.get(), nullptr);
    EXPECT_NEAR(data->pointAt(1).x, freqFraction(2000.0), 1e-12);
    cs->beginParamBatch();
    setAudioItems(w, "eq.freq", 0, 0, {50.0}, false);
    editor.deliver();
    cs->recording = true;

    // The tick runs inside the timer's own event.
    CObject* second = cs->linkTargets.unholdTimer.get();
    ASSERT_EQ(chainText(second->sendEvent(CString("tick"), false)), "");
    EXPECT_EQ(cs->linkTargets.unholdTimer.get(), nullptr);
    EXPECT_NEAR(data->pointAt(0).x, freqFraction(50.0), 1e-12);
    const std::vector<Dispatch> once = {{"ui-param-x", 0, 1}};
    EXPECT_EQ(cs->dispatches, once);
    // Both timers go when the event bridge runs.
    editor.context->pumpEvents();
    int timers = 0;
    for (int i = 0; i < cs->childCount(); ++i)
        timers += cs->child(i)->getName() == CString("unhold-timer");
    EXPECT_EQ(timers, 0);
}

TEST_F(LinksTest, UnholdTimerTicksOnTheManualClock)
{
    open(R"(<template _name="unhold-tpl" _data="true"><ui:interval-timer/></template>)",
         R"(interval-timer-tag="unhold-tpl" unhold-time="0.25")", 1.0,
         R"(<test:render-source _name="win"/>)");
    CObject* top = editor.root->findObject(CString("ui.top"));
    ASSERT_EQ(chainText(top->setAttr(CString("window"), CString("ui.top.win"), true)), "");
    CObject* win = editor.root->findObject(CString("ui.top.win"));
    ASSERT_NE(win, nullptr);
    bands({100.0, 200.0, 300.0});
    CControlSurfaceLayerData* data = cs->layer(0);
    const double before = data->pointAt(1).x;
    cs->beginParamBatch();
    ASSERT_EQ(chainText(cs->startUnholdTimer()), "");
    ASSERT_NE(cs->linkTargets.unholdTimer.get(), nullptr);
    setAudioItems(w, "eq.freq", 0, 1, {2000.0}, false);
    editor.deliver();
    cs->recording = true;

    auto& clock = editor.context->manualClock();
    const auto render = [&](double seconds)
    {
        clock.advanceSeconds(seconds);
        ASSERT_EQ(chainText(win->sendEvent(CString("render"), false)), "");
    };
    // Frames before the hold time leave the batch collecting.
    render(0.1);
    render(0.1);
    EXPECT_NE(cs->linkTargets.unholdTimer.get(), nullptr);
    EXPECT_EQ(data->pointAt(1).x, before);
    EXPECT_TRUE(cs->dispatches.empty());
    // The frame past it ends the batch: the change arrives once.
    render(0.1);
    EXPECT_EQ(cs->linkTargets.unholdTimer.get(), nullptr);
    EXPECT_NEAR(data->pointAt(1).x, freqFraction(2000.0), 1e-12);
    const std::vector<Dispatch> once = {{"ui-param-x", 1, 1}};
    EXPECT_EQ(cs->dispatches, once);
    editor.context->pumpEvents();
    render(1.0);
    EXPECT_EQ(cs->dispatches, once);
    int timers = 0;
    for (int i = 0; i < cs->childCount(); ++i)
        timers += cs->child(i)->getName() == CString("unhold-timer");
    EXPECT_EQ(timers, 0);
}

} // namespace
