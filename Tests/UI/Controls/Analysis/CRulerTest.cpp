// Rulers in a headless window: anchors and hairline segments against
// hand-computed pixels on all four sides at scales 1 and 2, caption boxes and
// names, maxed rulers, read-out labels and the min/max read-outs, the caption
// text against a reference painter, the ruler area, and the declarations.
#include "RulerTestSupport.h"

#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CImage.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewColors.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

using namespace rulertest;

namespace
{

double rha(double x)
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Rounds to a 1/128 step first and to a whole pixel second, so values just below a half still go
// up: 0.498 * 128 = 63.744 rounds to 64, which is 0.5 and then 1. A single rounding would give 0.
// The expected anchors and baselines need both steps, in this order.
double snapPx(double x)
{
    return rha(rha(128.0 * x) / 128.0);
}

// A view whose "title" setter counts its calls.
class CTitleView : public CView
{
public:
    // The base class registers its attributes first, so a test view still takes "placement",
    // "width" and the like from the XML. "title" is then added on top.
    static void initHandlerTable(CClassDesc& desc)
    {
        CView::initHandlerTable(desc);
        desc.addAttr<CTitleView, &CTitleView::attrTitle>("title");
    }
    // Counts every call, including one that sets the same text again. That is how the read-out
    // test can tell an unchanged label from one that was needlessly set once more. The null return
    // means no error.
    CError* attrTitle(CAttrValue& v)
    {
        ++titles;
        title = str(v.getString());
        return nullptr;
    }
    int titles = 0;
    std::string title;
};

void registerTestViews()
{
    // Each test's SetUp calls this function, but the creator table may be registered just once per
    // process. The initializer of a function-local static runs on the first call and is skipped
    // afterwards. The table itself is static too, so it outlives the lambda.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CTitleView>("test:title-view"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// The frame: rulers docked around the ruled view "graph" (200 x 150 at 100, 80).
struct RulerSpec
{
    std::string side; // top, bottom, left, right
    Attrs extra = {};
};

// Builds one ruler element from defaults that depend on its side. Side rulers are 40 thick and 150
// long, top and bottom ones 20 thick and 280 long, which is 40 + 200 + 40 and so spans the side
// rulers as well. The paths climb from the ruler: "^graph" is a sibling, while "^^range-v" and
// "^^labels-left" sit beside the frame.
zuntest::XmlElement ruler(const RulerSpec& r)
{
    const bool vertical = r.side == "left" || r.side == "right";
    Attrs attrs = {{"placement", r.side},
                   {vertical ? "width" : "height", vertical ? "40" : "20"},
                   {vertical ? "height" : "width", vertical ? "150" : "280"},
                   {"ruled-view", "^graph"},
                   {"min-max", vertical ? "^^range-v" : "^^range-h"},
                   {"hairline-lengths", "2 4 6 8"},
                   {"font-name", "shared::font.micro"},
                   {"label-format", "%.0f"},
                   {"label-size", "10"},
                   {"label-shift", "2"},
                   {"ruler-size", vertical ? "40" : "20"},
                   {"ruler-stepping", vertical ? "1/3/6" : "2/10/20"},
                   {"is-show-hairlines", "true"},
                   {"is-show-labels", "true"},
                   {"is-hide-overlapping-labels", "false"},
                   {"label-area-path", "^^labels-" + r.side},
                   {"color", "Hair"}};
    // A test's extra attribute replaces the default of the same name in place, and an unknown name
    // is appended. No name from the defaults is therefore given twice, which would leave the
    // result to the XML loader's treatment of duplicates.
    for (auto& a : r.extra)
    {
        auto same = std::find_if(attrs.begin(), attrs.end(), [&](auto& b) { return b.first == a.first; });
        if (same != attrs.end())
            same->second = a.second;
        else
            attrs.push_back(a);
    }
    return node("ui:ruler", "ruler-" + r.side, attrs);
}

// Assembles the whole view tree: the two ranges, the frame with its four sides and the ruled view,
// one label area per ruler, then the views of the caller. The frame starts at 60, 60, so the ruled
// view's corner is 60 + 40 = 100 and 60 + 20 = 80. Many expected pixels below rest on these
// numbers.
std::vector<zuntest::XmlElement> frameTree(const std::vector<RulerSpec>& rulers,
                                           std::vector<zuntest::XmlElement> more = {})
{
    // Every side holds a ruler or a plain view of the same size, so that the
    // ruled view stays at (100, 80), 200 x 150.
    std::vector<zuntest::XmlElement> inside;
    // The order is part of the layout: top and bottom dock first and take the full width of 280,
    // and left and right then share the 150 pixels of height between them.
    for (const char* side : {"top", "bottom", "left", "right"})
    {
        auto given =
            std::find_if(rulers.begin(), rulers.end(), [&](const RulerSpec& r) { return r.side == side; });
        const bool vertical = side[0] == 'l' || side[0] == 'r';
        if (given != rulers.end())
            inside.push_back(ruler(*given));
        else
            inside.push_back(node("ui:view", std::string("spacer-") + side,
                                  {{"placement", side},
                                   {vertical ? "width" : "height", vertical ? "40" : "20"},
                                   {vertical ? "height" : "width", vertical ? "150" : "280"}}));
    }
    // Comes last because "full" takes what the docked sides have left over: 280 - 2 * 40 = 200 by
    // 190 - 2 * 20 = 150.
    inside.push_back(node("ui:view", "graph", {{"placement", "full"}, {"width", "200"}, {"height", "150"}}));
    std::vector<zuntest::XmlElement> views = {
        node("ui:min-max", "range-v", {{"min", "-12"}, {"max", "12"}}),
        node("ui:min-max", "range-h", {{"min", "0"}, {"max", "100"}}),
        node("ui:view", "frame",
             {{"placement", "overlay"}, {"width", "280"}, {"height", "190"}, {"outer-border", "L60 T60"}},
             std::move(inside)),
    };
    // The areas follow the frame in the list and carry the side in their names, matching the
    // "label-area-path" that ruler() writes. A side without a ruler gets no area, so looking one
    // up there finds nothing.
    for (const RulerSpec& r : rulers)
        views.push_back(node("ui:ruler-area", "labels-" + r.side,
                             {{"placement", "overlay"}, {"text-color", "/LabelText"}}));
    for (auto& m : more)
        views.push_back(std::move(m));
    return views;
}

class RulerTest : public RulerWindowTest
{
protected:
    void SetUp() override
    {
        RulerWindowTest::SetUp();
        registerTestViews();
    }
};

// The hairline colour's one-pixel line, as drawLine paints it.
void expectedLine(CLinearBitmap& out, const CColor& c, int x1, int y1, int x2, int y2)
{
    // Takes the last ramp entry as the full colour and splits it into its three low bytes. The
    // ends may come in either order, as min and max sort them. A line of one pixel has x1 == x2
    // and takes the vertical branch, which marks the same pixel.
    const uint32_t p = c.ramp()[255];
    if (x1 != x2)
        out.drawHLine(std::min(x1, x2), std::max(x1, x2), y1, p & 255, (p >> 8) & 255, (p >> 16) & 255,
                      32768);
    else
        out.drawVLine(x1, std::min(y1, y2), std::max(y1, y2), p & 255, (p >> 8) & 255, (p >> 16) & 255,
                      32768);
}

// \name Hairlines on four sides

class RulerSides : public RulerTest, public testing::WithParamInterface<double>
{
};

TEST_P(RulerSides, AnchorsAndSegmentsAreTheHandComputedPixels)
{
    const double s = GetParam();
    Window w(s, 400, 300, frameTree({{"top"}, {"bottom"}, {"left"}, {"right"}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    CView* graph = w.find("frame.graph");
    ASSERT_NE(graph, nullptr);
    // The ruled view's rectangle is checked before anything else, since every expected coordinate
    // below is derived from it. If the layout moved, these lines fail first and explain the pixel
    // differences that follow.
    const CAreaRect v = graph->viewArea()->clipArea();
    EXPECT_NEAR(v.x, 100 * s, 1e-9);
    EXPECT_NEAR(v.y, 80 * s, 1e-9);
    EXPECT_NEAR(v.width, 200 * s, 1e-9);
    EXPECT_NEAR(v.height, 150 * s, 1e-9);
    CLinearBitmapDC all;
    w.paint(all, [](CView*) { return true; });
    writePng(all, "rulers-four-sides-x" + std::to_string(int(s)));
    const CColor& hair = *w.palette->getColor(CString("Hair"), 0);
    for (const char* side : {"top", "bottom", "left", "right"})
    {
        SCOPED_TRACE(side);
        auto* r = w.find<CRuler>(std::string("frame.ruler-") + side);
        ASSERT_NE(r, nullptr);
        const bool vertical = r->isVertical();
        EXPECT_EQ(vertical, side[0] == 'l' || side[0] == 'r');
        // Anchors: every line of the scale inside the visible range, at the edge.
        const double edge = side[0] == 'r'   ? snapPx(v.x + v.width)
                            : side[0] == 'l' ? snapPx(v.x)
                            : side[0] == 'b' ? snapPx(v.y + v.height)
                                             : snapPx(v.y);
        // Scale positions count from the start of the ruled view, so its top or left has to be
        // added to get window coordinates. The visible range runs from there over the view's
        // height or width.
        const double origin = vertical ? v.y : v.x;
        const double lo = origin, hi = origin + (vertical ? v.height : v.width);
        int anchors = 0;
        CLinearBitmapDC want;
        ASSERT_EQ(want.setSize(uint32_t(w.pixelW), uint32_t(w.pixelH), true), nullptr);
        blank(want);
        // The gap between the edge and the nearest hairline end, and the length of the longest
        // level. Both are rounded after scaling: 3 and 8 pixels at scale 1, 6 and 16 at scale 2.
        const int t = int(rha(3 * s));
        const int l3 = int(rha(8 * s));
        for (const auto& level : r->scale().hairlines)
        {
            const auto* points = r->hairlinePoints().find(level.key);
            // Runs over the stored anchors separately from the hairlines, because lines outside
            // the view have no anchor. It moves on just for visible lines, so both lists must keep
            // the same order.
            int i = 0;
            // Level keys 0 to 3 give the lengths 2, 4, 6 and 8 of the "hairline-lengths"
            // attribute.
            const int lk = int(rha((2 + 2 * level.key) * s));
            // Pushes a shorter line outwards so that all levels end at the same outer pixel. At
            // scale 1 a level-0 line has length 2 and shift 6: above the top edge at 80 it covers
            // rows 80 - 3 - 6 = 71 to 70. A level-3 line has shift 0 and covers 77 to 70.
            const int d = l3 - lk;
            for (const CRulerHairline& h : level.value)
            {
                const double a = h.position + origin;
                // The small tolerance keeps lines that lie on the border of the view but miss it
                // by a floating-point error. Without it the end lines could be skipped here and
                // put the anchor index out of step.
                if (a < lo - 1e-9 || a > hi + 1e-9)
                    continue;
                ASSERT_NE(points, nullptr);
                ASSERT_LT(i, points->value.count());
                const CRuler::CPointI p = points->value[i++];
                EXPECT_EQ(p.x, vertical ? edge : snapPx(a));
                EXPECT_EQ(p.y, vertical ? snapPx(a) : edge);
                ++anchors;
                // Each segment covers exactly lk pixels, but the sides are not mirror images. At
                // scale 1 a level-3 line covers rows 77 to 70 above the edge at 80, yet columns 96
                // to 89 left of the edge at 100, one pixel further off. Right and bottom start at
                // the edge plus 3: columns 303 to 310 and rows 233 to 240.
                switch (side[0])
                {
                case 't': expectedLine(want, hair, p.x, p.y - t - d, p.x, p.y - t - lk + 1 - d); break;
                case 'b': expectedLine(want, hair, p.x, p.y + t + d, p.x, p.y + t + lk - 1 + d); break;
                case 'l': expectedLine(want, hair, p.x - t - 1 - d, p.y, p.x - t - lk - d, p.y); break;
                default: expectedLine(want, hair, p.x + t + d, p.y, p.x + t + lk - 1 + d, p.y); break;
                }
            }
            // Every stored anchor must have been matched by a visible hairline. A surplus anchor,
            // for instance one outside the view, would show up here.
            if (points)
                EXPECT_EQ(i, points->value.count());
        }
        // Guards against a pass on nothing: with an empty scale the loops above would check no
        // anchor, and two blank bitmaps would compare equal.
        EXPECT_GT(anchors, 10);
        CLinearBitmapDC got;
        // Paints the one ruler under test, so the expected bitmap need not contain labels, the
        // ruled view or the other three sides.
        w.paint(got, [&](CView* view) { return view == r; });
        EXPECT_EQ(firstDifference(got, want), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, RulerSides, testing::Values(1.0, 2.0));

// Expected rows of the shortest and the longest hairline. "From" is the row nearest the ruled view
// and "To" the outermost one, so From is the larger number, and both rows belong to the line.
struct InwardCase
{
    bool inward;
    int level0From, level0To, level3From, level3To;
};

class RulerTopCase : public RulerTest, public testing::WithParamInterface<InwardCase>
{
};

// The top ruler's edge is y 80: not inward, every hairline ends at 70.
TEST_P(RulerTopCase, HairlinePixelsOfTheTopRuler)
{
    const InwardCase& c = GetParam();
    Window w(1.0, 400, 300, frameTree({{"top", {{"is-hairline-inward", c.inward ? "true" : "false"}}}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-top");
    ASSERT_NE(r, nullptr);
    CLinearBitmapDC got;
    w.paint(got, [&](CView* view) { return view == r; });
    const auto* fine = r->hairlinePoints().find(0);
    const auto* end = r->hairlinePoints().find(3);
    ASSERT_TRUE(fine && end);
    // The corner pixel lies outside the top ruler, which starts at 60, 60, so it shows the plain
    // background. Any pixel of another colour counts as drawn.
    const uint32_t background = got.row(0)[0];
    // Lists the drawn rows of one column from top to bottom. Comparing the whole list catches
    // stray pixels and gaps as well as wrong ends, and it is why the expected rows are built in
    // rising order from To to From.
    auto column = [&](int x)
    {
        std::vector<int> rows;
        for (int y = 0; y < w.pixelH; ++y)
            if (got.row(y)[x] != background)
                rows.push_back(y);
        return rows;
    };
    const int fx = fine->value[0].x;
    EXPECT_EQ(fine->value[0].y, 80);
    std::vector<int> want;
    for (int y = c.level0To; y <= c.level0From; ++y)
        want.push_back(y);
    EXPECT_EQ(column(fx), want);
    want.clear();
    for (int y = c.level3To; y <= c.level3From; ++y)
        want.push_back(y);
    // The level-3 line at the maximum (x 299).
    EXPECT_EQ(column(end->value[0].x), want);
}

// Without the inward option the short line sits at the outer end, rows 71 and 70. With it the line
// moves to the inner end, 80 - 3 = 77 and 76. The level-3 line has the full length and no room to
// move, so it covers 77 to 70 in both cases.
INSTANTIATE_TEST_SUITE_P(Cases, RulerTopCase,
                         testing::Values(InwardCase{false, 71, 70, 77, 70},
                                         InwardCase{true, 77, 76, 77, 70}));

// \name Scale range, hidden and fine hairlines

TEST_F(RulerTest, HiddenHairlinesGiveNoAnchorsFineOnesNoPositions)
{
    Window w(1.0, 400, 300, frameTree({{"left"}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-left");
    ASSERT_NE(r, nullptr);
    // Another control stretches the scale beyond the view: only the visible part
    // of it gets anchors.
    const CAreaRect v = w.find("frame.graph")->viewArea()->clipArea();
    // Must be set before the update, or the ruler would be free to work out its own range again
    // and drop the two values assigned next. The check of startPos after the layout confirms that
    // they were kept.
    r->isScaleRangeFixed = true;
    // The view is 150 pixels high, so a range from -100 to 249 reaches 100 pixels beyond it at
    // both ends. That guarantees hairlines to be left out on either side.
    r->scale().startPos = -100;
    r->scale().endPos = 249;
    ASSERT_EQ(r->runEvent(CString("update-ruler")), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(r->scale().startPos, -100);
    // Sorts the hairlines of the scale into three expectations: visible ones need an anchor,
    // outside ones need none, and visible ones that are not fine must also appear in
    // getHairlinePositions. Fine lines still count as inside, since they are drawn.
    int inside = 0, outside = 0, fine = 0;
    std::vector<double> positions;
    for (const auto& level : r->scale().hairlines)
        for (const CRulerHairline& h : level.value)
        {
            const double a = h.position + v.y;
            if (a < v.y || a > v.y + v.height)
                ++outside;
            else
            {
                ++inside;
                fine += h.isFine;
                if (!h.isFine)
                    positions.push_back(a);
            }
        }
    // Both groups must occur, otherwise the comparisons below would hold even if nothing were
    // filtered.
    EXPECT_GT(outside, 0);
    EXPECT_GT(fine, 0);
    int anchors = 0;
    for (const auto& level : r->hairlinePoints())
        for (const CRuler::CPointI& p : level.value)
        {
            ++anchors;
            EXPECT_GE(p.y, v.y);
            EXPECT_LE(p.y, v.y + v.height);
        }
    EXPECT_EQ(anchors, inside);
    CArray<double> got;
    r->getHairlinePositions(got);
    std::vector<double> gotList(got.begin(), got.end());
    // The expected list was gathered level by level, and the order of the ruler's list is not what
    // this test is about. Sorting both leaves a comparison of the values, in window coordinates.
    std::sort(positions.begin(), positions.end());
    std::sort(gotList.begin(), gotList.end());
    EXPECT_EQ(gotList, positions);
}

// \name Caption labels

TEST_F(RulerTest, CaptionBoxesAtTheTablePositions)
{
    for (double s : {1.0, 2.0})
    {
        SCOPED_TRACE(s);
        Window w(s, 400, 300, frameTree({{"bottom"}, {"left"}}));
        ASSERT_FALSE(w.loadFailed) << w.loadError;
        const CAreaRect v = w.find("frame.graph")->viewArea()->clipArea();
        EXPECT_NEAR(v.y, 80 * s, 1e-9);
        EXPECT_NEAR(v.height, 150 * s, 1e-9);
        for (const char* side : {"left", "bottom"})
        {
            auto* r = w.find<CRuler>(std::string("frame.ruler-") + side);
            auto* area = w.find<CRulerArea>(std::string("labels-") + side);
            ASSERT_TRUE(r && area);
            const bool vertical = side[0] == 'l';
            const CRulerScale& sc = r->scale();
            // Captions and marks are matched by index below, so their counts have to agree before
            // the loop may run.
            ASSERT_EQ(area->captions().count(), sc.marks.count());
            ASSERT_GT(sc.marks.count(), 3);
            // An inverted box: the first caption replaces all four bounds, and later ones can only
            // widen it.
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (int i = 0; i < sc.marks.count(); ++i)
            {
                const CCaptionText& c = area->captions()[i];
                EXPECT_EQ(str(c.text), str(sc.marks[i].text));
                // The box is centred on its mark by taking off half of the label size of 10,
                // floored after scaling: 5 pixels at scale 1 and 10 at scale 2. The sum is rounded
                // later, with the ruler's own position still fractional here.
                const double along = sc.marks[i].position + (vertical ? v.y : v.x) - std::floor(10 * 0.5 * s);
                // Left: V.x - (shift + size) s; bottom: V.y + V.h + shift s.
                const double across = vertical ? v.x - (2 + 40) * s : v.y + v.height + 2 * s;
                EXPECT_EQ(c.areaX, rha(vertical ? across : along)) << i;
                EXPECT_EQ(c.areaY, rha(vertical ? along : across)) << i;
                EXPECT_EQ(c.areaWidth, rha(vertical ? 40 * s : 10 * s));
                EXPECT_EQ(c.areaHeight, rha(vertical ? 10 * s : 20 * s));
                EXPECT_EQ(c.alignV, vertical ? 0u : 2u);
                EXPECT_EQ(c.fontObject, r->font());
                double tw = 0, th = 0;
                // A separate caption with the same font, text and scale is measured, so the stored
                // width is checked against a fresh measurement without touching the caption held
                // by the area.
                CCaptionText copy;
                copy.fontObject = c.fontObject;
                copy.text = c.text;
                copy.scale = s;
                copy.measure(tw, th, false);
                EXPECT_EQ(c.textWidth, tw);
                x0 = std::min(x0, c.areaX), y0 = std::min(y0, c.areaY);
                x1 = std::max(x1, c.areaX + c.areaWidth), y1 = std::max(y1, c.areaY + c.areaHeight);
            }
            // The area covers the union of the boxes.
            const CAreaRect box = area->viewArea()->totalArea();
            EXPECT_NEAR(box.x, x0, 1e-9);
            EXPECT_NEAR(box.y, y0, 1e-9);
            EXPECT_NEAR(box.width, x1 - x0, 1e-9);
            EXPECT_NEAR(box.height, y1 - y0, 1e-9);
        }
        CLinearBitmapDC all;
        w.paint(all, [](CView*) { return true; });
        writePng(all, "rulers-captions-x" + std::to_string(int(s)));
        // Label text is drawn inside the left ruler's label column.
        int lit = 0;
        for (int y = int(v.y); y < int(v.y + v.height); ++y)
            for (int x = int(v.x - 42 * s); x < int(v.x - 2 * s); ++x)
                lit += all.row(y)[x] != all.row(0)[0];
        EXPECT_GT(lit, 20);
    }
}

// One row of the table: the ruler's side, the two settings that matter for the choice of name, and
// the captions expected in order. The name becomes the suffix of the test's name.
struct NamesCase
{
    const char* name;
    std::string side;
    bool useInChannelLabels;
    const char* labelSize;
    std::vector<std::string> want;
};

class RulerNames : public RulerTest, public testing::WithParamInterface<NamesCase>
{
};

TEST_P(RulerNames, LongOrShortNames)
{
    const NamesCase& c = GetParam();
    // Each entry holds a long and a short name divided by a semicolon. The list is placed beside
    // the frame, where the ruler's "^^names" path finds it.
    zuntest::XmlElement list = node("ui:value-list-manual", "names", {},
                                    {node("ui:textview-p", "", {{"content", "Left;L"}}),
                                     node("ui:textview-p", "", {{"content", "Right;R"}})});
    Window w(1.0, 400, 300,
             frameTree({{c.side,
                         {{"titles", "^^names"},
                          {"is-labels-linear", "true"},
                          {"label-size", c.labelSize},
                          {"is-use-in-channel-labels", c.useInChannelLabels ? "true" : "false"}}}},
                       {list}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* area = w.find<CRulerArea>("labels-" + c.side);
    ASSERT_NE(area, nullptr);
    std::vector<std::string> got;
    for (int i = 0; i < area->captions().count(); ++i)
        got.push_back(str(area->captions()[i].text));
    // Comparing the complete lists also checks the number of captions and their order.
    EXPECT_EQ(got, c.want);
}

// The long names appear just when the ruler is horizontal, shows channel labels and has room at
// size 60. Each of the other rows breaks one of these conditions and falls back to "L" and "R".
INSTANTIATE_TEST_SUITE_P(Cases, RulerNames,
                         testing::Values(NamesCase{"NarrowHorizontal", "bottom", true, "10", {"L", "R"}},
                                         NamesCase{"WideHorizontal", "bottom", true, "60", {"Left", "Right"}},
                                         NamesCase{"Vertical", "left", true, "60", {"L", "R"}},
                                         NamesCase{"NotChannelLabels", "bottom", false, "60", {"L", "R"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RulerTest, MaxedRulerHidesLabelsStickingOut)
{
    // Maxed: no thickness, labels inside the view; the end labels stick out of
    // the view by 5 of their 10 pixels (more than 30 %).
    Window w(1.0, 400, 300, frameTree({{"left", {{"is-maxed", "true"}, {"width", "0"}}}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-left");
    auto* area = w.find<CRulerArea>("labels-left");
    ASSERT_TRUE(r && area);
    // The zero width confirms that the ruler takes no room at the side.
    EXPECT_EQ(r->viewArea()->totalArea().width, 0.0);
    const CAreaRect v = w.find("frame.graph")->viewArea()->clipArea();
    const CRulerScale& sc = r->scale();
    ASSERT_GT(sc.marks.count(), 3);
    for (int i = 0; i < sc.marks.count(); ++i)
    {
        const CCaptionText& c = area->captions()[i];
        // Exact comparison works because the end marks are expected to carry the very values of
        // the scale's ends. The hidden captions stay in the list with empty text, so the index
        // still pairs each caption with its mark.
        const bool atEnd = sc.marks[i].position == sc.startPos || sc.marks[i].position == sc.endPos;
        EXPECT_EQ(c.text.isEmpty(), atEnd) << i << " " << str(sc.marks[i].text);
        EXPECT_EQ(c.areaX, v.x + 2) << i; // V.x + shift
    }
}

// A label path that leads nowhere must not fail the load or stop the hairlines. The area
// "labels-top" does exist in the tree, but the ruler was not pointed at it, so it has to stay
// empty.
TEST_F(RulerTest, CaptionRulerWithoutItsAreaKeepsItsHairlines)
{
    Window w(1.0, 400, 300, frameTree({{"top", {{"label-area-path", "nowhere"}}}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-top");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->hairlinePoints().find(3), nullptr);
    EXPECT_GT(r->hairlinePoints().find(3)->value.count(), 0);
    auto* area = w.find<CRulerArea>("labels-top");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->captions().count(), 0);
}

// \name Read-out mode and the min/max read-outs

TEST_F(RulerTest, ReadoutLabelsAndMinMaxReadouts)
{
    std::vector<zuntest::XmlElement> more = {
        node("test:event-counter", "counter"),
        node("test:title-view", "rmin", {{"placement", "overlay"}, {"width", "30"}, {"height", "10"}}),
        node("test:title-view", "rmax", {{"placement", "overlay"}, {"width", "30"}, {"height", "10"}}),
        node("test:title-view", "rmax-title", {{"placement", "overlay"}, {"width", "30"}, {"height", "10"}}),
    };
    // The run-time template of the labels.
    zuntest::XmlElement tpl =
        sdtest::templateOf("ruler-label", "test:title-view", {{"placement", "overlay"}});
    zuntest::XmlElement top = element("", "");
    top.children.push_back(tpl);
    const std::vector<uint8_t> tplBytes = zuntest::XmlDocBuilder().build(top);
    // The template is loaded into the shared object before the window is built, so that the ruler
    // can find "ruler-label" when the first layout creates its labels.
    ASSERT_EQ(sdtest::errorText(
                  g_sharedObject->loadXMLMemory(tplBytes.data(), uint32_t(tplBytes.size()), true, false)),
              "");
    Window w(1.0, 400, 300,
             frameTree({{"left",
                         {{"is-label-readout", "true"},
                          {"label-readout-tag", "ruler-label"},
                          {"readout-min", "^^rmin"},
                          {"readout-max", "^^rmax"},
                          {"readout-max-title", "^^rmax-title"},
                          {"ruler-stepping", "3/6/12"}}}},
                       std::move(more)));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-left");
    auto* counter = w.find<CEventCounter>("counter");
    ASSERT_TRUE(r && counter);
    // Listening starts after the window's first layout, so the updates of the start-up are not
    // counted and the next pass must bring the counter to exactly 1.
    counter->listenObject(r->getFullName(), CString("hairlines-update"), CString("on-hairlines"));
    const int marks = r->scale().marks.count();
    ASSERT_GT(marks, 2);
    ASSERT_EQ(r->labelReadouts().count(), marks);
    // Remembers how often each label has been given its title so far. The later checks compare
    // against these numbers instead of assuming one call per label.
    std::vector<int> titles;
    for (CView* label : r->labelReadouts())
    {
        auto* t = dynamic_cast<CTitleView*>(label);
        ASSERT_NE(t, nullptr);
        titles.push_back(t->titles);
        EXPECT_FALSE(t->title.empty());
        EXPECT_EQ(label->opacity(), 1.0);
    }
    // Another pass: no new labels, no title set again; one "hairlines-update".
    ASSERT_EQ(r->runEvent(CString("update-ruler")), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(counter->hairlines, 1);
    ASSERT_EQ(r->labelReadouts().count(), marks);
    for (int i = 0; i < marks; ++i)
        EXPECT_EQ(dynamic_cast<CTitleView*>(r->labelReadouts()[i])->titles, titles[size_t(i)]);
    // A label whose text changes gets its title once.
    auto* range = w.find<CObject>("range-v");
    // Changing the range has to reach the ruler by itself, as no "update-ruler" event is sent
    // here. Label 0 stands at the maximum, so its text goes from "12" to "24" and its count rises
    // by one. Other labels may change too, but are not checked.
    ASSERT_EQ(range->setAttr(CString("max"), CString("24"), true), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_GE(counter->hairlines, 2);
    EXPECT_EQ(dynamic_cast<CTitleView*>(r->labelReadouts()[0])->title, "24");
    EXPECT_EQ(dynamic_cast<CTitleView*>(r->labelReadouts()[0])->titles, titles[0] + 1);

    auto* rmin = w.find("rmin");
    auto* rmax = w.find("rmax");
    // The read-outs are hidden through their opacity and stay in the tree. An event changes the
    // ruler's state, and the opacity is checked after the next layout.
    EXPECT_EQ(rmin->opacity(), 0.0);
    EXPECT_EQ(rmax->opacity(), 0.0);
    ASSERT_EQ(r->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_TRUE(r->isHovered());
    EXPECT_EQ(rmin->opacity(), 1.0);
    EXPECT_EQ(rmax->opacity(), 1.0);
    ASSERT_EQ(r->runEvent(CString("mouse-exit")), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(rmax->opacity(), 0.0);
    // The title view's edit box keeps them shown.
    ASSERT_EQ(w.find("rmax-title")->sendEvent(CString("editbox-shown"), false), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_TRUE(r->isEditboxShown());
    EXPECT_EQ(rmin->opacity(), 1.0);
    ASSERT_EQ(w.find("rmax-title")->sendEvent(CString("editbox-hidden"), false), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(rmin->opacity(), 0.0);
    // Placed at the ends by their outer borders, taken relative to the ruler:
    // the maximum's box top is the view's top less half a label.
    const CAreaRect v = w.find("frame.graph")->viewArea()->clipArea();
    EXPECT_NEAR(rmax->viewArea()->totalArea().y, v.y - 5 - r->viewArea()->totalArea().y, 1e-9);
}

TEST_F(RulerTest, MaxedRulerHoversByTimerNearItsReadouts)
{
    std::vector<zuntest::XmlElement> more = {
        node("ui:view", "rmin", {{"placement", "overlay"}, {"width", "30"}, {"height", "10"}}),
        node("ui:view", "rmax", {{"placement", "overlay"}, {"width", "30"}, {"height", "10"}}),
    };
    Window w(1.0, 400, 300,
             frameTree({{"left",
                         {{"is-maxed", "true"},
                          {"width", "0"},
                          {"readout-min", "^^rmin"},
                          {"readout-max", "^^rmax"},
                          {"hover-update-timer", "^^window.render-timer"},
                          {"maxed-readout-hover-threshold", "4"}}}},
                       std::move(more)));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.ruler-left");
    auto* rmax = w.find("rmax");
    ASSERT_TRUE(r && rmax);
    // Enter and exit do nothing on a maxed ruler.
    ASSERT_EQ(r->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_FALSE(r->isHovered());
    const CAreaRect box = rmax->viewArea()->clipArea();
    // A reference to the shared input state, so the values written in the loop are what the ruler
    // reads on its next timer event.
    CHIDInfo& hid = w.e.shared->hid();
    struct Step
    {
        double x, y;
        bool buttonL;
        bool hovered;
    };
    // The steps depend on each other. The box grows by the threshold of 4, with the left and top
    // edges inside and the right edge outside. Step 3 ends the hover, so step 4 expects false
    // although the pointer is back inside: the held button freezes the state. Releasing it in step
    // 5 lets the hover start.
    const Step steps[] = {
        {box.x + 2, box.y + 2, false, true},          // inside
        {box.x - 4, box.y - 4, false, true},          // on the grown edge
        {box.x + box.width + 4, box.y, false, false}, // just past it
        {box.x + 2, box.y + 2, true, false},          // a held button keeps the state
        {box.x + 2, box.y + 2, false, true},
    };
    for (const Step& st : steps)
    {
        hid.x = st.x;
        hid.y = st.y;
        hid.isButtonL = st.buttonL;
        ASSERT_EQ(r->runEvent(CString("hover-update-timer")), nullptr);
        ASSERT_EQ(w.layout(), "");
        EXPECT_EQ(r->isHovered(), st.hovered) << st.x << " " << st.y;
        EXPECT_EQ(rmax->opacity(), st.hovered ? 1.0 : 0.0);
    }
}

// \name Caption text against a reference painter

struct CaptionFixture
{
    // A window with a single label area and no ruler, so captions can be placed by hand. The
    // window member is declared first and is therefore complete when the constructor body looks up
    // the area and font, both of which are borrowed pointers.
    explicit CaptionFixture(double s)
        : w(s, 300, 120,
            {node("ui:ruler-area", "area",
                  {{"placement", "overlay"},
                   {"width", "300"},
                   {"height", "120"},
                   {"text-color", "/LabelText"}})})
    {
        area = w.find<CRulerArea>("area");
        font = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.micro")));
    }
    CCaptionText& add(const char* text, double x, double y)
    {
        CCaptionText& c = area->captions().add();
        c.fontObject = font;
        c.text.assignUtf8(text);
        c.scale = w.scale;
        c.owner = area;
        c.areaX = x;
        c.areaY = y;
        c.areaWidth = 200;
        c.areaHeight = 20 * w.scale;
        // Measuring comes last because it needs the font, text and scale set above. It also parses
        // the markup, so a faulty tag is already logged once when add returns.
        c.measure(c.textWidth, c.textHeight, false);
        return c;
    }
    Window w;
    CRulerArea* area = nullptr;
    CFontObject* font = nullptr;
};

// Glyph advances floored, the last one rounded (in thousandths when asked).
double referenceWidth(const CFont& f, const std::string& text, double s, bool thousandths)
{
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Each byte is taken as one glyph, so the reference suits plain ASCII text. The cast keeps
        // a byte above 127 from becoming a negative index.
        const CImageLayer* g = f.glyph(uint8_t(text[i]));
        const double adv = s * g->advance * g->invScale;
        // Inner advances are floored to keep the pen on whole pixels, and the last one is rounded.
        // Three advances of 5.4 give 5 + 5 + 5 = 15, or 5 + 5 + 5.4 = 15.4 in thousandths. An
        // empty text gives 0.
        if (i + 1 == text.size())
            width += thousandths ? rha(adv * 1000) / 1000 : rha(adv);
        else
            width += std::floor(adv);
    }
    return width;
}

class CaptionScales : public RulerTest, public testing::WithParamInterface<double>
{
};

TEST_P(CaptionScales, MeasureAndPixelsEqualTheReferencePainter)
{
    const double s = GetParam();
    CaptionFixture f(s);
    ASSERT_TRUE(f.area && f.font);
    const CFont& font = *f.font->font(CFontObject::kRegular);
    const std::string text = "-12.5 dB 20k";
    CCaptionText& c = f.add(text.c_str(), 10 * s, 30 * s);
    for (bool thousandths : {false, true})
    {
        double width = 0, height = 0;
        c.measure(width, height, thousandths);
        EXPECT_DOUBLE_EQ(width, referenceWidth(font, text, s, thousandths));
        // The height comes from the font alone, scaled but not rounded, and is the same for both
        // precisions of the width.
        EXPECT_DOUBLE_EQ(height, s * (font.ascent + font.descent));
    }
    CLinearBitmapDC got;
    f.w.paint(got, [&](CView* v) { return v == f.area; });
    writePng(got, "caption-x" + std::to_string(int(s)));
    // The reference: every glyph layer at the pen, baseline at the ascent.
    CLinearBitmapDC want;
    ASSERT_EQ(want.setSize(got.width(), got.height(), true), nullptr);
    blank(want);
    const CColor& colour = *f.w.palette->getColor(CString("LabelText"), 0);
    const CRectI clip{0, 0, int(got.width()), int(got.height())};
    double x = 10 * s;
    // The baseline is snapped once for the whole line, after the ascent is added to the unrounded
    // top. Snapping the two parts separately could land a pixel off.
    const int baseline = int(snapPx(30 * s + font.ascent * s));
    for (size_t i = 0; i < text.size(); ++i)
    {
        const CImageLayer* g = font.glyph(uint8_t(text[i]));
        CLayerDraw record;
        record.set(*const_cast<CImageLayer*>(g)->getScaled(s), colour, false, 1.0);
        want.drawLayer(record, int(snapPx(x)), baseline, clip);
        const double adv = s * g->advance * g->invScale;
        // Follows the same rule as the measured width. The start and the floored steps are whole
        // numbers, so every glyph begins on a whole pixel, and the rounded last advance has no
        // glyph after it to move.
        x += i + 1 == text.size() ? rha(adv) : std::floor(adv);
    }
    EXPECT_EQ(firstDifference(got, want), "");
    int lit = 0;
    for (int y = 0; y < int(got.height()); ++y)
        for (int xx = 0; xx < int(got.width()); ++xx)
            lit += got.row(y)[xx] != got.row(0)[0];
    // An empty text would make both bitmaps blank and equal, so a minimum of drawn pixels is
    // required, growing with the scale.
    EXPECT_GT(lit, 30 * s);
}

INSTANTIATE_TEST_SUITE_P(Scales, CaptionScales, testing::Values(1.0, 2.0));

TEST_F(RulerTest, ShadowCopiesLieUnderTheText)
{
    CaptionFixture f(2.0);
    CCaptionText& c = f.add("Ab", 20, 40);
    f.area->colors()->colorEntries.add(CString("/Shadow"));
    // Marks the colour list as changed, so the entry just added is taken into account before index
    // 1 is used for the shadow.
    f.area->colors()->isChanged = true;
    c.shadowColorIndex = 1;
    ASSERT_TRUE(c.prepare());
    // The draw records exist after prepare, but their blits are examined after this pass, so it
    // has to run before the ramps are read.
    f.w.e.shared->runPreparePass(0);
    // Two glyphs, drawn seven times: six shadow copies and then the text. Records 12 and 13 are
    // the text itself and come last, so they cover the shadow. Record 2 * k is the first glyph of
    // copy k, and its offset is taken from record 12.
    ASSERT_EQ(c.drawList.count(), 7 * 2);
    const int x0 = c.drawList[12].x, y0 = c.drawList[12].y;
    // (-1, 0), (0, -1), (1, 0), (0, 1), then (0.75, 0.75) and (1.5, 1.5) to the pixel.
    const int offsets[6][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {1, 1}, {2, 2}};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(c.drawList[2 * k].x - x0, offsets[k][0]) << k;
        EXPECT_EQ(c.drawList[2 * k].y - y0, offsets[k][1]) << k;
        ASSERT_NE(c.drawList[2 * k].blit, nullptr);
        EXPECT_EQ(c.drawList[2 * k].blit->ramp, f.w.palette->getColor(CString("Shadow"), 0)->ramp());
    }
    EXPECT_EQ(c.drawList[12].blit->ramp, f.w.palette->getColor(CString("LabelText"), 0)->ramp());
}

// One caption and what it should produce: the number of draw records, the record to inspect with
// its palette colour, and the error lines logged by a single parse. A null colour skips the
// inspection.
struct TagCase
{
    const char* name;
    const char* text;
    int records;
    int image;          // index of the image record
    const char* colour; // its colour
    int logLines;
};

class CaptionTags : public RulerTest, public testing::WithParamInterface<TagCase>
{
};

TEST_P(CaptionTags, ImageTagsAndMarkupErrors)
{
    const TagCase& tc = GetParam();
    CaptionFixture f(1.0);
    // The capture has to start before the caption is added, because adding it measures the text
    // and may log. The size taken right after add is thus the share of measuring alone.
    sdtest::CLogCapture log;
    CCaptionText& c = f.add(tc.text, 0, 0);
    const size_t measured = log.lines.size();
    ASSERT_TRUE(c.prepare());
    f.w.e.shared->runPreparePass(0);
    int errors = 0;
    for (const std::string& line : log.lines)
        errors += line.rfind("Errors in caption: ", 0) == 0;
    EXPECT_EQ(errors, 2 * tc.logLines) << "once in measure, once in prepare";
    EXPECT_EQ(measured, size_t(tc.logLines));
    EXPECT_EQ(c.drawList.count(), tc.records);
    if (tc.colour)
    {
        ASSERT_LT(tc.image, c.drawList.count());
        ASSERT_NE(c.drawList[tc.image].blit, nullptr);
        EXPECT_EQ(c.drawList[tc.image].blit->ramp, f.w.palette->getColor(CString(tc.colour), 0)->ramp());
    }
}

// Each visible glyph and each image makes one record: "a", image and "b" give 3. An unknown image
// leaves just the "x" and logs nothing. A bad tag is dropped up to its bracket, so "ab[B]cd" keeps
// 4 glyphs, while "ab[Bcd" has no bracket and loses everything after "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionTags,
    testing::Values(TagCase{"ImageInPaletteColour", "a[IMG=shared::is.button#HR:Action]b", 3, 1, "Action", 0},
                    TagCase{"ImageInTextColour", "a[IMG=shared::is.button#HR]b", 3, 1, "LabelText", 0},
                    TagCase{"ExplicitText", "[IMG=shared::is.button#HR:Text]", 1, 0, "LabelText", 0},
                    TagCase{"TwoImagesAndAColon", "[IMG=shared::is.button#HR][IMG=shared::is.button#HR]:", 3,
                            1, "LabelText", 0},
                    TagCase{"UnknownImageTakesNoRoom", "[IMG=shared::is.nothing#HR]x", 1, 0, nullptr, 0},
                    TagCase{"BadTagHidesToTheBracket", "ab[B]cd", 4, 0, nullptr, 1},
                    TagCase{"BadTagWithoutBracket", "ab[Bcd", 2, 0, nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RulerTest, ImagesTakeTheirWidthInTheMeasure)
{
    CaptionFixture f(1.0);
    CCaptionText& plain = f.add("ab", 0, 0);
    CCaptionText& image = f.add("a[IMG=shared::is.button#HR]b", 0, 0);
    CImage* hr = CImageSetObject::findImage(CString("shared::is.button"), CString("HR"), false);
    ASSERT_NE(hr, nullptr);
    const CImageLayer* l = hr->layer(0);
    // Both texts floor the "a" and round the final "b", so these parts cancel and the difference
    // is the image alone. Its width includes the layer's left offset and is rounded to a whole
    // pixel.
    EXPECT_DOUBLE_EQ(image.textWidth - plain.textWidth, rha((l->offsetX + l->width) * l->invScale));
}

// \name Colour lookup

struct ColorCase
{
    int row;
    int index;
    const char* want; // palette name, "fallback"
    bool logs;
};

class ViewColorIndex : public RulerTest, public testing::WithParamInterface<ColorCase>
{
};

TEST_P(ViewColorIndex, GetColor)
{
    const ColorCase& c = GetParam();
    CaptionFixture f(1.0);
    CViewColors* colours = f.area->colors();
    colours->colorEntries.add(CString("/Shadow"));
    colours->isChanged = true;
    colours->selectState(CString("hot"));
    // Set directly after the state is selected, so the row comes from the table. The log is
    // captured from here on and holds no messages of the set-up.
    colours->stateIndex = c.row;
    sdtest::CLogCapture log;
    CColor* got = colours->getColor(c.index);
    const std::string want = c.want;
    if (want == "fallback")
        EXPECT_EQ(got, f.w.palette->getFallbackColor());
    else
        EXPECT_EQ(got, f.w.palette->getColor(CString(c.want), 0));
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line == "WRONG COLOR INDEX " + std::to_string(c.index);
    // Checks both directions: a wrong index must be logged with its number, and a valid one must
    // not be.
    EXPECT_EQ(logged, c.logs);
}

// There are two entries per row, so indices 0 and 1 are valid. The cases in row 1 matter most: a
// check made after adding a row offset of 2 would turn index -1 into 1 and wrongly return the
// shadow colour.
INSTANTIATE_TEST_SUITE_P(Cases, ViewColorIndex,
                         testing::Values(ColorCase{0, 0, "LabelText", false},
                                         ColorCase{0, 1, "Shadow", false}, ColorCase{0, 2, "fallback", true},
                                         ColorCase{0, -1, "fallback", true},
                                         ColorCase{1, -1, "fallback", true},
                                         ColorCase{1, 2, "fallback", true},
                                         ColorCase{0, 1000000, "fallback", true}));

// \name Ruler area

TEST_F(RulerTest, RulerAreaPreparation)
{
    CaptionFixture f(1.0);
    // Having nothing to draw counts as success, and the paint below must then leave every pixel
    // equal to the first one.
    EXPECT_TRUE(f.area->prepareDraw()) << "no captions";
    CLinearBitmapDC empty;
    f.w.paint(empty, [&](CView* v) { return v == f.area; });
    for (int y = 0; y < int(empty.height()); ++y)
        for (int x = 0; x < int(empty.width()); ++x)
            ASSERT_EQ(empty.row(y)[x], empty.row(0)[0]);
    f.add("12", 0, 0);
    EXPECT_TRUE(f.area->prepareDraw());
    // Created with a font because add measures the text, and stripped of it afterwards. One
    // caption without a usable font makes the whole preparation fail, although the caption "12"
    // before it is fine.
    CCaptionText& fontless = f.add("3", 0, 0);
    fontless.fontObject = nullptr;
    EXPECT_FALSE(f.area->prepareDraw());
    // A family without a regular style is no font either.
    fontless.fontObject = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.empty")));
    // Makes sure the family itself was found. With a null pointer the last check would just repeat
    // the previous case.
    ASSERT_NE(fontless.fontObject, nullptr);
    EXPECT_FALSE(f.area->prepareDraw());
    // The "text-color" attribute of the area ends up as the first colour entry, with its leading
    // slash kept. Colour index 0 in the tests above relies on this.
    EXPECT_EQ(str(f.area->colors()->colorEntries[0]), "/LabelText");
}

} // namespace
