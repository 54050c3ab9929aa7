// The window renderer's popup events and the two stages of closing a window:
// "perform-close-window" hides the window and releases its tree, and
// closeNativeWindow takes the platform side down.
#include "UI/Windows/CWindowRenderer.h"

#include "Platform/CPlatformView.h"
#include "Platform/CWindowFactory.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CKeyWindowHolder.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowSharedData.h"

namespace zun
{

CError* CWindowRenderer::onPerformCloseWindow()
{
    if (m_isWindowOpen && !m_isEmbedded && m_nativeWindow)
        nativeWindow()->orderOut();
    CWindowSharedData* shared = m_sharedData.get();
    if (shared && shared->isPumping())
    {
        // Destroying the window inside the pump's dispatch would pull the tree
        // from under it: the close runs once the pump has returned.
        m_closePending = true;
        CAttrMap args;
        postEvent(getFullName(), CString("perform-close-window"), args);
        return nullptr;
    }
    if (m_isPopupWindow && shared)
    {
        // A popup tells its own opener, stacked or replaced; only its own
        // record leaves the stack, so the popup below becomes the top.
        CObject* opener = shared->getOpenerOfPopup(this);
        if (!opener && m_rootView)
        {
            const CString& path = m_rootView->getAttrString("opener");
            opener = path.isEmpty() ? nullptr : m_rootView->findObject(path);
        }
        if (opener)
            if (CError* e = opener->runEvent(CString("popup-closed")))
                return fail(e);
        shared->removePopup(this);
    }
    if (CError* e = closeNativeWindow(true))
        return fail(e);
    if (m_rootView)
        m_rootView->releaseBridged();
    return nullptr;
}

CError* CWindowRenderer::closeNativeWindow(bool releaseTimers)
{
    if (!m_isWindowOpen)
        return nullptr;
    // The last place on the screen, for a position stored after the window went.
    if (CError* e = updateActualPos(true))
    {
        reportAndDeleteErrors(e);
    }
    if (CWindowSharedData* shared = m_sharedData.get())
        shared->showCursorForced();
    if (m_contentView)
        m_contentView->setDontNeedDestroyZunWindow();
    m_solverWaker.detach();
    if (releaseTimers)
    {
        CUpdateTimer** timers[] = {&m_autoClickTimer, &m_deactivateTimer, &m_renderTimer};
        for (CUpdateTimer** timer : timers)
        {
            if (*timer)
                unlistenObject((*timer)->getFullName(), CString("tick"));
            *timer = nullptr;
        }
    }
    if (!m_isHelperWindow)
        keywindow::release(this);
    // The content view leaves its platform view before that goes.
    if (m_ownedContentView)
        m_ownedContentView->clearZunWindow();
    m_ownedContentView.reset();
    m_native.reset();
    m_embeddedView.reset();
    m_surface = nullptr;
    m_hostParentView = nullptr;
    m_isWindowOpen = false;
    m_frameSyncPending = false;
    m_paintCount = 0;
    m_nativeWindow = nullptr;
    m_contentView = nullptr;
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& args)
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    auto text = [&args](const char* name) -> CString
    {
        CAttrValue* v = findAttr(args, name);
        return v ? v->getString() : CString();
    };
    const CString openerPath = text("opener"), popupPath = text("popup");
    CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath);
    CObject* window = nullptr;
    if (!popupPath.isEmpty())
        if (CObject* popup = findObject(popupPath))
        {
            const CString& name = popup->getAttrString("window");
            window = name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(popup->findObject(name));
        }
    shared->setPopup(opener, window);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (CObject* popup = shared ? shared->getPopupWindow() : nullptr)
        if (CError* e = popup->runEvent(CString("close-window")))
            return fail(e);
    return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer()
{
    CWindowRenderer* owner = nullptr;
    if (m_isPopupWindow)
    {
        // This popup's own opener: with a list stacked on a dialog, the top
        // popup's opener lies in the dialog itself.
        CWindowSharedData* shared = m_sharedData.get();
        CObject* own = shared ? shared->getOpenerOfPopup(this) : nullptr;
        if (!own && shared && shared->getPopupWindow() == this)
            own = shared->getPopupOpener();
        auto* opener = dynamic_cast<CView*>(own);
        owner = opener ? dynamic_cast<CWindowRenderer*>(opener->getWindowRenderer()) : nullptr;
    }
    else if (m_isHelperWindow)
        owner = getOwnerWindow();
    if (!owner || !owner->m_isWindowOpen || !owner->m_contentView)
        return nullptr;
    platform::CPoint p;
    if (owner->m_nativeWindow)
    {
        const platform::CSurfaceRect f = owner->nativeWindow()->frame();
        p = platform::CPoint{f.x, CPlatformServices::mainDisplayHeight(this) - (f.y + f.height)};
    }
    else if (platform::CPlatformView* view = owner->m_contentView->platformView())
        p = view->screenOrigin(); // an embedded owner: its view's place on the screen
    else
        return nullptr;
    if (m_ownerLastX == 0.0 && m_ownerLastY == 0.0)
    {
        m_ownerLastX = p.x;
        m_ownerLastY = p.y;
    }
    if (p.x == m_ownerLastX && p.y == m_ownerLastY)
        return nullptr;
    if (m_isHelperWindow)
        if (CError* e = owner->runEvent(CString("focus-lost")))
            return fail(e);
    if (CError* e = runEvent(CString("close-window")))
        return fail(e);
    return nullptr;
}

void CWindowRenderer::closeOnDeactivate()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared || shared->getPopupWindow() != this || !m_rootView ||
        m_rootView->getAttrBool("is-close-on-deact-disabled"))
        return;
    if (CError* e = runEvent(CString("close-window")))
    {
        CError* chain = fail(e);
        reportAndDeleteErrors(chain);
    }
}

} // namespace zun
