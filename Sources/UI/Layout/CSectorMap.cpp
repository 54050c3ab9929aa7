/*
 * Cuts a window into a grid of tiles and tracks, for each tile, the views that reach into it, the
 * parts to redraw and the views its cache holds. init builds the grid and fills new tiles by
 * walking the view tree; afterwards moveView and removeView keep the tile lists in step with the
 * clip areas, while the two invalidate methods only touch dirt and caches. Dirt is kept at three
 * levels: the keys in m_dirtySet, the rectangles in each tile and the union in m_dirtyBox;
 * clearDirty empties them together. viewAtPoint searches the same tile lists from front to back.
 */
#include "UI/Layout/CSectorMap.h"

#include "Core/Text/CError.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMapView.h"
#include "UI/Layout/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// Integer division drops the remainder, so 144 with step 15 gives 158 / 15 * 15 = 150, and 0 stays
// 0. The step must not be 0.
uint32_t roundUpTo(uint32_t value, uint32_t step) noexcept
{
    return (value + step - 1) / step * step;
}

// Coordinates far beyond any window are held where the integer arithmetic stays exact.
double bounded(double v) noexcept
{
    // Both limits fit in int32_t, so the casts after this call cannot overflow. NaN fails both
    // comparisons and comes back unchanged, which is why getSectorRange and viewAtPoint turn it
    // away first.
    return v < -1e9 ? -1e9 : (v > 1e9 ? 1e9 : v);
}

// Needs a count of at least 1: with 0 tiles there is no valid index to return.
int32_t clampIndex(int32_t i, uint32_t count) noexcept
{
    return i < 0 ? 0 : (i >= int32_t(count) ? int32_t(count) - 1 : i);
}

// The position doubles as drawing order within one z-index, which dropCacheOf relies on; -1 means
// the view is absent.
int32_t indexIn(const CSector::CViewList& list, const CSectorMapView* view) noexcept
{
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i] == view)
            return i;
    return -1;
}

bool holds(const CSector::CViewList& list, const CSectorMapView* view) noexcept
{
    return indexIn(list, view) >= 0;
}

// Takes out the first match only. That is enough while a list holds a view once, so moveView looks
// with holds before it adds.
void removeFrom(CSector::CViewList& list, const CSectorMapView* view) noexcept
{
    for (int i = 0; i < list.count(); ++i)
    {
        if (list[i] == view)
        {
            list.removeAt(i);
            return;
        }
    }
}

// A null view counts as not static, so isViewCached answers false for it.
bool isStatic(const CSectorMapView* view) noexcept
{
    return view && !view->sectorIsDynamic();
}

// A tile's buffer comes from the pool with whatever it held before, and a
// sector that is redrawn from scratch may keep pixels no view covers (a window
// whose root draws nothing, a last column that grew, a popup's rounded
// corners): they would go on screen as they are and differ from run to run, so
// a tile starts clear whenever it is made or drawn anew.
void clearTile(CSector* s) noexcept
{
    // Tiles have no pixels of their own in whole-window-bitmap mode. The cast comes before the
    // multiplication so that the byte count is formed in size_t.
    if (s->context.pixels())
        std::memset(s->context.pixels(), 0, size_t(s->context.stride()) * s->context.height());
}

} // namespace

void joinRect(CAreaRect& into, const CAreaRect& rect) noexcept
{
    if (rect.isEmpty())
        return;
    // An empty accumulator takes the rectangle as it is; joining with its zero origin would
    // stretch the result to the window's corner.
    if (into.isEmpty())
    {
        into = rect;
        return;
    }
    // Works on edges, not sizes: {10, 10, 20, 20} joined with {50, 5, 10, 10} has edges 10, 5, 60,
    // 30 and becomes {10, 5, 50, 25}.
    const double x1 = std::fmin(into.x, rect.x), y1 = std::fmin(into.y, rect.y);
    const double x2 = std::fmax(into.x + into.width, rect.x + rect.width);
    const double y2 = std::fmax(into.y + into.height, rect.y + rect.height);
    into = CAreaRect{x1, y1, x2 - x1, y2 - y1};
}

