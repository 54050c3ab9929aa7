// The simple-XY mode against an audio side of its own: a two-component
// parameter whose items the control keeps in x order, and a raw data
// parameter carrying the whole curve as one block.
#include "ParamsFixture.h"

#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CMinMax.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include "Core/Containers/CBuffer.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace paramtest;

namespace
{

// The three default items are already in x order, and their values are the starting point of the
// XY tests. The limits 0 and 1 make the normalised values equal to the numbers written here.
const char* const kXYDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="4"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="xy" visual-name="XY" element-size="2" is-storable="true"
                 converter="shared::cvt.real" converter2="shared::cvt.real"
                 min-values="0 0" max-values="1 1" def-values="0.1 0.5,0.4 0.2,0.7 0.9"/>
  </core:object>
</shared>)";

const char* const kXYEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="xy" interface-client="ui.interface-client" param="plugin.xy"/>
  </ui:ui-event-bridge>
</editor>)";

// The palette a root view asks for: one grey for every name.
class CXYPalette : public CObject, public CViewPalette
{
public:
    // The class has two bases; its handler table is the one of CObject.
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CXYPalette() { grey.setLinear(128, 128, 128); }
    // The name and the second argument are ignored. The returned pointer refers to a member, so it
    // is valid only while the palette lives.
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

// Counts what reaches the layers from the parameters.
class CCountingSurface : public CControlSurface
{
public:
    // Counts the call and passes it on, so the control behaves as it would without the counter.
    // Calls a test makes itself count too.
    CError* onLayerUIParamChange(int layer, CUIParam* param, int first, int count) override
    {
        ++changes;
        return CControlSurface::onLayerUIParamChange(layer, param, first, count);
    }
    // Set-up already raises this, so a test that checks it sets it back to 0 first.
    int changes = 0;
};

void registerXYCreators()
{
    // The initialiser of a local static runs once per process, so the tables are registered a
    // single time although every test's set-up comes through here.
    static const bool once = []
    {
        registerParamsTestCreators();
        // An error from these two tables is released and ignored, while the curve editor's table
        // and the test's own must register without one.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        deleteError(registerCreatorTable(g_uiListsCreators));
        EXPECT_EQ(errorText(registerCreatorTable(g_uiCurveEditorCreators)), "");
        static const CCreatorEntry table[] = {creatorEntry<CCountingSurface>("test:xy-surface"),
                                              creatorEntry<CXYPalette>("test:xy-palette"), kEndOfCreators};
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

// The palette, a root view and a 101 x 101 control in simple-XY mode on the
// test audio side; the fixtures add their layer.
class XYSurfaceTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        // The creators have to be known before anything is built from their names. The palette is
        // then added ahead of the root view that asks for it.
        registerXYCreators();
        ParamsTest::SetUp();
        add(ui, "test:xy-palette", "palette");
        CObject* top =
            add(ui, "ui:view", "top", {{"is-root-view", "true"}, {"width", "101"}, {"height", "101"}});
        ASSERT_NE(top, nullptr);
        // The test's own type name creates the counting control, so the cast gives null if
        // anything else was built.
        cs = objectAs<CCountingSurface>(add(top, "test:xy-surface", "cs",
                                            {{"interface-client", "ui.interface-client"},
                                             {"is-simple-xy-param-mode", "true"},
                                             {"width", "101"},
                                             {"height", "101"}}));
        ASSERT_NE(cs, nullptr);
    }

    CCountingSurface* cs = nullptr;
};

class XYTest : public XYSurfaceTest
{
protected:
    void SetUp() override
    {
        // The control after the bridge has its items, so the layer reads them at once.
        XYSurfaceTest::SetUp();
        // A fatal assertion in the base set-up leaves only that function. Without this check the
        // code below would go on with a control that may be null.
        if (HasFatalFailure())
            return;
        CObject* layerObject =
            add(cs, "ui:control-surface-layer", "xy-layer", {{"is-editable", "true"}, {"is-sorted", "true"}});
        ASSERT_NE(layerObject, nullptr);
        // Binding the layer's parameter to the bridge is what connects its points to the audio
        // side's items.
        add(layerObject, "ui:ui-param", "ui-param-xy", {{"bridge", "ui.xy"}});
        deliver();
        xy = objectAs<CUIParam>(root->findObject(CString("ui.top.cs.xy-layer.ui-param-xy")));
        ASSERT_NE(xy, nullptr);
        ASSERT_EQ(xy->getItemCount(-1), 3);
        // Asks for the whole parameter, so the records are filled before a test starts. The three
        // items must give three points.
        ASSERT_EQ(errorText(cs->onLayerUIParamChange(0, xy, 0, 0)), "");
        ASSERT_EQ(cs->layer(0)->pointCount, 3);
    }

