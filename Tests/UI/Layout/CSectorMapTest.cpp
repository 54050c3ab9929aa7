/*
 * Checks a map that splits a window into a grid of sectors, registers views in the sectors they
 * reach and marks those to be drawn again. The view type here owns a layout area and exposes its
 * z-index and flags as plain fields for a test to set. Tests that depend on where views lie build
 * a tree, run the layout to get clip rectangles and only then give the root to the map. They go on
 * to change, move or remove views, or query points, and compare the outcome with values worked out
 * apart from the map.
 */
#include "UI/Layout/CSectorMap.h"

#include "Core/Text/CError.h"
#include "UI/Layout/CSectorMapView.h"
#include "UI/Layout/CViewArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using namespace zun;

namespace
{

// A view as the map sees it, with an area placed as an overlay of its parent.
class TestView : public CSectorMapView
{
public:
    // Links the area to the parent's area and the view to the parent's child list, so the layout
    // and the map see the same tree. x and y become outer borders of an overlay, that is, offsets
    // from the parent's box; a root ignores them. A dying child is not taken off the parent's
    // list, so views must live as long as the parent is in use.
    TestView(TestView* parent, double x, double y, double w, double h)
        : m_parent(parent)
    {
        m_area = std::make_unique<CViewArea>(&m_handler, parent ? parent->m_area.get() : nullptr, false);
        if (parent)
        {
            parent->m_children.push_back(this);
            m_area->setPlacement(CViewArea::kPlaceOverlay);
            m_area->setOuterBorderLeft(x);
            m_area->setOuterBorderTop(y);
        }
        m_area->setWidth(w);
        m_area->setHeight(h);
    }
    // The area was given the address of m_handler, so it has to go while the handler still exists.
    ~TestView() override { m_area.reset(); }

    int32_t sectorZIndex() const noexcept override { return z; }
    bool sectorIsDynamic() const noexcept override { return dynamic; }
    bool sectorIsDecorative() const noexcept override { return decorative; }
    double sectorOpacity() const noexcept override { return opacity; }
    bool sectorIsClickThrough() const noexcept override { return clickThrough; }
    bool sectorHasHint() const noexcept override { return hint; }
    const CViewArea* sectorArea() const noexcept override { return m_area.get(); }
    CSectorMapView* sectorParent() const noexcept override { return m_parent; }
    int sectorChildCount() const noexcept override { return int(m_children.size()); }
    CSectorMapView* sectorChild(int i) const noexcept override { return m_children[size_t(i)]; }

    CViewArea& area() { return *m_area; }
    // Refers to the area's own rectangle, which a later layout may rewrite, so a test that needs
    // the old clip has to copy it first.
    const CAreaRect& clip() const { return m_area->clipArea(); }