CSectorMap::CSectorMap() noexcept
{
    m_windowContext.scale = 1.0;
    m_windowContext.pixelStep = 1;
}

CSectorMap::~CSectorMap()
{
    // A scratch bitmap held by a sector is freed by that sector's destructor; the spares in the
    // pool belong to the map and are freed separately.
    destroySectors(m_sectors);
    clearBitmapPool();
}

void CSectorMap::clearBitmapPool() noexcept
{
    for (CLinearBitmap* bitmap : bitmapPool)
        poolDelete(bitmap);
    bitmapPool.clear();
}

void CSectorMap::destroySectors(CArray<CSector*>& sectors) noexcept
{
    for (CSector* s : sectors)
        delete s;
    sectors.clear();
}

CSector::~CSector()
{
    poolDelete(scratchBitmap);
}

void CSectorMap::dirtyAll() noexcept
{
    joinRect(m_dirtyBox, CAreaRect{0.0, 0.0, double(m_windowWidth), double(m_windowHeight)});
    for (CSector* s : m_sectors)
    {
        // The rectangle is in window pixels and spans the full tile, even in the last column or
        // row where the extent is smaller.
        addDirty(s, CAreaRect{double(s->windowX), double(s->windowY), double(s->windowWidth),
                              double(s->windowHeight)});
        markDirty(s);
    }
}

void CSectorMap::sizeWindowBitmap()
{
    const uint32_t w = uint32_t(std::max(m_windowContext.areaWidth, 0));
    const uint32_t h = uint32_t(std::max(m_windowContext.areaHeight, 0));
    // An unchanged size keeps the pixels already drawn and causes no redraw. The area sizes come
    // from initGrid, so it has to run first.
    if (w == m_windowContext.width() && h == m_windowContext.height())
        return;
    if (CError* error = m_windowContext.setSize(w, h, false))
    {
        reportAndDeleteErrors(error);
    }
    // Pixels past the last sector's extent are never drawn; they show as black.
    if (m_windowContext.pixels())
        std::memset(m_windowContext.pixels(), 0, size_t(m_windowContext.stride()) * m_windowContext.height());
    dirtyAll();
}

void CSectorMap::setWholeWindowBitmap(bool on)
{
    if (on == m_wholeWindowBitmap)
        return;
    m_wholeWindowBitmap = on;
    // Before the first init there are no sectors and only the flag matters: initGrid reads it to
    // decide whether new tiles get a bitmap.
    for (CSector* s : m_sectors)
    {
        CError* error = nullptr;
        if (on)
            s->context.releaseImage();
        else
            error = s->context.setSize(m_sectorWidth, m_sectorHeight, false);
        if (error)
        {
            reportAndDeleteErrors(error);
        }
        clearTile(s);
    }
    if (on)
    {
        sizeWindowBitmap();
    }
    else
    {
        m_windowContext.releaseImage();
        clearBitmapPool();
    }
    // Neither the new tiles nor the new window bitmap hold anything yet.
    dirtyAll();
}

void clearSectorDirt(CSector& sector) noexcept
{
    sector.dirtyRect = CAreaRect{};
    sector.dirtyParts.clear();
    // Without this reset addDirty would go on keeping only the joined rectangle in later frames.
    sector.dirtyPartsFull = false;
}

void CSectorMap::addDirty(CSector* s, const CAreaRect& rect)
{
    if (rect.isEmpty())
        return;
    // Joined before the check for a full list, so dirtyRect stays complete after the parts are
    // given up.
    joinRect(s->dirtyRect, rect);
    if (s->dirtyPartsFull)
        return;
    // Eight parts are kept; the ninth empties the list and sets the flag, and from then on
    // dirtyRect alone covers all nine until clearSectorDirt runs.
    if (s->dirtyParts.count() >= CSector::kMaxDirtyParts)
    {
        s->dirtyPartsFull = true;
        s->dirtyParts.clear();
        return;
    }
    s->dirtyParts.add(rect);
}

