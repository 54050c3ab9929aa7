// The curve editor's model on a real product instance: band parameters to
// point records, the layer dispatch, point building, records back to the
// parameters, point order and labels, and the queries other displays make.
#include "CurveEditorFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "UI/Params/CParamBridge.h"

#include <cmath>

using namespace zun;
using namespace zuntest;

namespace
{

// Both comparisons are false for a NaN, so it comes back unchanged instead of becoming a limit.
double clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// A test calls open first, since bands stays null until then, and uses setBands where it needs
// points. Layers given in the body follow the built-in one, so the first of them has index 1.
class CurveEditorTest : public CurveEditorTestBase
{
protected:
    // An empty body leaves the editor with its bands layer alone. The fixture reports a failed
    // start as text, so an empty string means success, and bands is taken only after the layer
    // count has been checked.
    void open(const std::string& body = "", double gainPower = 1.0)
    {
        ASSERT_EQ(editor.open(w, body, gainPower), "");
        cs = editor.cs;
        ASSERT_GE(cs->layerCount(), 1);
        bands = cs->layer(0);
    }
    // Band values (Hz, dB) on the audio side, then their messages to the editor.
    void setBands(const std::vector<double>& freqs, const std::vector<double>& gainsDb)
    {
        // The count and both item lists are set before the one delivery below, so the editor gets
        // the whole set in one go. Entry i of both lists describes band i.
        w.set("eq.band-count", double(freqs.size()));
        setAudioItems(w, "eq.freq", 0, 0, freqs);
        std::vector<double> factors;
        // The gain parameter holds linear factors, not decibels: 0 dB is stored as 1. The
        // conversion here lets the tests state their gains in the axis's unit.
        for (double db : gainsDb)
            factors.push_back(amplitude(db));
        setAudioItems(w, "eq.gain", 0, 0, factors);
        editor.deliver();
    }

