// A window cut into render tiles (sectors) with the bookkeeping of incremental
// repaint: which views reach into each sector by z-index, which sectors are dirty
// and where, the union of everything invalidated, and which view lies under a
// point. The root view of a window owns one map; views report their clip-area
// changes. Rectangles are window pixels (x, y, width, height), origin top left.
// Main thread only, except the work lock, pending and drawn sectors, which the
// window renderer's threads share while a frame is drawn.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CSectorMapView;

// One tile of the window with its own drawing context.
class CSector : public CZunMemAllocator
{
public:
    using CViewList = CArray<CSectorMapView*>;

    uint32_t nominalWidth = 0;
    uint32_t nominalHeight = 0;
    uint32_t column = 0;
    uint32_t row = 0;
    // The sector's pixels in sector coordinates; smaller in the last column and row.
    int32_t extentX = 0;
    int32_t extentY = 0;
    uint32_t extentWidth = 0;
    uint32_t extentHeight = 0;
    int32_t windowX = 0;
    int32_t windowY = 0;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    CRectI clipRect; // set by the renderer before it draws
    CLinearBitmapDC context;
    CLinearBitmap* currentTarget = nullptr;
    CString currentStateName;
    CLinearBitmap opacityLayer;
    CLinearBitmap morphFromLayer;
    CLinearBitmap morphToLayer;
    // Views whose clip area reaches into the sector, by ascending z-index, each group
    // in order of registration. A group stays when it becomes empty.
    CTreeMap<int32_t, CViewList> views;
    CLinearBitmap cacheBitmap;
    // Static views whose drawing the cache holds; empty: no valid cache.
    CViewList cachedViews;
    // Some view the cache holds changed its picture within the dirty parts: the
    // cache is drawn anew there before it is restored, the rest of it stands.
    bool cacheStale = false;
    CAreaRect dirtyRect;
    // The rectangles dirtyRect joins, while they are at most kMaxDirtyParts;
    // beyond that (dirtyPartsFull) only dirtyRect tells where.
    static constexpr int kMaxDirtyParts = 8;
    CArray<CAreaRect> dirtyParts;
    bool dirtyPartsFull = false;
    CSector* nextDrawn = nullptr;
    // Whole-window-bitmap mode: the pooled bitmap the sector draws into while it
    // renders, owned while held (made with poolNew); null otherwise.
    CLinearBitmap* scratchBitmap = nullptr;

    CSector() noexcept = default;
    ~CSector();
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;
};

class CSectorMap : public CZunMemAllocator
{
public:
    static constexpr uint32_t kBaseLong = 240;
    static constexpr uint32_t kBaseShort = 144;

    CSectorMap() noexcept;
    ~CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // (Re)builds the grid for a window of width x height pixels at a scale (pixels
    // per point). Sectors are reused while their size stays.
    void init(CSectorMapView* root, double width, double height, double scale);
    // An empty range is (0, -1, 0, -1); a rectangle beyond the window maps to the
    // nearest edge sectors.
    void getSectorRange(const CAreaRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                        int32_t& lastRow) const noexcept;
    // The view's content changed within rect.
    void invalidateRect(const CAreaRect& rect, const CSectorMapView* view);
    // The sectors under rect lose their cache if it holds view (which may be null).
    void invalidateSectors(const CAreaRect& rect, const CSectorMapView* view);
    // The view's clip area changed: old is empty for a view not registered yet, new
    // for a view that became invisible.
    void moveView(CSectorMapView* view, const CAreaRect& oldRect, const CAreaRect& newRect);
    // The view leaves the tree; rect is its current clip area.
    void removeView(CSectorMapView* view, const CAreaRect& rect);
    void registerViewTree(CSector* sector, CSectorMapView* view);
    bool isViewCached(const CSector* sector, const CSectorMapView* view) const noexcept;
    // The frontmost view that takes the point; in hint mode the nearest one with a hint.
    CSectorMapView* viewAtPoint(double x, double y, bool hintMode, bool skipClickThrough) const noexcept;