    int32_t z = 0;
    bool dynamic = false;
    bool decorative = false;
    double opacity = 1.0;
    bool clickThrough = false;
    bool hint = false;

private:
    CViewAreaUpdateHandler m_handler;
    std::unique_ptr<CViewArea> m_area;
    TestView* m_parent;
    std::vector<TestView*> m_children;
};

struct Window
{
    std::vector<std::unique_ptr<TestView>> views;
    CSectorMap map;
    Window(double w, double h) { views.push_back(std::make_unique<TestView>(nullptr, 0, 0, w, h)); }
    // Takes views off from the back, as a child is added after its parent and its area is linked
    // to the parent's. The map is destroyed after this body and until then holds pointers to views
    // that are gone, so nothing may query it here.
    ~Window()
    {
        while (!views.empty())
            views.pop_back();
    }
    TestView* root() { return views[0].get(); }
    TestView* add(TestView* parent, double x, double y, double w, double h, int32_t z = 0)
    {
        views.push_back(std::make_unique<TestView>(parent, x, y, w, h));
        views.back()->z = z;
        return views.back().get();
    }
    // Has to run before map.init() where positions matter, because registration goes by the clip
    // rectangles. A failed ASSERT returns only from this function; the calling test goes on.
    void layout()
    {
        CError* error = root()->area().update();
        ASSERT_EQ(error, nullptr);
    }
};

std::set<int32_t> dirtyKeys(const CSectorMap& map)
{
    std::set<int32_t> keys;
    for (const auto& node : map.dirtySet())
        keys.insert(node.key);
    return keys;
}

// Sectors whose window rectangle (cut to the window) meets the rectangle.
std::set<int32_t> sectorsUnder(const CSectorMap& map, const CAreaRect& r)
{
    std::set<int32_t> keys;
    if (r.isEmpty())
        return keys;
    for (uint32_t row = 0; row < map.rows(); ++row)
    {
        for (uint32_t c = 0; c < map.columns(); ++c)
        {
            const double x = c * map.sectorWidth(), y = row * map.sectorHeight();
            // Tests one sector after another and so gets its answer without getSectorRange(). The
            // comparisons are strict: a rectangle that ends at x = 240 does not meet the sector
            // that begins there.
            if (r.x < x + map.sectorWidth() && r.x + r.width > x && r.y < y + map.sectorHeight() &&
                r.y + r.height > y)
                keys.insert(CSectorMap::sectorKey(c, row));
        }
    }
    return keys;
}

// \name Grid

struct GridCase
{
    double scale;
    int32_t step;
    uint32_t width, height;
};

class SectorGridTest : public testing::TestWithParam<GridCase>
{
};

// The sides 240 and 144 are rounded up to multiples of the pixel step. At scale 1.25 the step is
// 125, so both become 250; at 0.75 it is 75, so 240 goes to 300 and 144 to 150.
TEST_P(SectorGridTest, SectorSizeIsRoundedUpToThePixelStep)
{
    Window win(1000, 600);
    win.map.init(win.root(), 1000, 600, GetParam().scale);
    EXPECT_EQ(win.map.windowContext().pixelStep, GetParam().step);
    EXPECT_EQ(win.map.sectorWidth(), GetParam().width);
    EXPECT_EQ(win.map.sectorHeight(), GetParam().height);
    EXPECT_EQ(win.map.columns(), (1000 + GetParam().width - 1) / GetParam().width);
    EXPECT_EQ(win.map.sector(0, 0)->context.pixelStep, GetParam().step);
    EXPECT_EQ(win.map.sector(0, 0)->context.width(), GetParam().width);
    EXPECT_EQ(win.map.windowContext().areaWidth % GetParam().step, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, SectorGridTest,
                         testing::Values(GridCase{1.0, 1, 240, 144}, GridCase{2.0, 2, 240, 144},
                                         GridCase{1.5, 15, 240, 150}, GridCase{1.25, 125, 250, 250},
                                         GridCase{2.5, 25, 250, 150}, GridCase{0.75, 75, 300, 150},
                                         GridCase{0.001, 1, 240, 144}));

// In a window taller than it is wide the sides swap to 144 x 240. Two full columns cover 288 of
// 300 pixels and leave 12 for the third; two full rows cover 480 of 500 and leave 20.
TEST(SectorMap, TallWindowHasUprightSectorsAndShortLastOnes)
{
    Window win(300, 500);
    win.map.init(win.root(), 300, 500, 1.0);
    EXPECT_EQ(win.map.sectorWidth(), 144u);
    EXPECT_EQ(win.map.sectorHeight(), 240u);
    ASSERT_EQ(win.map.columns(), 3u);
    ASSERT_EQ(win.map.rows(), 3u);
    EXPECT_EQ(win.map.sector(2, 0)->extentWidth, 12u);
    EXPECT_EQ(win.map.sector(0, 2)->extentHeight, 20u);
    EXPECT_EQ(win.map.sector(1, 1)->windowX, 144);
    EXPECT_EQ(win.map.sector(1, 1)->windowY, 240);
    EXPECT_EQ(win.map.dirtySet().count(), 9);
}

// Widths of 1000 and 1100 both need 5 columns of 240, so the grid stays and only column 4 grows,
// from 1000 - 960 = 40 to 140 pixels. A width of 1300 needs a sixth column, which makes the whole
// grid dirty and empties the caches, although the sector objects are kept.
TEST(SectorMap, SmallResizeTouchesOnlyTheLastColumn)
{
    Window win(1000, 300);
    win.map.init(win.root(), 1000, 300, 1.0);
    ASSERT_EQ(win.map.columns(), 5u);
    std::vector<CSector*> before;
    for (uint32_t r = 0; r < win.map.rows(); ++r)
    {
        for (uint32_t c = 0; c < win.map.columns(); ++c)
        {
            before.push_back(win.map.sector(c, r));
            // The root serves as a marker: a count that drops to 0 shows that init() emptied this
            // sector's cache.
            win.map.sector(c, r)->cachedViews.add(win.root());
        }
    }
    // init() has just made the whole grid dirty; without this call the set below would not show
    // what the resize alone does.
    win.map.clearDirty();
    EXPECT_EQ(win.map.sector(4, 0)->extentWidth, 40u);
    win.map.init(win.root(), 1100, 300, 1.0);
    ASSERT_EQ(win.map.columns(), 5u);
    std::set<int32_t> expected;
    for (uint32_t r = 0; r < win.map.rows(); ++r)
    {
        expected.insert(CSectorMap::sectorKey(4, r));
        EXPECT_EQ(win.map.sector(4, r)->extentWidth, 140u);
        EXPECT_EQ(win.map.sector(4, r)->cachedViews.count(), 0);
        EXPECT_EQ(win.map.sector(3, r)->cachedViews.count(), 1);
    }
    EXPECT_EQ(dirtyKeys(win.map), expected);
    EXPECT_EQ(win.map.dirtyBox().x, 960.0);
    EXPECT_EQ(win.map.dirtyBox().width, 140.0);

    win.map.init(win.root(), 1300, 300, 1.0);
    ASSERT_EQ(win.map.columns(), 6u);
    EXPECT_EQ(win.map.sector(0, 0), before[0]) << "sectors of one size are reused";
    // The vector was filled row by row with 5 columns, so column 4 of row 1 is at index 9. The
    // grid now has 6 columns, so a sector must be carried over by its column and row, not by its
    // old index.
    EXPECT_EQ(win.map.sector(4, 1), before[5 + 4]);
    EXPECT_EQ(win.map.dirtySet().count(), int(win.map.columns() * win.map.rows()));
    EXPECT_EQ(win.map.dirtyBox().width, 1300.0);
    EXPECT_EQ(win.map.sector(0, 0)->cachedViews.count(), 0);
    // Another scale changes the sector size: every sector is new.
    win.map.init(win.root(), 1300, 300, 1.5);
    EXPECT_EQ(win.map.sectorHeight(), 150u);
}

// Pixels are held either by the sector tiles or by the window bitmap, not by both: turning the
// mode on leaves the tiles without pixels, and turning it off does the same to the bitmap and
// gives the tiles their size back.
TEST(SectorMap, WholeWindowModeSwapsTilesForOneWindowBitmap)
{
    Window win(1000, 300);
    win.map.init(win.root(), 1000, 300, 1.0);
    win.map.clearDirty();
    win.map.setWholeWindowBitmap(true);
    EXPECT_EQ(win.map.windowBitmap().width(), 1000u);
    EXPECT_EQ(win.map.windowBitmap().height(), 300u);
    for (uint32_t r = 0; r < win.map.rows(); ++r)
        for (uint32_t c = 0; c < win.map.columns(); ++c)
            EXPECT_EQ(win.map.sector(c, r)->context.pixels(), nullptr);
    // Nothing is in the new bitmap yet: every sector is dirty in full.
    EXPECT_EQ(win.map.dirtySet().count(), int(win.map.columns() * win.map.rows()));
    EXPECT_EQ(win.map.dirtyBox().width, 1000.0);
    EXPECT_EQ(win.map.sector(0, 0)->dirtyRect.width, double(win.map.sectorWidth()));

    // A resize within the same grid gives the window bitmap a new size, whose
    // pixels are all to be drawn again, not only the last column's.
    win.map.clearDirty();
    win.map.init(win.root(), 1100, 300, 1.0);
    ASSERT_EQ(win.map.columns(), 5u);
    EXPECT_EQ(win.map.windowBitmap().width(), 1100u);
    EXPECT_EQ(win.map.dirtySet().count(), int(win.map.columns() * win.map.rows()));
    EXPECT_EQ(win.map.dirtyBox().x, 0.0);

    // New sectors of a new size get no tiles in this mode.
    win.map.init(win.root(), 1100, 300, 1.5);
    EXPECT_EQ(win.map.sector(0, 0)->context.pixels(), nullptr);
    win.map.setWholeWindowBitmap(false);
    EXPECT_EQ(win.map.windowBitmap().pixels(), nullptr);
    EXPECT_EQ(win.map.sector(0, 0)->context.width(), win.map.sectorWidth());
}

TEST(SectorMap, RangesClampToTheGridAndIgnoreEmptyRectangles)
{
    Window win(500, 300);
    win.map.init(win.root(), 500, 300, 1.0);
    int32_t c0, c1, r0, r1;
    // This rectangle ends at -50, outside the window, and is still clamped to the first sector.
    // The next one crosses both borders: 239.5 + 1 passes 240 and 143 + 2 passes 144.
    win.map.getSectorRange(CAreaRect{-100, -100, 50, 50}, c0, c1, r0, r1);
    EXPECT_EQ((std::vector<int32_t>{c0, c1, r0, r1}), (std::vector<int32_t>{0, 0, 0, 0}));
    win.map.getSectorRange(CAreaRect{239.5, 143, 1, 2}, c0, c1, r0, r1);
    EXPECT_EQ((std::vector<int32_t>{c0, c1, r0, r1}), (std::vector<int32_t>{0, 1, 0, 1}));
    win.map.getSectorRange(CAreaRect{10, 10, 0.000001, 5}, c0, c1, r0, r1);
    // An end one below the start makes a loop over the range run zero times, which is how a sliver
    // this thin ends up marking nothing.
    EXPECT_EQ((std::vector<int32_t>{c0, c1, r0, r1}), (std::vector<int32_t>{0, -1, 0, -1}));
    win.map.clearDirty();
    win.map.invalidateRect(CAreaRect{10, 10, 0.000001, 5}, nullptr);
    EXPECT_TRUE(win.map.dirtySet().isEmpty());
    EXPECT_TRUE(win.map.dirtyBox().isEmpty());
    // 1e12 / 240 is about 4.2e9, more than an int32_t can hold, so the value has to be clamped
    // before it becomes an index. The result is the last of the three columns.
    win.map.invalidateRect(CAreaRect{1e12, 5, 1e13, 5}, nullptr);
    EXPECT_EQ(dirtyKeys(win.map), (std::set<int32_t>{CSectorMap::sectorKey(2, 0)}));
}

// \name Registration and dirty tracking

TEST(SectorMap, ViewsAreRegisteredPerSectorByZIndex)
{
    // Columns begin at 0, 240 and 480. View a spans x 10 to 310 and b 200 to 300, so both reach
    // the first two columns and neither the third, which gets no group for z-index 1. Within a
    // group the order is that of registration, the root before b.
    Window win(500, 300);
    TestView* a = win.add(win.root(), 10, 10, 300, 50, 1);
    TestView* b = win.add(win.root(), 200, 100, 100, 100, 0);
    TestView* hidden = win.add(win.root(), 0, 0, 50, 50, 0);
    hidden->area().setVisibleSelf(false);
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    const CSector* s00 = win.map.sector(0, 0);
    ASSERT_NE(s00->views.find(0), nullptr);
    EXPECT_EQ(s00->views.find(0)->value.count(), 2) << "the root and b";
    EXPECT_EQ(s00->views.find(0)->value[1], b);
    ASSERT_NE(s00->views.find(1), nullptr);
    EXPECT_EQ(s00->views.find(1)->value[0], a);
    const CSector* s10 = win.map.sector(1, 0);
    EXPECT_EQ(s10->views.find(1)->value[0], a);
    EXPECT_EQ(s10->views.find(0)->value.count(), 2);
    const CSector* s20 = win.map.sector(2, 0);
    EXPECT_EQ(s20->views.find(1), nullptr);
    for (uint32_t r = 0; r < win.map.rows(); ++r)
    {
        for (uint32_t c = 0; c < win.map.columns(); ++c)
        {
            for (const auto& group : win.map.sector(c, r)->views)
            {
                for (const CSectorMapView* v : group.value)
                    EXPECT_NE(v, hidden);
            }
        }
    }
}

TEST(SectorMap, MovingAViewDirtiesTheSectorsItLeftAndEntered)
{
    Window win(1000, 600);
    TestView* v = win.add(win.root(), 10, 10, 100, 100, 3);
    win.layout();
    win.map.init(win.root(), 1000, 600, 1.0);
    const CAreaRect oldClip = v->clip();
    win.map.clearDirty();
    v->area().setOuterBorderLeft(500);
    v->area().setOuterBorderTop(250);
    win.layout();
    const CAreaRect newClip = v->clip();
    // The caller supplies both rectangles. The view goes from sector (0, 0) to x 500 to 600 and y
    // 250 to 350, which is column 2 in rows 1 and 2, so three sectors become dirty.
    win.map.moveView(v, oldClip, newClip);
    std::set<int32_t> expected = sectorsUnder(win.map, oldClip);
    const std::set<int32_t> entered = sectorsUnder(win.map, newClip);
    expected.insert(entered.begin(), entered.end());
    EXPECT_EQ(dirtyKeys(win.map), expected);
    EXPECT_EQ(expected.size(), 3u);
    for (uint32_t r = 0; r < win.map.rows(); ++r)
    {
        for (uint32_t c = 0; c < win.map.columns(); ++c)
        {
            const auto* group = win.map.sector(c, r)->views.find(3);
            const bool registered = group && std::count(group->value.begin(), group->value.end(), v) == 1;
            EXPECT_EQ(registered, entered.count(CSectorMap::sectorKey(c, r)) == 1) << c << "," << r;
        }
    }
    // The box spans the old and the new place, x 10 to 600, although the sectors between them are
    // not in the dirty set.
    EXPECT_EQ(win.map.dirtyBox().x, 10.0);
    EXPECT_EQ(win.map.dirtyBox().width, 600.0 - 10.0);

    // The same rectangle again: the old range is dirty, the registration stays.
    win.map.clearDirty();
    win.map.moveView(v, newClip, newClip);
    EXPECT_EQ(dirtyKeys(win.map), entered);
    EXPECT_EQ(win.map.viewAtPoint(newClip.x + 1, newClip.y + 1, false, false), v);
}

// A cached static view's new picture leaves the cache standing, stale within the
// dirty parts (drawn anew there before it is restored); invalidating its sectors
// drops it.
TEST(SectorMap, ChangesOfACachedStaticViewStaleOrDropTheCache)
{
    Window win(500, 300);
    TestView* v = win.add(win.root(), 10, 10, 100, 100, 0);
    TestView* dyn = win.add(win.root(), 10, 10, 100, 100, 0);
    dyn->dynamic = true;
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    CSector* s = win.map.sector(0, 0);
    // The cache is filled by hand, as nothing is drawn here. Adding dyn too shows that
    // isViewCached() goes by the dynamic flag and not by the set alone.
    s->cachedViews.add(v);
    s->cachedViews.add(dyn);
    EXPECT_TRUE(win.map.isViewCached(s, v));
    EXPECT_FALSE(win.map.isViewCached(s, dyn)) << "a dynamic view is never cached";
    // dyn has the z-index of v but was registered after it, so it lies in front and its change
    // leaves the cached picture usable.
    win.map.invalidateRect(CAreaRect{20, 20, 5, 5}, dyn);
    EXPECT_EQ(s->cachedViews.count(), 2);
    EXPECT_FALSE(s->cacheStale);
    win.map.invalidateRect(CAreaRect{20, 20, 5, 5}, v);
    EXPECT_EQ(s->cachedViews.count(), 2);
    EXPECT_TRUE(s->cacheStale);
    EXPECT_EQ(s->dirtyRect.width, 5.0);
    s->cachedViews.clear();
    s->cachedViews.add(v);
    s->cacheStale = false;
    win.map.clearDirty();
    // With no view named the sector is only marked dirty; naming the cached v is what empties the
    // cache.
    win.map.invalidateSectors(CAreaRect{20, 20, 5, 5}, nullptr);
    EXPECT_EQ(s->cachedViews.count(), 1);
    EXPECT_TRUE(win.map.dirtyBox().isEmpty()) << "invalidateSectors leaves the dirty box";
    EXPECT_EQ(win.map.dirtySet().count(), 1);
    win.map.invalidateSectors(CAreaRect{20, 20, 5, 5}, v);
    EXPECT_EQ(s->cachedViews.count(), 0);
}

// A view the cache does not hold is drawn over the restored picture, so its
// change keeps the cache only while every cached view lies behind it: a lower
// z-index, or the same one and joined before it.
TEST(SectorMap, AChangeBehindACachedViewDropsTheCache)
{
    struct Case
    {
        const char* name;
        int32_t changedZ;
        bool changedDynamic;
        bool keeps;
    } const kCases[] = {
        {"dynamic in front of all", 9, true, true},
        {"dynamic behind the front view", 3, true, false},
        {"dynamic at the front view's z, joined after it", 5, true, true},
        {"dynamic behind every cached view", -1, true, false},
        {"static, not cached, in front of all", 9, false, true},
        {"static, not cached, behind the front view", 3, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Window win(500, 300);
        // The order of these calls matters: changed is registered last, so at z-index 5 it lies in
        // front of the view called front. At 3 it falls between the two cached views and at -1
        // behind both.
        TestView* back = win.add(win.root(), 10, 10, 100, 100, 0);
        TestView* front = win.add(win.root(), 10, 10, 100, 100, 5);
        TestView* changed = win.add(win.root(), 10, 10, 100, 100, c.changedZ);
        changed->dynamic = c.changedDynamic;
        win.layout();
        win.map.init(win.root(), 500, 300, 1.0);
        CSector* s = win.map.sector(0, 0);
        s->cachedViews.add(back);
        s->cachedViews.add(front);
        win.map.invalidateRect(CAreaRect{20, 20, 5, 5}, changed);
        EXPECT_EQ(s->cachedViews.count(), c.keeps ? 2 : 0);
        EXPECT_EQ(s->dirtyRect.width, 5.0);
    }
}

TEST(SectorMap, RemovingAViewTouchesOnlySectorsWithItsGroup)
{
    Window win(500, 300);
    TestView* v = win.add(win.root(), 10, 10, 100, 100, 7);
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    win.map.clearDirty();
    // A rectangle over sectors that have no group of z-index 7 changes no sector.
    win.map.removeView(v, CAreaRect{300, 200, 100, 50});
    EXPECT_TRUE(win.map.dirtySet().isEmpty());
    win.map.removeView(v, v->clip());
    EXPECT_EQ(dirtyKeys(win.map), (std::set<int32_t>{CSectorMap::sectorKey(0, 0)}));
    EXPECT_EQ(win.map.sector(0, 0)->views.find(7)->value.count(), 0) << "the group stays, empty";
    EXPECT_EQ(win.map.viewAtPoint(50, 50, false, false), win.root());
}

// \name Hit testing

TEST(SectorMap, HitTestMatchesABruteForceSearchOverEveryPixel)
{
    // Compares the map with a plain search at 500 x 300 points, with click-through views counted
    // and then skipped. The views cross sector borders, overlap at equal z-index, are cut by a
    // parent, or drop out as decorative, transparent or hidden.
    Window win(500, 300);
    TestView* panel = win.add(win.root(), 40, 30, 300, 200, 1);
    std::vector<TestView*> all = {win.root(), panel};
    all.push_back(win.add(panel, 10, 10, 120, 90, 2));
    all.push_back(win.add(panel, 60, 50, 260, 90, 2)); // reaches out of the panel: cut
    all.push_back(win.add(win.root(), 200, 100, 150, 150, 1));
    all.push_back(win.add(win.root(), 230, 120, 60, 60, 5));
    all.back()->decorative = true;
    all.push_back(win.add(win.root(), 100, 150, 80, 80, 5));
    all.back()->clickThrough = true;
    all.push_back(win.add(win.root(), 420, 10, 70, 70, 6));
    all.back()->opacity = 0.0;
    all.push_back(win.add(win.root(), 400, 200, 100, 100, 6));
    all.back()->area().setVisibleSelf(false);
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    ASSERT_EQ(win.map.columns() * win.map.rows(), 9u);
    // The reference: every view by z-index, later registrations first, on its clip.
    std::vector<TestView*> order = all;
    // Sorting and then reversing puts the highest z-index first and, among equals, the later view
    // first: a and b at 1 with c at 2 become c, b, a.
    std::stable_sort(order.begin(), order.end(), [](TestView* a, TestView* b) { return a->z < b->z; });
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(), [](TestView* a, TestView* b) { return a->z > b->z; });
    for (bool skip : {false, true})
    {
        int mismatches = 0;
        for (int y = 0; y < 300; ++y)
        {
            for (int x = 0; x < 500; ++x)
            {
                CSectorMapView* expected = nullptr;
                for (TestView* v : order)
                {
                    const CAreaRect& c = v->clip();
                    if (!v->area().isVisible() || v->opacity == 0.0 || v->decorative ||
                        (skip && v->clickThrough))
                        continue;
                    // Left and top edges belong to the view, right and bottom edges do not, so a
                    // point on a shared border counts for one side only.
                    if (x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height)
                    {
                        expected = v;
                        break;
                    }
                }
                // Counted instead of asserted per point, so one fault gives a single message and
                // not up to 150,000.
                mismatches += win.map.viewAtPoint(x, y, false, skip) != expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << "skip click-through " << skip;
    }
    EXPECT_EQ(win.map.viewAtPoint(-1, 5, false, false), nullptr);
    EXPECT_EQ(win.map.viewAtPoint(5, 300, false, false), nullptr);
}

TEST(SectorMap, HintModeFindsTheNearestViewWithAHint)
{
    Window win(500, 300);
    TestView* panel = win.add(win.root(), 0, 0, 200, 200, 1);
    panel->hint = true;
    TestView* inner = win.add(panel, 10, 10, 50, 50, 2);
    TestView* deco = win.add(win.root(), 300, 10, 50, 50, 3);
    deco->decorative = true;
    deco->hint = true;
    TestView* plainDeco = win.add(win.root(), 300, 100, 50, 50, 3);
    plainDeco->decorative = true;
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    EXPECT_EQ(win.map.viewAtPoint(20, 20, false, false), inner);
    // The topmost view here, inner, has no hint, so the search climbs to its parent.
    EXPECT_EQ(win.map.viewAtPoint(20, 20, true, false), panel);
    EXPECT_EQ(win.map.viewAtPoint(310, 20, false, false), win.root()) << "decorative views take no clicks";
    EXPECT_EQ(win.map.viewAtPoint(310, 20, true, false), deco);
    // Hint mode does hit decorative views: plainDeco is found, but neither it nor the root above
    // it has a hint.
    EXPECT_EQ(win.map.viewAtPoint(310, 110, true, false), nullptr) << "no hint up the chain";
}

TEST(SectorMap, SameZIndexFindsTheLaterRegistrationFirst)
{
    Window win(500, 300);
    TestView* first = win.add(win.root(), 10, 10, 100, 100, 4);
    TestView* second = win.add(win.root(), 50, 50, 100, 100, 4);
    win.layout();
    win.map.init(win.root(), 500, 300, 1.0);
    EXPECT_EQ(win.map.viewAtPoint(60, 60, false, false), second);
    EXPECT_EQ(win.map.viewAtPoint(20, 20, false, false), first);
}

} // namespace