    // Points at layer 0 of the control and is set by open. It is not owned here.
    CControlSurfaceLayerData* bands = nullptr;
};

TEST_F(CurveEditorTest, LayerBindsItsParametersByName)
{
    open();
    EXPECT_EQ(cs->layerCount(), 1);
    EXPECT_EQ(bands->name, CString("bands"));
    EXPECT_EQ(bands->UIParamCount, editor.param("bands", "ui-param-count"));
    EXPECT_EQ(bands->UIParamX, editor.param("bands", "ui-param-x"));
    EXPECT_EQ(bands->UIParamY, editor.param("bands", "ui-param-y"));
    EXPECT_EQ(bands->UIParamBW, editor.param("bands", "ui-param-bw"));
    EXPECT_EQ(bands->UIParamDyn, editor.param("bands", "ui-param-dyn"));
    EXPECT_EQ(bands->UIParamFilterMode, editor.param("bands", "ui-param-filter-mode"));
    EXPECT_EQ(bands->UIParamPrevFilterMode, editor.param("bands", "ui-param-prev-filter-mode"));
    // The coordinates of this layer come from separate x and y parameters, so the slot for a
    // combined one must stay empty.
    EXPECT_EQ(bands->UIParamXY, nullptr);
    EXPECT_TRUE(bands->isEditable);
    EXPECT_TRUE(bands->isSorted);
    EXPECT_NE(bands->minMaxX.get(), nullptr);
    EXPECT_NE(bands->minMaxY.get(), nullptr);
    EXPECT_NE(cs->currentSelection(), nullptr);
}

TEST_F(CurveEditorTest, AudioSideBandValuesBecomeClosedFormPositions)
{
    open();
    // The values are out of order on purpose: 10 Hz comes last but must be sorted first, which
    // tells the point order apart from the item order.
    const std::vector<double> freqs = {31.5, 1000.0, 15000.0, 10.0};
    const std::vector<double> gains = {-6.0, 0.0, 12.5, -30.0};
    setBands(freqs, gains);
    ASSERT_EQ(bands->pointCount, 4);
    for (int i = 0; i < 4; ++i)
    {
        const CControlSurfacePoint& p = bands->pointAt(i);
        // A record holds each coordinate twice: the raw one may leave the range 0 to 1, while the
        // other is limited to it. Comparing both shows that the limit does not overwrite the raw
        // value.
        EXPECT_NEAR(p.rawX, freqFraction(freqs[size_t(i)]), 1e-12) << i;
        EXPECT_NEAR(p.x, clamp01(freqFraction(freqs[size_t(i)])), 1e-12) << i;
        EXPECT_NEAR(p.rawY, gainFraction(gains[size_t(i)]), 1e-12) << i;
        EXPECT_NEAR(p.y, clamp01(gainFraction(gains[size_t(i)])), 1e-12) << i;
    }
    // 10 Hz lies left of the axis: drawn at the edge, kept raw.
    EXPECT_LT(bands->pointAt(3).rawX, 0.0);
    EXPECT_EQ(bands->pointAt(3).x, 0.0);
    // Sorted by x, equal keys in index order.
    ASSERT_EQ(bands->pointOrder.count(), 4);
    // The limited x of item 3 is 0, and 31.5, 1000 and 15000 Hz follow in rising order, so the
    // item indices read 3, 0, 1, 2. The records themselves stay in item order.
    EXPECT_EQ(bands->pointOrder[0], 3);
    EXPECT_EQ(bands->pointOrder[1], 0);
    EXPECT_EQ(bands->pointOrder[2], 1);
    EXPECT_EQ(bands->pointOrder[3], 2);
}

TEST_F(CurveEditorTest, GainAxisWithPowerTwo)
{
    open("", 2.0);
    setBands({100.0, 200.0}, {6.0, -30.0});
    ASSERT_EQ(bands->pointCount, 2);
    EXPECT_NEAR(bands->pointAt(0).y, gainFraction(6.0, 2.0), 1e-12);
    // Below the axis: a power curve folds it onto the bottom.
    EXPECT_EQ(bands->pointAt(1).rawY, 0.0);
}

TEST_F(CurveEditorTest, GrowingThePointCountDispatchesOnlyTheNewItems)
{
    open();
    setBands({100, 200, 300}, {0, 0, 0});
    ASSERT_EQ(bands->pointCount, 3);
    // Recording starts after the first three bands are in place, so the list holds just what the
    // growth causes.
    cs->recording = true;
    ASSERT_EQ(chainText(cs->setLayerPointCount(0, 5)), "");
    // Each entry is a parameter, its first item and the number of items. Growing from 3 to 5
    // points gives first 3 and count 5 - 3 = 2. The comparison also fixes the order of the four
    // parameters.
    const std::vector<Dispatch> expected = {
        {"ui-param-x", 3, 2}, {"ui-param-y", 3, 2}, {"ui-param-bw", 3, 2}, {"ui-param-dyn", 3, 2}};
    EXPECT_EQ(cs->dispatches, expected);
    // Without this the entries from growing would still be in the list, and the check that
    // shrinking dispatches nothing would fail.
    cs->dispatches.clear();
    ASSERT_EQ(chainText(cs->setLayerPointCount(0, 3)), "");
    EXPECT_TRUE(cs->dispatches.empty());
    EXPECT_EQ(bands->pointCount, 3);
    EXPECT_GE(bands->points.count(), 5) << "records beyond the count are kept";
}

TEST_F(CurveEditorTest, CountChangeRebuildsAndRereadsEveryItem)
{
    open();
    setBands({100, 200, 300}, {1, 2, 3});
    cs->recording = true;
    // This time the count changes on the audio side, not through a direct call as in the growing
    // test, and the values of the old items are sent again with it.
    setBands({100, 200, 300, 400, 500}, {1, 2, 3, 4, 5});
    ASSERT_EQ(bands->pointCount, 5);
    bool sawWholeX = false;
    // A first item and a count of 0 together stand for the whole parameter. One such entry for x
    // is enough, as other dispatches may come before or after it.
    for (const Dispatch& d : cs->dispatches)
        sawWholeX = sawWholeX || (d.param == "ui-param-x" && d.first == 0 && d.count == 0);
    EXPECT_TRUE(sawWholeX);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(bands->pointAt(i).x, freqFraction(100.0 * (i + 1)), 1e-12) << i;
        EXPECT_NEAR(bands->pointAt(i).y, gainFraction(i + 1.0), 1e-12) << i;
    }
}