void CSectorMap::clearDirty() noexcept
{
    m_dirtySet.clear();
    m_dirtyBox = CAreaRect{};
    // Goes over every sector, not just those in m_dirtySet, so no rectangle is carried into the
    // next frame.
    for (CSector* s : m_sectors)
        clearSectorDirt(*s);
}

// Runs for new and reused sectors alike, so everything tied to the former layout is reset here.
// The map's tile size and counts must already be the new ones, since positions and the range test
// in registerViewTree are worked out from them.
void CSectorMap::setUpSector(CSector* s, uint32_t column, uint32_t row, uint32_t w, uint32_t h,
                             CSectorMapView* root)
{
    s->nominalWidth = m_sectorWidth;
    s->nominalHeight = m_sectorHeight;
    s->column = column;
    s->row = row;
    s->extentX = 0;
    s->extentY = 0;
    s->extentWidth = w;
    s->extentHeight = h;
    s->windowX = int32_t(m_sectorWidth * column);
    s->windowY = int32_t(m_sectorHeight * row);
    s->windowWidth = m_sectorWidth;
    s->windowHeight = m_sectorHeight;
    s->context.scale = m_windowContext.scale;
    s->context.pixelStep = m_windowContext.pixelStep;
    s->context.areaX = s->windowX;
    s->context.areaY = s->windowY;
    s->context.areaWidth = int32_t(s->windowWidth);
    s->context.areaHeight = int32_t(s->windowHeight);
    s->cachedViews.clear();
    s->cacheStale = false;
    // registerViewTree adds without looking for duplicates, so a reused sector must start with
    // empty lists.
    s->views.clear();
    clearTile(s);
    if (root)
        registerViewTree(s, root);
    markDirty(s);
}

void CSectorMap::init(CSectorMapView* root, double width, double height, double scale)
{
    // initGrid has several early returns; sizing the window bitmap out here makes it follow each
    // of them, once the new area is known.
    initGrid(root, width, height, scale);
    if (m_wholeWindowBitmap)
        sizeWindowBitmap();
}