    // The documents are virtual so that fixtures on the same control can differ in their
    // parameters; the whole-curve fixture below supplies its own pair.
    const char* definitionsDocument() const override { return kXYDefinitions; }
    const char* editorDocument() const override { return kXYEditor; }
    std::vector<const char*> paramNames() const override { return {"xy"}; }

    // The audio side's (x, y) items.
    std::vector<std::pair<double, double>> stored()
    {
        std::vector<std::pair<double, double>> out;
        for (int i = 0; i < xy->getItemCount(-1); ++i)
        {
            // The two components of an item are x and y, in that order.
            const CUIParamValue v = xy->getNormValue(i, -1);
            out.emplace_back(v.v[0], v.v[1]);
        }
        return out;
    }

    // The layer's parameter, looked up by path during set-up and not owned by the fixture.
    CUIParam* xy = nullptr;
};

// Dragged point 0 to a new place while point 2 was selected and active.
struct SortCase
{
    const char* name;
    double x;
    double y;
    std::vector<std::pair<double, double>> order; // after the write-back
    // Past both others, item 0 ends at index 2. Moved to x = 0.7 it ends at 1, because it had the
    // lower index and so stays ahead of the former item 2 with the same x.
    int draggedTo;                                // where the dragged item ends up
    // Changes to 1 only when the dragged item passes it, as a move to x = 0.9 does; otherwise it
    // stays 2.
    int selectedTo;                               // where former item 2 ends up
};

class XYSortTest : public XYTest, public testing::WithParamInterface<SortCase>
{
};

TEST_P(XYSortTest, FlushKeepsItemsInXOrderAndRenumbersReferences)
{
    const SortCase& c = GetParam();
    CControlSurfaceLayerData* data = cs->layer(0);
    ASSERT_NE(cs->currentSelection(), nullptr);
    // The selection, the active points and the dragged point each hold indices of their own. All
    // three are filled here because the sort has to renumber every one of them.
    cs->currentSelection()->add(CPointRef{0, 2}, false);
    cs->dragState.activePoints.add(CPointRef{0, 2});
    cs->dragState.draggedPoint = CPointRef{0, 0};
    // Puts the control in the state of a drag that has already moved, without sending any mouse
    // events.
    cs->dragState.isPointDragActive = 1;
    cs->dragState.isDragMoved = 1;
    // The edit is made in the record of item 0 and flagged. The flush then writes it and brings
    // the items into order.
    CControlSurfacePoint& p = data->pointAt(0);
    p.rawX = p.x = c.x;
    p.rawY = p.y = c.y;
    cs->flagPointDirty(CPointRef{0, 0});
    ASSERT_EQ(errorText(cs->flushPointEdits()), "");
    deliver();

    const auto items = stored();
    ASSERT_EQ(items.size(), c.order.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_NEAR(items[i].first, c.order[i].first, 1e-9) << i;
        EXPECT_NEAR(items[i].second, c.order[i].second, 1e-9) << i;
        // The layer's own records must follow the new order too, not just the parameter's items.
        EXPECT_NEAR(data->pointAt(int(i)).x, c.order[i].first, 1e-9) << i;
    }
    // The reference follows the point and not the index: after a move past one item, the dragged
    // point is {0, 1}.
    EXPECT_EQ(cs->dragState.draggedPoint, (CPointRef{0, c.draggedTo}));
    ASSERT_EQ(cs->dragState.activePoints.count(), 1);
    EXPECT_EQ(cs->dragState.activePoints[0], (CPointRef{0, c.selectedTo}));
    ASSERT_EQ(cs->currentSelection()->points.count(), 1);
    EXPECT_EQ(cs->currentSelection()->points[0], (CPointRef{0, c.selectedTo}));
}

// The items start at (0.1, 0.5), (0.4, 0.2), (0.7, 0.9); equal x keep their
// index order.
INSTANTIATE_TEST_SUITE_P(
    Drags, XYSortTest,
    testing::Values(SortCase{"InPlace", 0.2, 0.6, {{0.2, 0.6}, {0.4, 0.2}, {0.7, 0.9}}, 0, 2},
                    SortCase{"PastOne", 0.5, 0.3, {{0.4, 0.2}, {0.5, 0.3}, {0.7, 0.9}}, 1, 2},
                    SortCase{"PastBoth", 0.9, 0.1, {{0.4, 0.2}, {0.7, 0.9}, {0.9, 0.1}}, 2, 1},
                    SortCase{"EqualKeyStaysFirst", 0.4, 0.8, {{0.4, 0.8}, {0.4, 0.2}, {0.7, 0.9}}, 0, 2},
                    SortCase{"EqualToLast", 0.7, 0.0, {{0.4, 0.2}, {0.7, 0.0}, {0.7, 0.9}}, 1, 2}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(XYTest, AnOrderPreservingSortWritesNothing)
{
    const auto items = stored();
    // Clears what set-up counted, so any change seen below comes from the sort.
    cs->changes = 0;
    ASSERT_EQ(errorText(cs->sortSimpleXYPoints(0, -1, nullptr)), "");
    deliver();
    // Exact comparison is right here, since nothing may have been written at all.
    EXPECT_EQ(stored(), items);
    EXPECT_EQ(cs->changes, 0);
}

TEST_F(XYTest, ANewPositionIsFiledAmongTheItems)
{
    const double at[2] = {0.5, 0.25};
    cs->changes = 0;
    // With a position given, the sort adds an item for it. An x of 0.5 falls between 0.4 and 0.7,
    // so the new item gets index 2 and the last one moves to 3.
    ASSERT_EQ(errorText(cs->sortSimpleXYPoints(0, -1, at)), "");
    deliver();
    const std::vector<std::pair<double, double>> expected = {{0.1, 0.5}, {0.4, 0.2}, {0.5, 0.25}, {0.7, 0.9}};
    const auto items = stored();
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_NEAR(items[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(items[i].second, expected[i].second, 1e-9) << i;
    }
    // The counterpart of the sort that writes nothing: a real change has to reach the layer.
    EXPECT_GT(cs->changes, 0);
}

// Without a count parameter the layer counts its position parameter's items
// and may hold 999; a layer without one counts nothing and holds nothing.
TEST_F(XYTest, PointCountIsThePositionItemsUpTo999)
{
    uint32_t n = 0;
    uint32_t max = 0;
    ASSERT_EQ(errorText(cs->getPointCount(0, n, max, -1)), "");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(max, 999u);
    EXPECT_EQ(cs->getMaxPointCount(0), 999u);

    const double at[2] = {0.5, 0.25};
    // Adds a fourth item, to show that the count is read from the items anew and is not kept from
    // the first call.
    ASSERT_EQ(errorText(cs->sortSimpleXYPoints(0, -1, at)), "");
    deliver();
    ASSERT_EQ(errorText(cs->getPointCount(0, n, max, -1)), "");
    EXPECT_EQ(n, 4u);

    ASSERT_NE(add(cs, "ui:control-surface-layer", "bare"), nullptr);
    ASSERT_EQ(cs->layerCount(), 2);
    // The 7 differs from the expected result, so the zeros below prove that the call wrote both
    // values.
    n = max = 7;
    ASSERT_EQ(errorText(cs->getPointCount(1, n, max, -1)), "");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(max, 0u);
    EXPECT_EQ(cs->getMaxPointCount(1), 0u);
}

// The curve is a raw block, not a list of numbers, so it has a single item however many points it
// carries. The count parameter starts at 0.
const char* const kCurveDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="4"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="count" visual-name="Count" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="8" def-values="0"/>
    <audio:param _name="curve" visual-name="Curve" element-size="1" data-type="raw" is-storable="true"
                 converter="shared::cvt.text" def-values="x"/>
  </core:object>
</shared>)";

const char* const kCurveEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="count" interface-client="ui.interface-client" param="plugin.count"/>
    <ui:param-bridge _name="curve" interface-client="ui.interface-client" param="plugin.curve"/>
  </ui:ui-event-bridge>
</editor>)";

// A layer without items of its own: the curve comes as one data item of
// (x, y) pairs.
class WholeCurveTest : public XYSurfaceTest
{
protected:
    // The layer gets both a count and a combined position parameter, and the latter is bound to
    // the raw block. No points are expected yet, so none are checked.
    void SetUp() override
    {
        XYSurfaceTest::SetUp();
        if (HasFatalFailure())
            return;
        CObject* layerObject = add(cs, "ui:control-surface-layer", "curve-layer", {{"is-editable", "true"}});
        add(layerObject, "ui:ui-param", "ui-param-count", {{"bridge", "ui.count"}});
        add(layerObject, "ui:ui-param", "ui-param-xy", {{"bridge", "ui.curve"}});
        deliver();
        curve = objectAs<CUIParam>(root->findObject(CString("ui.top.cs.curve-layer.ui-param-xy")));
        ASSERT_NE(curve, nullptr);
    }

    const char* definitionsDocument() const override { return kCurveDefinitions; }
    const char* editorDocument() const override { return kCurveEditor; }
    std::vector<const char*> paramNames() const override { return {"count", "curve"}; }

    CUIParam* curve = nullptr;
};

TEST_F(WholeCurveTest, ADataBlockBecomesTheLayersPoints)
{
    // Copies the doubles into a byte block, stores it as item 0, delivers it and then tells the
    // layer that this one item changed. Returns the error text, which is empty on success.
    const auto send = [&](const double* values, int count)
    {
        CByteBuffer block(int(count * sizeof(double)));
        std::memcpy(block.data(), values, size_t(block.size()));
        curve->setValueData(0, 0, block);
        deliver();
        return errorText(cs->onLayerUIParamChange(0, curve, 0, 1));
    };
    CControlSurfaceLayerData* data = cs->layer(0);
    // Less than one pair is no curve.
    const double half[] = {0.5};
    // One double is half a pair. It is accepted without an error but leaves the layer with no
    // points.
    ASSERT_EQ(send(half, 1), "");
    EXPECT_EQ(data->pointCount, 0);

    const double pairs[] = {0.75, 0.5, 0.25, 1.0, 0.5, 0.0};
    // Six doubles make three pairs. Their x values 0.75, 0.25 and 0.5 are not in order, and the
    // block is taken all the same.
    ASSERT_EQ(send(pairs, 6), "");
    EXPECT_EQ(data->pointCount, 3);
    EXPECT_EQ(cs->modes.isWholeCurveData, 1);
}

} // namespace

namespace
{

// Adding and removing on simple-XY items: kept in x order, ends stay.
TEST_F(XYTest, AddInsertsInXOrderInsideTheEndPointsOnly)
{
    cs->setLayerColorSwatch(0, objectAs<CColorSwatch>(add(ui, "ui:color-swatch", "swatch")));
    // With a plot of 100 by 100, a plot coordinate divided by 100 is the position on the axis.
    cs->displayModel.plotRect[2] = 100.0;
    cs->displayModel.plotRect[3] = 100.0;
    // Too close to the first point: refused.
    ASSERT_EQ(errorText(cs->addPoint(0, false, -1, 100.0 * (0.1 + 0.0005), 50.0)), "");
    deliver();
    // The refusal gives no error; it shows only in the unchanged item count and in the new-point
    // reference, which stays at its default.
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(cs->pointFocus.newPoint, CPointRef{});

    // Plot y runs downwards, so 55, 30 becomes x = 0.55 and y = 1 - 0.3 = 0.7. The point is filed
    // between 0.4 and 0.7 and gets index 2.
    ASSERT_EQ(errorText(cs->addPoint(0, false, -1, 55.0, 30.0)), "");
    deliver();
    const std::vector<std::pair<double, double>> expected = {{0.1, 0.5}, {0.4, 0.2}, {0.55, 0.7}, {0.7, 0.9}};
    const auto items = stored();
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_NEAR(items[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(items[i].second, expected[i].second, 1e-9) << i;
    }
    EXPECT_EQ(cs->pointFocus.newPoint, (CPointRef{0, 2}));
}

TEST_F(XYTest, RemovingAnEndPointResetsItAndAnInteriorOneShiftsTheRest)
{
    CControlSurfaceLayerData* data = cs->layer(0);
    CControlSurfacePoint& last = data->pointAt(2);
    // Moves the last point off its default y first; otherwise the reset to 0.9 could not be told
    // from doing nothing.
    last.rawY = last.y = 0.3;
    cs->flagPointDirty(CPointRef{0, 2});
    ASSERT_EQ(errorText(cs->flushPointEdits()), "");
    deliver();
    ASSERT_NEAR(stored()[2].second, 0.3, 1e-9);

    // Item 2 is an end point, so the number of items stays 3 and just its values change.
    ASSERT_EQ(errorText(cs->removePoint(CPointRef{0, 2}, false, -1, true, nullptr)), "");
    deliver();
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_NEAR(stored()[2].second, 0.9, 1e-9) << "the item's default";

    // Item 1 is an interior point and really goes: the former item 2 moves down to index 1 with
    // both its values.
    ASSERT_EQ(errorText(cs->removePoint(CPointRef{0, 1}, false, -1, true, nullptr)), "");
    deliver();
    const auto items = stored();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[0].first, 0.1, 1e-9);
    EXPECT_NEAR(items[1].first, 0.7, 1e-9);
    EXPECT_NEAR(items[1].second, 0.9, 1e-9);
}

// The whole curve's pairs are values on the layer's axes: hertz on a log
// axis, decibels on a linear one; edits write the block back in that form.
TEST_F(WholeCurveTest, PairsAreAxisValuesBothWays)
{
    CObject* mmX = add(ui, "ui:min-max", "mm-x", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}});
    CObject* mmY = add(ui, "ui:min-max", "mm-y", {{"min", "-24"}, {"max", "24"}});
    ASSERT_NE(objectAs<CMinMax>(mmX), nullptr);
    // Index 0 sets the x axis and 1 the y axis. They are in place before the block arrives,
    // because its pairs are converted through them.
    cs->setLayerMinMax(0, 0, objectAs<CMinMax>(mmX));
    cs->setLayerMinMax(0, 1, objectAs<CMinMax>(mmY));
    const auto fx = [](double hz)
    {
        // The logarithmic position on 20 to 20000 Hz, a ratio of 1000. For 1000 Hz it is log(50) /
        // log(1000), about 0.566.
        return std::log(hz / 20.0) / std::log(1000.0);
    };
    const auto fy = [](double db)
    {
        // The span from -24 to 24 is 48 dB, so -6 dB lies at 18 / 48 = 0.375 and 0 dB at 0.5.
        return (db + 24.0) / 48.0;
    };