TEST_F(CurveEditorTest, WholeLayerNotificationCoversEveryItemOfTheParameter)
{
    open();
    setBands({100, 200, 300, 400}, {0, 0, 0, 0});
    // Six types are sent for four points, so items 4 and 5 have no visible point but must still
    // reach their records.
    setAudioItems(w, "eq.type", 0, 0, {2, 3, 4, 5, 6, 7});
    editor.deliver();
    // The pair 0, 0 asks for every item, not for none.
    ASSERT_EQ(chainText(cs->onLayerUIParamChange(0, bands->UIParamFilterMode, 0, 0)), "");
    ASSERT_GE(bands->points.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bands->points[i].filterMode, i + 2) << i;
    // Point 1 got type 1 + 2 = 3. There is no layer 5, and the query answers that with -1.
    EXPECT_EQ(cs->getPointFilterMode(CPointRef{0, 1}), 3);
    EXPECT_EQ(cs->getPointFilterMode(CPointRef{5, 1}), -1);
}

TEST_F(CurveEditorTest, DirtyPointsReachTheAudioSideInRuns)
{
    open();
    setBands({100, 200, 300, 400, 500, 600}, {0, 0, 0, 0, 0, 0});
    const double target[] = {50.0, 5000.0, 12000.0};
    // Points 2 and 3 are neighbours and 5 stands alone, so the edits form two runs with the
    // untouched point 4 between them.
    const int points[] = {2, 3, 5};
    for (int k = 0; k < 3; ++k)
    {
        CControlSurfacePoint& p = bands->pointAt(points[k]);
        // The edit changes the raw and the limited coordinate alike, as a position inside the axis
        // has the same value in both. The point is then flagged for the flush that follows.
        p.rawX = p.x = freqFraction(target[k]);
        p.rawY = p.y = gainFraction(3.0 * (k + 1));
        cs->flagPointDirty(CPointRef{0, points[k]});
    }
    ASSERT_EQ(chainText(cs->flushPointEdits()), "");
    editor.deliver();
    for (int k = 0; k < 3; ++k)
    {
        // The tolerance scales with the frequency: 12000 Hz may be off by 1.2e-5, while 50 Hz may
        // be off by only 5e-8.
        EXPECT_NEAR(audioItem(w, "eq.freq", points[k]), target[k], 1e-9 * target[k]) << k;
        EXPECT_NEAR(audioItem(w, "eq.gain", points[k]), amplitude(3.0 * (k + 1)), 1e-9) << k;
    }
    // Point 4 lies in the gap between the runs. A write covering items 2 to 5 as one block with
    // wrong data for the gap would show here.
    EXPECT_NEAR(audioItem(w, "eq.freq", 4), 500.0, 1e-9);
}

TEST_F(CurveEditorTest, LinkedOffsetsClampToTheUnitRange)
{
    open();
    setBands({100, 200}, {0, 0});
    // The offsets are far larger than the range, so each point ends at a limit whatever its start.
    // The low limit is 10 Hz, which lies left of the drawn axis, so the limit is the parameter's
    // range and not the axis.
    cs->queueLinkedOffset(0, 0, 1.2, 0.0, true, false);
    cs->queueLinkedOffset(0, 1, -5.0, 0.0, true, false);
    ASSERT_EQ(chainText(cs->flushPointEdits()), "");
    editor.deliver();
    EXPECT_NEAR(audioItem(w, "eq.freq", 0), 30000.0, 1e-6);
    EXPECT_NEAR(audioItem(w, "eq.freq", 1), 10.0, 1e-9);
}