// Has two outcomes. If tile size and counts stay, only the extents of the last column and row and
// the scale are adjusted, and the view lists stand. Otherwise the grid is rebuilt and every sector
// registers its views again from root.
void CSectorMap::initGrid(CSectorMapView* root, double width, double height, double scale)
{
    m_scale = scale;
    const int32_t s = int32_t(layoutRound(bounded(100.0 * scale)));
    // The step is the pixel length of 1, 10 or 100 points, whichever is the first to come out
    // whole: scale 2 gives 200 / 100 = 2, scale 1.5 gives 150 / 10 = 15 and scale 1.25 gives 125.
    int32_t step = s % 100 == 0 ? s / 100 : (s % 10 == 0 ? s / 10 : s);
    // A scale that rounds to nothing would make every rounding step divide by zero.
    if (step < 1)
        step = 1;
    const uint32_t g = uint32_t(step);
    // The long side of a tile follows the long side of the window, so turning a window from wide
    // to tall can change the tile size and force a rebuild.
    const bool tall = height > width;
    const uint32_t sectorWidth = roundUpTo(tall ? kBaseShort : kBaseLong, g);
    const uint32_t sectorHeight = roundUpTo(tall ? kBaseLong : kBaseShort, g);
    const double wr = layoutRound(bounded(width)), hr = layoutRound(bounded(height));
    const uint32_t W = wr > 0 ? uint32_t(wr) : 0, H = hr > 0 ? uint32_t(hr) : 0;
    // Rounds up so that a partly filled tile counts: 1000 pixels with tiles of 240 give 1239 / 240
    // = 5 columns. A width of 0 gives 239 / 240 = 0 columns.
    const uint32_t columns = (sectorWidth + W - 1) / sectorWidth;
    const uint32_t rows = (sectorHeight + H - 1) / sectorHeight;
    m_windowWidth = int32_t(W);
    m_windowHeight = int32_t(H);

    m_windowContext.scale = scale;
    m_windowContext.pixelStep = step;
    m_windowContext.areaX = 0;
    m_windowContext.areaY = 0;
    m_windowContext.areaWidth = int32_t(roundUpTo(W, g));
    m_windowContext.areaHeight = int32_t(roundUpTo(H, g));

    if (sectorWidth == m_sectorWidth && sectorHeight == m_sectorHeight && columns == m_columns &&
        rows == m_rows)
    {
        // With no tiles, columns - 1 or rows - 1 would wrap around and index outside the array.
        if (columns == 0 || rows == 0)
            return;
        // The width left for the last column: with tiles of 240, growing from 1000 to 1100 pixels
        // keeps 5 columns and changes this from 40 to 140.
        const uint32_t lastW = W - sectorWidth * (columns - 1);
        // All sectors of a column share one width, so the top one answers for the column.
        if (lastW != sector(columns - 1, 0)->extentWidth)
        {
            for (uint32_t r = 0; r < rows; ++r)
            {
                CSector* sec = sector(columns - 1, r);
                sec->extentWidth = lastW;
                // The cached picture was made for the former width, so it must not be restored
                // into the cleared tile.
                sec->cachedViews.clear();
                clearTile(sec);
                if (lastW >= 1 && sec->extentHeight >= 1)
                    joinRect(m_dirtyBox, CAreaRect{double(sec->windowX), double(sec->windowY), double(lastW),
                                                   double(sec->extentHeight)});
                markDirty(sec);
            }
        }
        // Comes after the width pass, so the corner sector already has its new width when its
        // rectangle is joined below.
        const uint32_t lastH = H - sectorHeight * (rows - 1);
        if (lastH != sector(columns - 1, rows - 1)->extentHeight)
        {
            for (uint32_t c = 0; c < columns; ++c)
            {
                CSector* sec = sector(c, rows - 1);
                sec->extentHeight = lastH;
                sec->cachedViews.clear();
                clearTile(sec);
                if (lastH >= 1 && sec->extentWidth >= 1)
                    joinRect(m_dirtyBox, CAreaRect{double(sec->windowX), double(sec->windowY),
                                                   double(sec->extentWidth), double(lastH)});
                markDirty(sec);
            }
        }
        // Every sector has the same scale and step, so the first stands for all. They can change
        // while the grid stays: scales 1 and 2 both give tiles of 240 by 144.
        const CLinearBitmapDC& first = sector(0, 0)->context;
        if (first.scale == scale && first.pixelStep == step)
            return;
        for (CSector* sec : m_sectors)
        {
            sec->context.scale = scale;
            sec->context.pixelStep = step;
        }
        return;
    }

    // A new grid: the old sectors are reused while their size stays.
    const bool sameSize = sectorWidth == m_sectorWidth && sectorHeight == m_sectorHeight;
    // The old pointers move to a local list, which owns them until each is taken over by the new
    // grid or deleted at the end.
    CArray<CSector*> old;
    const uint32_t oldColumns = m_columns, oldRows = m_rows;
    for (CSector* sec : m_sectors)
        old.add(sec);
    m_sectors.clear();
    if (!sameSize)
    {
        // This also empties old, so the closing loop then finds nothing to delete.
        destroySectors(old);
        clearBitmapPool();
    }
    // Stored before the loop because setUpSector and getSectorRange read them.
    m_sectorWidth = sectorWidth;
    m_sectorHeight = sectorHeight;
    m_columns = columns;
    m_rows = rows;
    m_dirtyBox = CAreaRect{0, 0, width, height};
    // Old keys may name columns or rows the new grid lacks; setUpSector marks each sector again.
    m_dirtySet.clear();
    m_sectors.setCountUninitialised(int(columns * rows));
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            CSector* sec = nullptr;
            if (sameSize && c < oldColumns && r < oldRows)
            {
                // The old array is indexed with the old column count. Growing from 3 to 4 columns
                // moves the sector at column 1, row 1 from index 4 to index 5.
                sec = old[int(oldColumns * r + c)];
                // The null marks the sector as taken over; without it the closing loop would
                // delete a sector still in use.
                old[int(oldColumns * r + c)] = nullptr;
            }
            else
            {
                sec = new CSector();
                CError* error = nullptr;
                if (!m_wholeWindowBitmap)
                    error = sec->context.setSize(sectorWidth, sectorHeight, false);
                if (error)
                {
                    reportAndDeleteErrors(error);
                }
            }
            m_sectors[int(columns * r + c)] = sec;
            const uint32_t w = c + 1 == columns ? W - sectorWidth * (columns - 1) : sectorWidth;
            const uint32_t h = r + 1 == rows ? H - sectorHeight * (rows - 1) : sectorHeight;
            setUpSector(sec, c, r, w, h, root);
        }
    }
    // The rest of the old grid: columns beyond the new count, then rows beyond it.
    for (CSector*& sec : old)
    {
        delete sec;
        sec = nullptr;
    }
}