    const double pairs[] = {100.0, -6.0, 1000.0, 6.0, 10000.0, 0.0};
    CByteBuffer block(int(sizeof(pairs)));
    std::memcpy(block.data(), pairs, sizeof(pairs));
    curve->setValueData(0, 0, block);
    deliver();
    ASSERT_EQ(errorText(cs->onLayerUIParamChange(0, curve, 0, 1)), "");
    CControlSurfaceLayerData* data = cs->layer(0);
    ASSERT_EQ(data->pointCount, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(data->pointAt(i).x, fx(pairs[2 * i]), 1e-12) << i;
        EXPECT_NEAR(data->pointAt(i).y, fy(pairs[2 * i + 1]), 1e-12) << i;
    }

    const auto read = [&]
    {
        std::vector<double> out;
        const CByteBuffer* b = curve->getValueData(0, 0);
        // Without a block the result is empty, so the size checks below fail cleanly instead of
        // reading through null.
        if (!b)
            return out;
        out.resize(size_t(b->size()) / sizeof(double));
        std::memcpy(out.data(), b->data(), out.size() * sizeof(double));
        return out;
    };
    cs->displayModel.plotRect[2] = 100.0;
    cs->displayModel.plotRect[3] = 100.0;
    cs->setLayerColorSwatch(0, objectAs<CColorSwatch>(add(ui, "ui:color-swatch", "swatch")));
    // Goes from axis values to plot coordinates: 12 dB is at 0.75 of the axis, and with y running
    // downwards that is 25. Adding the point must turn this back into 3000 Hz and 12 dB.
    ASSERT_EQ(errorText(cs->addPoint(0, false, -1, 100.0 * fx(3000.0), 100.0 * (1.0 - fy(12.0)))), "");
    deliver();
    std::vector<double> stored = read();
    const std::vector<double> added = {100.0, -6.0, 1000.0, 6.0, 3000.0, 12.0, 10000.0, 0.0};
    ASSERT_EQ(stored.size(), added.size());
    // The fixed part of the tolerance is needed for the 0 dB entry, where a relative one alone
    // would be zero.
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_NEAR(stored[i], added[i], std::fabs(added[i]) * 1e-9 + 1e-9) << i;

    // Index 1 is the 1000 Hz pair, an interior point, so both its numbers leave the block and the
    // later pairs close up.
    ASSERT_EQ(errorText(cs->removePoint(CPointRef{0, 1}, false, -1, true, nullptr)), "");
    deliver();
    stored = read();
    const std::vector<double> removed = {100.0, -6.0, 3000.0, 12.0, 10000.0, 0.0};
    ASSERT_EQ(stored.size(), removed.size());
    for (size_t i = 0; i < removed.size(); ++i)
        EXPECT_NEAR(stored[i], removed[i], std::fabs(removed[i]) * 1e-9 + 1e-9) << i;
    // Three points came with the block, one was added and one removed, so the layer must count
    // three again.
    EXPECT_EQ(data->pointCount, 3);
}

} // namespace