TEST_F(CurveEditorTest, BatchHoldsEchoesUntilItEnds)
{
    open();
    setBands({100, 200}, {0, 0});
    const double before = bands->pointAt(0).x;
    cs->beginParamBatch();
    setAudioItems(w, "eq.freq", 0, 0, {1000.0});
    editor.deliver();
    // The new frequency has been delivered, yet the record must keep its old x exactly while the
    // batch is open. Ending the batch applies the held value.
    EXPECT_EQ(bands->pointAt(0).x, before);
    ASSERT_EQ(chainText(cs->endParamBatch()), "");
    EXPECT_NEAR(bands->pointAt(0).x, freqFraction(1000.0), 1e-12);
}

TEST_F(CurveEditorTest, LabelsFollowTheBaseAndTheLimits)
{
    open();
    // Ten bands make index 9 an existing point and index 10 a missing one. Both give an empty
    // label, the first because of the limit and the second because there is no such point.
    setBands({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, std::vector<double>(10, 0.0));
    EXPECT_EQ(cs->getPointLabel(CPointRef{0, 0}), CString("1"));
    EXPECT_EQ(cs->getPointLabel(CPointRef{0, 8}), CString("9"));
    // "max-point-number-shown" 9: the tenth has none.
    EXPECT_EQ(cs->getPointLabel(CPointRef{0, 9}), CString());
    EXPECT_EQ(cs->getPointLabel(CPointRef{0, 10}), CString());
}

TEST_F(CurveEditorTest, QueriesOfOtherDisplays)
{
    open();
    setBands({100, 200, 300}, {0, 0, 0});
    // Type 0 switches a band off, so band 1 is the one the later queries leave out.
    setAudioItems(w, "eq.type", 0, 0, {1, 0, 1});
    editor.deliver();
    CControlSurfaceSelection* sel = cs->currentSelection();
    ASSERT_NE(sel, nullptr);

    // Empty selection: every item counts as selected.
    EXPECT_TRUE(cs->isInSelection(bands->UIParamY, 2));
    CArray<int32_t> colored;
    CArray<int32_t> previous;
    // The result tells whether the set of bands changed since the last query. Asking for band 2
    // again therefore returns false.
    EXPECT_TRUE(cs->getColorizedBands(2, colored, previous));
    ASSERT_EQ(colored.count(), 1);
    EXPECT_EQ(colored[0], 2);
    EXPECT_FALSE(cs->getColorizedBands(2, colored, previous));

    // Band 1 is switched off: not colourised unless asked for.
    sel->add(CPointRef{0, 0}, true);
    sel->add(CPointRef{0, 1}, true);
    EXPECT_TRUE(cs->isInSelection(bands->UIParamY, 1));
    EXPECT_FALSE(cs->isInSelection(bands->UIParamY, 2));
    // Band 0 is selected, but the bandwidth parameter does not answer for the selection as the y
    // parameter does.
    EXPECT_FALSE(cs->isInSelection(bands->UIParamBW, 0));
    // With -1 no single band is asked for, so the selection decides: of bands 0 and 1 only 0 is
    // switched on. The second array returns the set before the change, which was band 2.
    EXPECT_TRUE(cs->getColorizedBands(-1, colored, previous));
    ASSERT_EQ(colored.count(), 1);
    EXPECT_EQ(colored[0], 0);
    ASSERT_EQ(previous.count(), 1);
    EXPECT_EQ(previous[0], 2);
    // Naming band 1 adds it although it is switched off, after the selected band 0.
    EXPECT_TRUE(cs->getColorizedBands(1, colored, previous));
    ASSERT_EQ(colored.count(), 2);
    EXPECT_EQ(colored[1], 1);

    EXPECT_NEAR(cs->getBandValue(1), freqFraction(200.0), 1e-12);
    EXPECT_EQ(cs->getBandValue(bands->points.count()), 0.0);
    EXPECT_EQ(cs->getBandValue(-1), 0.0);
    // No such layer exists, so even the valid band index 0 yields 0.
    cs->activeLayer = 7;
    EXPECT_EQ(cs->getBandValue(0), 0.0);
}

struct BuildCase
{
    // Also becomes the suffix of the generated test's name, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    const char* layer; // a layer element without parameters
    std::vector<CControlSurfacePoint> expected;
};

// The default base 49 is the character code of '1', the first label of a layer that sets no other
// base.
CControlSurfacePoint pt(double x, double y, int colour = 0, int kind = 0, uint32_t base = 49)
{
    CControlSurfacePoint p;
    p.x = p.rawX = x;
    p.y = p.rawY = y;
    p.colorIndex = colour;
    p.kind = kind;
    p.basePointNum = base;
    return p;
}

// Balancing spreads n points evenly, so three get 0, 0.5 and 1, along x if vertical and along y if
// not; a single one gets 0.5. A coordinate given on a child wins, as 0.9 does. A child colour of
// -1 takes the layer's colour, but a missing one gives 0. An unknown child kind falls back to the
// layer's kind, and an unknown layer kind to 0.
const BuildCase kBuildCases[] = {
    {"CountOneBalanced",
     R"(<ui:control-surface-layer _name="l" point-count="1" is-balanced="true"/>)",
     {pt(0, 0.5)}},
    {"CountOneUnbalanced", R"(<ui:control-surface-layer _name="l" point-count="1"/>)", {pt(0, 0)}},
    {"ChildrenBalancedVertical",
     R"(<ui:control-surface-layer _name="l" is-balanced="true" is-vertical="true">
          <ui:cs-point/><ui:cs-point/><ui:cs-point/></ui:control-surface-layer>)",
     {pt(0, 0), pt(0.5, 0), pt(1, 0)}},
    {"ChildrenBalancedHorizontal",
     R"(<ui:control-surface-layer _name="l" is-balanced="true">
          <ui:cs-point/><ui:cs-point y="0.9"/><ui:cs-point/></ui:control-surface-layer>)",
     {pt(0, 0), pt(0, 0.9), pt(0, 1)}},
    {"ChildColours",
     R"(<ui:control-surface-layer _name="l" color="4"><ui:cs-point color="-1"/><ui:cs-point/>
          <ui:cs-point color="2"/></ui:control-surface-layer>)",
     {pt(0, 0, 4), pt(0, 0, 0), pt(0, 0, 2)}},
    {"ChildKinds",
     R"(<ui:control-surface-layer _name="l" kind="anchor"><ui:cs-point kind="other"/>
          <ui:cs-point kind="point"/></ui:control-surface-layer>)",
     {pt(0, 0, 0, 3), pt(0, 0, 0, 0)}},
    {"UnknownLayerKindKeepsPoint",
     R"(<ui:control-surface-layer _name="l" kind="other" point-count="1"/>)",
     {pt(0, 0, 0, 0)}},
    {"CountTakesTheLabelBase",
     R"(<ui:control-surface-layer _name="l" base-point-num="A" point-count="2"/>)",
     {pt(0, 0, 0, 0, 'A'), pt(0, 0, 0, 0, 'A')}},
    {"ChildrenKeepTheDefaultLabelBase",
     R"(<ui:control-surface-layer _name="l" base-point-num="A"><ui:cs-point/></ui:control-surface-layer>)",
     {pt(0, 0, 0, 0, 49)}},
};