void CSectorMap::getSectorRange(const CAreaRect& rect, int32_t& firstColumn, int32_t& lastColumn,
                                int32_t& firstRow, int32_t& lastRow) const noexcept
{
    // The range returned here has each last index below its first, so callers' loops run zero
    // times without a check of their own.
    if (rect.isEmpty() || m_columns == 0 || m_rows == 0 || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
        !std::isfinite(rect.width) || !std::isfinite(rect.height))
    {
        firstColumn = 0;
        lastColumn = -1;
        firstRow = 0;
        lastRow = -1;
        return;
    }
    const int32_t sw = int32_t(m_sectorWidth), sh = int32_t(m_sectorHeight);
    firstColumn = clampIndex(int32_t(std::floor(bounded(rect.x))) / sw, m_columns);
    // The right edge is exclusive: x 0 with width 240 gives (240 - 1) / 240 = 0 and stays in
    // column 0, while x 230.5 with width 20 gives 250 / 240 = 1. The sum is bounded after adding,
    // as two finite values can add up to infinity.
    lastColumn = clampIndex((int32_t(std::ceil(bounded(rect.x + rect.width))) - 1) / sw, m_columns);
    firstRow = clampIndex(int32_t(std::floor(bounded(rect.y))) / sh, m_rows);
    lastRow = clampIndex((int32_t(std::ceil(bounded(rect.y + rect.height))) - 1) / sh, m_rows);
}

// Decides whether a tile's cache survives a change to a view. The answer depends on the view's
// place in the tile's list, so callers add a view before this call and remove it after.
void CSectorMap::dropCacheOf(CSector* s, const CSectorMapView* view, bool pictureOnly) noexcept
{
    if (!view || s->cachedViews.count() == 0)
        return;
    if (isStatic(view) && holds(s->cachedViews, view))
    {
        // Where the view lies and what lies around it are as the cache has
        // them: only its own pixels, all within the dirty parts, are old.
        if (pictureOnly)
            s->cacheStale = true;
        else
            s->cachedViews.clear();
        return;
    }
    // A view the cache does not hold is drawn over the restored picture: right
    // only while it lies in front of every view the cache holds (a spectrum
    // that was silent when the cache was made, a view moved into the sector).
    // Views of one z-index draw in the order they joined the sector.
    const int32_t z = view->sectorZIndex();
    const auto* group = s->views.find(z);
    // Here -1 means the view is not listed in this tile; then a cached view of equal z-index is
    // enough to drop the cache.
    const int32_t place = group ? indexIn(group->value, view) : -1;
    for (const CSectorMapView* v : s->cachedViews)
    {
        const int32_t vz = v->sectorZIndex();
        // With equal z-index, a view at position 1 drops a cache holding the view at position 2
        // but keeps one holding only position 0. group is read only when place is not negative,
        // which implies it is not null.
        if (vz > z || (vz == z && (place < 0 || indexIn(group->value, v) > place)))
        {
            s->cachedViews.clear();
            return;
        }
    }
}

