// The window renderer's whole-window-bitmap mode (scratch bitmaps from the sector
// map's pool, copied into one window bitmap), the errors its drawing threads
// carry to the main thread, and the window queries that read the platform.
#include "UI/Windows/CWindowRenderer.h"

#include "Messages/CParamInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CPlatformContext.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowRendererLock_p.h"
#include "UI/Windows/CWindowSharedData.h"

#include <atomic>

namespace zun
{

CLinearBitmap* CWindowRenderer::sectorBitmap(CSector& sector) const noexcept
{
    CLinearBitmap* bitmap = m_sectorMap->isWholeWindowBitmap() ? sector.scratchBitmap : &sector.context;
    // A bitmap smaller than the sector (its allocation failed) cannot be drawn into.
    if (!bitmap || !bitmap->pixels() || bitmap->width() < m_sectorMap->sectorWidth() ||
        bitmap->height() < m_sectorMap->sectorHeight())
        return nullptr;
    return bitmap;
}

void CWindowRenderer::acquireSectorBitmap(CSectorMap& map, CSector& sector, bool create)
{
    if (!map.isWholeWindowBitmap())
        return;
    if (map.bitmapPool.count() > 0)
    {
        poolDelete(sector.scratchBitmap);
        const int last = map.bitmapPool.count() - 1;
        sector.scratchBitmap = map.bitmapPool[last];
        map.bitmapPool.removeAt(last);
        return;
    }
    if (create)
        ensureSectorBitmap(sector);
}

void CWindowRenderer::releaseSectorBitmap(CSectorMap& map, CSector& sector, bool lock)
{
    if (!map.isWholeWindowBitmap() || !sector.scratchBitmap)
        return;
    if (lock)
    {
        CWorkLock guard(map.workLock);
        map.bitmapPool.add(sector.scratchBitmap);
    }
    else
    {
        map.bitmapPool.add(sector.scratchBitmap);
    }
    sector.scratchBitmap = nullptr;
}

void CWindowRenderer::ensureSectorBitmap(CSector& sector)
{
    if (!m_sectorMap->isWholeWindowBitmap())
        return;
    if (!sector.scratchBitmap)
        sector.scratchBitmap = poolNew<CLinearBitmap>();
    // A pooled bitmap keeps its size; one from before a scale change is resized.
    if (CError* e =
            sector.scratchBitmap->setSize(m_sectorMap->sectorWidth(), m_sectorMap->sectorHeight(), true))
        keepPassError(e);
}

void CWindowRenderer::keepUncoveredPixels(CSector& sector, CLinearBitmap& bitmap,
                                          const CRectI& rect) const noexcept
{
    if (!m_sectorMap->isWholeWindowBitmap())
        return;
    const CLinearBitmapDC& window = m_sectorMap->windowBitmap();
    const int64_t x = int64_t(rect.x) + sector.windowX, y = int64_t(rect.y) + sector.windowY;
    // The sector's part of the window lies inside the window bitmap; anything else
    // (a bitmap that failed to grow) is left alone.
    if (rect.width <= 0 || rect.height <= 0 || x < 0 || y < 0 || x + rect.width > int64_t(window.width()) ||
        y + rect.height > int64_t(window.height()))
        return;
    bitmap.copyRect(window, -sector.windowX, -sector.windowY,
                    CRectI{int32_t(x), int32_t(y), rect.width, rect.height});
}

void CWindowRenderer::keepPassError(CError* error) noexcept
{
    if (!error)
        return;
    // The first error of a pass is kept; drawing threads must not log.
    CError* expected = nullptr;
    if (!std::atomic_ref<CError*>(m_passError.error)
             .compare_exchange_strong(expected, error, std::memory_order_acq_rel))
        deleteError(error);
}

void CWindowRenderer::reportPassErrors()
{
    CError* error = std::atomic_ref<CError*>(m_passError.error).exchange(nullptr, std::memory_order_acq_rel);
    if (!error)
        return;
    CError* chain = passError(error, getFullName());
    reportAndDeleteErrors(chain);
}

CError* CWindowRenderer::deliverQueuedMessages()
{
    auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")));
    if (!client || !client->connector())
        return nullptr;
    return client->connector()->pollBaseData();
}

bool CWindowRenderer::awaitsRegistries()
{
    auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")));
    if (!client || !client->isAwaitingRegistries())
        return false;
    // The audio side in the same process has answered already, into the mailbox
    // that the connector's timer has not emptied yet.
    if (CError* e = deliverQueuedMessages())
        reportAndDeleteErrors(passError(e, getFullName()));
    return client->isAwaitingRegistries();
}

// ---------------------------------------------------------------------------
// Window queries

void CWindowRenderer::getWindowOrigin(double& x, double& y)
{
    if (CError* e = viewUpdateActualPos(true))
    {
        reportAndDeleteErrors(e);
    }
    x = m_originX;
    y = m_originY;
}

void CWindowRenderer::getWindowRect(platform::CSurfaceRect& rect)
{
    getWindowOrigin(rect.x, rect.y);
    getWindowSize(rect);
}

void CWindowRenderer::runHostMouseWheel(bool down)
{
    CWindowSharedData* shared = m_sharedData.get();
    if (shared)
        if (platform::CPlatformContext* context = CPlatformServices::contextOf(this))
            shared->hid().readFromSystem(context->desktop(), true, false);
    CAttrMap args;
    args["delta"].setInt(down ? -1 : 1);
    args["is-host-wheel"].setInt(1);
    const CHIDInfo* hid = shared ? &shared->hid() : nullptr;
    const auto flag = [hid](uint8_t CHIDInfo::*field)
    {
        return hid && hid->*field ? 1 : 0;
    };
    args["x"].setDouble(hid ? hid->x : 0.0);
    args["y"].setDouble(hid ? hid->y : 0.0);
    args["is-button-l"].setInt(flag(&CHIDInfo::isButtonL));
    args["is-button-r"].setInt(flag(&CHIDInfo::isButtonR));
    args["is-alt"].setInt(flag(&CHIDInfo::isAlt));
    args["is-ctrl"].setInt(flag(&CHIDInfo::isCtrl));
    args["is-shift"].setInt(flag(&CHIDInfo::isShift));
    if (CError* e = runEvent(CString("mouse-wheel"), args))
    {
        reportAndDeleteErrors(e);
    }
}

} // namespace zun