class PointBuildTest : public CurveEditorTest, public testing::WithParamInterface<BuildCase>
{
};

TEST_P(PointBuildTest, PointsFromAttributesAndChildren)
{
    open(GetParam().layer);
    ASSERT_EQ(cs->layerCount(), 2);
    CControlSurfaceLayerData* l = cs->layer(1);
    const auto& expected = GetParam().expected;
    ASSERT_EQ(l->pointCount, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const CControlSurfacePoint& p = l->pointAt(int(i));
        EXPECT_EQ(p.x, expected[i].x) << i;
        EXPECT_EQ(p.y, expected[i].y) << i;
        EXPECT_EQ(p.colorIndex, expected[i].colorIndex) << i;
        EXPECT_EQ(p.kind, expected[i].kind) << i;
        EXPECT_EQ(p.basePointNum, expected[i].basePointNum) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, PointBuildTest, testing::ValuesIn(kBuildCases),
                         [](const testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST_F(CurveEditorTest, FixedCoordinatesSurviveARebuildAndFreeOnesDoNot)
{
    open(R"(<ui:control-surface-layer _name="l"><ui:cs-point x="0.25" y="0.5" is-fixed-x="true"/>
              <ui:cs-point x="0.75" y="0.5"/></ui:control-surface-layer>)");
    CControlSurfaceLayerData* l = cs->layer(1);
    // Both records are moved away from their attributes, so the rebuild has something to restore.
    // The fixed x returns to 0.25, while the free one keeps the 0.9 it was moved to.
    l->pointAt(0).x = 0.9;
    l->pointAt(1).x = 0.9;
    CControlSurfaceLayer* layer =
        objectAs<CControlSurfaceLayer>(editor.root->findObject(CString("ui.top.cs.l")));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(chainText(layer->buildPoints()), "");
    EXPECT_EQ(l->pointAt(0).x, 0.25);
    EXPECT_EQ(l->pointAt(1).x, 0.9);
}

struct AutoTypeCase
{
    const char* text;
    std::vector<std::array<int, 3>> ranges; // low, high, type
};

// Fields are trimmed, empty ones are skipped, and text that is no number counts as 0, so "x" gives
// type 0. An incomplete triple at the end is dropped, as with the trailing 200, 2000.
const AutoTypeCase kAutoTypes[] = {
    {"", {}},
    {"20, 200, 2, 200, 2000", {{20, 200, 2}}},
    {"20,200", {}},
    {" 20 ,\t200\n, x , 5,6,7", {{20, 200, 0}, {5, 6, 7}}},
    {",,20,,200,3,", {{20, 200, 3}}},
};

class BandAutoTypeTest : public testing::TestWithParam<AutoTypeCase>
{
};

TEST_P(BandAutoTypeTest, TriplesOfLowHighType)
{
    CArray<CControlSurfaceBase::CBandAutoType> out;
    CControlSurfaceBase::parseBandAutoTypes(CString(GetParam().text), out);
    ASSERT_EQ(out.count(), int(GetParam().ranges.size()));
    for (int i = 0; i < out.count(); ++i)
    {
        EXPECT_EQ(out[i].low, GetParam().ranges[size_t(i)][0]);
        EXPECT_EQ(out[i].high, GetParam().ranges[size_t(i)][1]);
        EXPECT_EQ(out[i].type, GetParam().ranges[size_t(i)][2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BandAutoTypeTest, testing::ValuesIn(kAutoTypes));

} // namespace

namespace
{

TEST_F(CurveEditorTest, HidePointsEmptiesTheSelectionAndHoverChangesNothing)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true" point-count="2">
              <ui:ui-param _name="ui-param-hide-points" is-simple-attr="true"/>
              <ui:ui-param _name="ui-param-hover" is-simple-attr="true"/></ui:control-surface-layer>)");
    CControlSurfaceLayerData* l = cs->layer(1);
    ASSERT_NE(l->UIParamHidePoints, nullptr);
    ASSERT_NE(l->UIParamHover, nullptr);
    cs->switchSelection();
    CControlSurfaceSelection* sel = cs->currentSelection();
    sel->add(CPointRef{1, 0}, true);
    sel->currentPoint = CPointRef{1, 0};
    // Hover is set first, with the same text, to show that a change of a simple attribute does not
    // clear the selection by itself.
    ASSERT_EQ(chainText(l->UIParamHover->setSimpleAttrText(CString("1"), true)), "");
    EXPECT_EQ(sel->points.count(), 1);
    EXPECT_FALSE(l->isPointsHidden);
    ASSERT_EQ(chainText(l->UIParamHidePoints->setSimpleAttrText(CString("1"), true)), "");
    EXPECT_TRUE(l->isPointsHidden);
    EXPECT_EQ(sel->points.count(), 0);
    // The current point is kept apart from the selected points, so it needs its own reset to the
    // default reference.
    EXPECT_EQ(sel->currentPoint, CPointRef{});
}

} // namespace