void CSectorMap::invalidateRect(const CAreaRect& rect, const CSectorMapView* view)
{
    if (rect.isEmpty())
        return;
    joinRect(m_dirtyBox, rect);
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r)
    {
        for (int32_t c = c0; c <= c1; ++c)
        {
            CSector* s = sector(uint32_t(c), uint32_t(r));
            dropCacheOf(s, view, true);
            // The whole rectangle goes to each tile it touches, without being cut to the tile, so
            // a dirty part may reach past the tile's edges.
            addDirty(s, rect);
            markDirty(s);
        }
    }
}

void CSectorMap::invalidateSectors(const CAreaRect& rect, const CSectorMapView* view)
{
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r)
    {
        for (int32_t c = c0; c <= c1; ++c)
        {
            CSector* s = sector(uint32_t(c), uint32_t(r));
            // The cache goes entirely rather than turning stale, because no rectangle is recorded
            // here to say which part of it is old.
            if (view && holds(s->cachedViews, view))
                s->cachedViews.clear();
            markDirty(s);
        }
    }
}

// Works in two passes: tiles the view enters, then tiles it covered before. Moving from columns
// 1-2 to 2-3 adds it to column 3, takes it out of column 1 and only marks column 2. The view must
// still report the z-index it is listed under, or the second pass will not find it.
void CSectorMap::moveView(CSectorMapView* view, const CAreaRect& oldRect, const CAreaRect& newRect)
{
    joinRect(m_dirtyBox, oldRect);
    joinRect(m_dirtyBox, newRect);
    int32_t oc0, oc1, or0, or1, nc0, nc1, nr0, nr1;
    getSectorRange(oldRect, oc0, oc1, or0, or1);
    getSectorRange(newRect, nc0, nc1, nr0, nr1);
    const int32_t z = view->sectorZIndex();
    const bool newEmpty = nc1 < nc0 || nr1 < nr0;
    const bool oldEmpty = oc1 < oc0 || or1 < or0;
    // True when the new range sticks out of the old one on some side. An empty old range ends at
    // -1, so a view not registered before always passes.
    if (!newEmpty && (nr0 < or0 || nc1 > oc1 || nc0 < oc0 || nr1 > or1))
    {
        for (int32_t r = nr0; r <= nr1; ++r)
        {
            for (int32_t c = nc0; c <= nc1; ++c)
            {
                if (!oldEmpty && c >= oc0 && c <= oc1 && r >= or0 && r <= or1)
                    continue;
                CSector* s = sector(uint32_t(c), uint32_t(r));
                addDirty(s, newRect);
                CSector::CViewList& group = s->views[z];
                if (!holds(group, view))
                {
                    group.add(view);
                    // The view has just joined at the end of its group, so cached views of the
                    // same z-index count as behind it and do not cost the cache.
                    dropCacheOf(s, view);
                }
                markDirty(s);
            }
        }
    }
    if (oldEmpty)
        return;
    for (int32_t r = or0; r <= or1; ++r)
    {
        for (int32_t c = oc0; c <= oc1; ++c)
        {
            CSector* s = sector(uint32_t(c), uint32_t(r));
            addDirty(s, oldRect);
            markDirty(s);
            const bool inNew = !newEmpty && c >= nc0 && c <= nc1 && r >= nr0 && r <= nr1;
            if (inNew)
                continue;
            if (auto* group = s->views.find(z))
            {
                // Must come before the removal, while the view's position in the group can still
                // be found.
                dropCacheOf(s, view);
                removeFrom(group->value, view);
            }
        }
    }
}