    // \name State
    double scale() const noexcept { return m_scale; }
    uint32_t sectorWidth() const noexcept { return m_sectorWidth; }
    uint32_t sectorHeight() const noexcept { return m_sectorHeight; }
    uint32_t columns() const noexcept { return m_columns; }
    uint32_t rows() const noexcept { return m_rows; }
    CSector* sector(uint32_t column, uint32_t row) const noexcept
    {
        return m_sectors[int(m_columns * row + column)];
    }
    const CLinearBitmapDC& windowContext() const noexcept { return m_windowContext; }
    const CAreaRect& dirtyBox() const noexcept { return m_dirtyBox; }
    const CTreeMap<int32_t, bool>& dirtySet() const noexcept { return m_dirtySet; }
    static int32_t sectorKey(uint32_t column, uint32_t row) noexcept { return int32_t(row << 16 | column); }
    // The renderer clears what it has drawn.
    void clearDirty() noexcept;

    // \name Whole-window-bitmap mode
    // Off (as built): every sector keeps its own tile. On: sectors draw into
    // scratch bitmaps from the pool and copy their pixels into one window bitmap,
    // which is what goes on screen; the tiles are released. Switching redraws the
    // whole window.
    void setWholeWindowBitmap(bool on);
    bool isWholeWindowBitmap() const noexcept { return m_wholeWindowBitmap; }
    // The window bitmap (pixels only in whole-window-bitmap mode). While a frame is
    // drawn each sector's thread writes only the part at its own origin.
    CLinearBitmapDC& windowBitmap() noexcept { return m_windowContext; }

    // \name Shared with the window renderer's threads while a frame is drawn
    uint32_t workLock = 0;
    CSector* drawnLast = nullptr;
    CSector* drawnFirst = nullptr;
    CArray<CSector*> pendingSectors;
    uint64_t frameCounter = 0;
    uint32_t frameSectorCount = 0;
    // Spare scratch bitmaps of sector size (whole-window-bitmap mode), made with
    // poolNew and owned by the map; emptied when the sector size changes.
    CArray<CLinearBitmap*> bitmapPool;

private:
    void markDirty(CSector* s) noexcept { m_dirtySet[sectorKey(s->column, s->row)] = true; }
    // A picture change of the view: a cache that holds it only goes stale.
    static void dropCacheOf(CSector* s, const CSectorMapView* view, bool pictureOnly = false) noexcept;
    static void addDirty(CSector* s, const CAreaRect& rect);
    void setUpSector(CSector* s, uint32_t column, uint32_t row, uint32_t w, uint32_t h, CSectorMapView* root);
    void destroySectors(CArray<CSector*>& sectors) noexcept;
    void initGrid(CSectorMapView* root, double width, double height, double scale);
    void clearBitmapPool() noexcept;
    // Every sector dirty in full, the dirty box the whole window.
    void dirtyAll() noexcept;
    // Sizes the window bitmap to the grid's area; a new size makes every pixel dirty.
    void sizeWindowBitmap();

    double m_scale = 1.0;
    uint32_t m_sectorWidth = 256;
    uint32_t m_sectorHeight = 128;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    CLinearBitmapDC m_windowContext;
    CArray<CSector*> m_sectors;
    CAreaRect m_dirtyBox;
    CTreeMap<int32_t, bool> m_dirtySet;
    int32_t m_windowWidth = 0; // W and H of the last init, rounded
    int32_t m_windowHeight = 0;
    bool m_wholeWindowBitmap = false;
};

// Joins rect to an accumulating rectangle: an empty rect adds nothing.
void joinRect(CAreaRect& into, const CAreaRect& rect) noexcept;
// Forgets where the sector is dirty.
void clearSectorDirt(CSector& sector) noexcept;

} // namespace zun