// Finds the view by its current z-index and the tiles under rect, so both must match what it was
// registered with; otherwise its pointer stays in a list.
void CSectorMap::removeView(CSectorMapView* view, const CAreaRect& rect)
{
    joinRect(m_dirtyBox, rect);
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    const int32_t z = view->sectorZIndex();
    for (int32_t c = c0; c <= c1; ++c)
    {
        for (int32_t r = r0; r <= r1; ++r)
        {
            CSector* s = sector(uint32_t(c), uint32_t(r));
            auto* group = s->views.find(z);
            if (!group)
                continue;
            // Emptying the list also drops the pointer to the departing view, which dropCacheOf
            // would otherwise read later.
            if (isStatic(view) && holds(s->cachedViews, view))
                s->cachedViews.clear();
            else
                addDirty(s, rect);
            markDirty(s);
            removeFrom(group->value, view);
        }
    }
}

// A parent is added before its children, so within one z-index children are drawn over it.
// Children are visited even when the parent is invisible or outside the tile, as each is judged by
// its own area.
void CSectorMap::registerViewTree(CSector* sector, CSectorMapView* view)
{
    const CViewArea* area = view->sectorArea();
    if (area && area->isVisible())
    {
        int32_t c0, c1, r0, r1;
        // Ranges are clamped to the grid, so a view wholly outside the window is listed in the
        // nearest edge tile; viewAtPoint therefore still tests the clip area.
        getSectorRange(area->clipArea(), c0, c1, r0, r1);
        const int32_t c = int32_t(sector->column), r = int32_t(sector->row);
        if (c >= c0 && c <= c1 && r >= r0 && r <= r1)
            sector->views[view->sectorZIndex()].add(view);
    }
    for (int i = 0; i < view->sectorChildCount(); ++i)
    {
        if (CSectorMapView* child = view->sectorChild(i))
            registerViewTree(sector, child);
    }
}

bool CSectorMap::isViewCached(const CSector* sector, const CSectorMapView* view) const noexcept
{
    // Stays true for a stale cache, since the view is still among those it holds.
    return isStatic(view) && holds(sector->cachedViews, view);
}

CSectorMapView* CSectorMap::viewAtPoint(double x, double y, bool hintMode,
                                        bool skipClickThrough) const noexcept
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return nullptr;
    const int32_t column = int32_t(layoutRound(bounded(x))) / int32_t(m_sectorWidth);
    const int32_t row = int32_t(layoutRound(bounded(y))) / int32_t(m_sectorHeight);
    // Also covers a map without a grid, where both counts are 0. A point just left of the window
    // divides to column 0 and is left to the clip test.
    if (column < 0 || row < 0 || column >= int32_t(m_columns) || row >= int32_t(m_rows))
        return nullptr;
    const CSector* s = sector(uint32_t(column), uint32_t(row));
    // Groups from the highest z-index down; the map walks upwards only.
    CArray<const CSector::CViewList*> groups;
    for (auto& node : s->views)
        groups.add(&node.value);
    for (int g = groups.count() - 1; g >= 0; --g)
    {
        const CSector::CViewList& group = *groups[g];
        // Later views of a group are drawn over earlier ones, so the search runs backwards.
        for (int i = group.count() - 1; i >= 0; --i)
        {
            CSectorMapView* view = group[i];
            const CViewArea* area = view->sectorArea();
            if (!area || !area->isVisible() || view->sectorOpacity() == 0.0)
                continue;
            // Decorative views let the point through to what lies behind, except in hint mode when
            // they carry a hint themselves.
            if (view->sectorIsDecorative() && !(hintMode && view->sectorHasHint()))
                continue;
            if (skipClickThrough && view->sectorIsClickThrough())
                continue;
            const CAreaRect& clip = area->clipArea();
            // Right and bottom edges are exclusive, so a point on the border of two adjoining
            // views belongs to one of them only.
            if (!(x >= clip.x && y >= clip.y && x < clip.x + clip.width && y < clip.y + clip.height))
                continue;
            if (!hintMode)
                return view;
            // The nearest hint among the view and its ancestors wins. If none has one, the search
            // goes on with the views behind.
            for (CSectorMapView* v = view; v; v = v->sectorParent())
            {
                if (v->sectorHasHint())
                    return v;
            }
        }
    }
    return nullptr;
}

} // namespace zun
