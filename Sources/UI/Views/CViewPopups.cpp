// A view's popups: "popup-toggle" opens or closes the popup window of a tag,
// "popup-created" records it, "popup-result" hands a popup's answer on; the
// window events a view passes to its window; the error popup.
#include "UI/Views/CView.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewWindowServices.h"

namespace zun
{

// The result points into the map's own node, so use it before the entry is next changed or erased.
const CString* CView::popupWindowFor(const CString& tag) const
{
    const auto* node = m_popupWindows.find(tag);
    return node ? &node->value : nullptr;
}

void CView::setPopupWindow(const CString& tag, const CString& window)
{
    m_popupWindows[tag] = window;
}

// Erases the entry only while it still names this window. If popup-2 has already replaced popup-1
// under the tag, a late removal for popup-1 leaves the newer record alone.
void CView::removePopupWindow(const CString& tag, const CString& window)
{
    const auto* node = m_popupWindows.find(tag);
    if (node && node->value == window)
        m_popupWindows.erase(tag);
}

// Without a window renderer there is nothing to close, and that counts as success.
CError* CView::onCloseWindow()
{
    if (CObject* window = getWindowRenderer())
        if (CError* e = window->runEvent(CString("close-window")))
            return passError(e, getFullName());
    return nullptr;
}

CError* CView::onMinimizeWindow()
{
    if (CObject* window = getWindowRenderer())
        if (CError* e = window->runEvent(CString("minimize-window")))
            return passError(e, getFullName());
    return nullptr;
}

// A plain view agrees at once, and the answer runs inside this event instead of being posted.
CError* CView::onPreCloseWindow(CAttrMap& args)
{
    return replyToWindowCloser(args, true, false);
}

// Sends the verdict to the object named by "window-closer", echoing "queue-id" (0 when absent) so
// that the answer can be matched to its request. With post set, the method returns success
// straight after queuing, so an error from the closer's handler does not come back through here.
CError* CView::replyToWindowCloser(CAttrMap& args, bool confirm, bool post)
{
    CAttrValue* queue = findAttr(args, "queue-id");
    const int32_t queueId = queue ? queue->getInt() : 0;
    const CString closerPath = argText(args, "window-closer");
    CObject* closer = nullptr;
    if (CError* e = findObjectChecked(closer, closerPath))
        return passError(e, getFullName());
    CAttrMap reply;
    reply["queue-id"].setInt(queueId);
    reply["window"].setText(getFullName());
    const CString event(confirm ? "confirm-close-window" : "deny-close-window");
    if (post)
    {
        closer->postEvent(getFullName(), event, reply);
        return nullptr;
    }
    if (CError* e = closer->runEvent(event, reply))
        return passError(e, getFullName());
    return nullptr;
}

// Works in three stages: close this view's local popup, close the popup recorded for the tag at
// the top window's root view, then open a new one. Unless always-create is set, closing one ends
// the toggle.
CError* CView::onPopupToggle(CAttrMap& args)
{
    const CString tag = argText(args, "popup-tag");
    const bool alwaysCreate = argBool(args, "is-popup-toggle-always-create");
    CString closing;

    if (m_localPopupName)
    {
        // A name that no longer resolves means the popup has already gone, so the stale record is
        // dropped and the toggle goes on to open.
        CObject* local = findObject(*m_localPopupName);
        if (!local)
        {
            delete m_localPopupName;
            m_localPopupName = nullptr;
            m_hasLocalPopup = false;
        }
        else
        {
            // Taken before the close event, after which the object may no longer exist. The name
            // is later handed to viewOpenWindow as the window to wait for.
            closing = local->getFullName();
            if (CError* e = local->runEvent(CString("close-window")))
                return passError(e, getFullName());
            if (!alwaysCreate)
            {
                delete m_localPopupName;
                m_localPopupName = nullptr;
                m_hasLocalPopup = false;
                return nullptr;
            }
        }
    }

    CViewWindowRenderer* window = renderer();
    CObject* top = window ? window->viewTopWindow() : nullptr;
    auto* topWindow = dynamic_cast<CViewWindowRenderer*>(top);
    CView* topRoot = topWindow ? dynamic_cast<CView*>(topWindow->viewRootView()) : nullptr;
    if (topRoot)
        if (const CString* name = topRoot->popupWindowFor(tag))
        {
            CObject* open = findObject(*name);
            // The record can outlive its window. A name that finds nothing, or something other
            // than a window, is passed over and a new popup opens.
            if (dynamic_cast<CViewWindowRenderer*>(open))
            {
                closing = open->getFullName();
                if (CError* e = open->runEvent(CString("close-window")))
                    return passError(e, getFullName());
                if (!alwaysCreate)
                    return nullptr;
            }
        }

    // Checked only after the closing stages, so a toggle with an empty tag can still close a local
    // popup.
    if (tag.isEmpty() || !window)
        return nullptr;
    const bool showErrors = argBool(args, "do-showerror");
    // Works on a copy, so the caller's arguments stay as they were. The names erased here only
    // steer this method and would otherwise reach the new window as attributes.
    CAttrMap attrs = args;
    for (const char* name :
         {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
        attrs.erase(CString(name));
    attrs["opener"].setText(getFullName());

    const double a = pixelScale();
    const double* record =
        getRootView() && getRootView()->viewArea() ? getRootView()->viewArea()->scaleRecord() : nullptr;
    const double inverseB = record && record[1] > 0.0 ? record[1] : 1.0;
    const CAreaRect total = viewArea() ? viewArea()->totalArea() : CAreaRect{};
    double x = 0.0, y = 0.0;
    if (argBool(args, "is-manual-coords"))
    {
        x = argDouble(args, "shift-x") * a;
        y = argDouble(args, "shift-y") * a;
        attrs["is-manual-coords"].setInt(1);
    }
    else
    {
        // Default placement starts at the area's left edge and its y plus height. With y 100,
        // height 20, shift-y 4 and a = 2, y becomes 128; an inverseB of 0.5 and an actual-y of 300
        // then give a window-y of 364.
        x = total.x + argDouble(args, "shift-x") * a;
        y = total.y + total.height + argDouble(args, "shift-y") * a;
    }
    auto* rendererObject = dynamic_cast<CObject*>(window);
    const double actualX = rendererObject ? rendererObject->getAttrDouble("actual-x") : 0.0;
    const double actualY = rendererObject ? rendererObject->getAttrDouble("actual-y") : 0.0;
    attrs["window-x"].setDouble(x * inverseB + actualX);
    attrs["window-y"].setDouble(y * inverseB + actualY);
    if (argBool(args, "is-same-width"))
        attrs["popup-width"].setDouble((total.width + argDouble(args, "width-modif") * a) / a);
    else
        attrs["popup-width"].setText(CString("compact"));
    attrs["window-tag"].setText(tag);

    const uint32_t number = m_services ? m_services->viewNextPopupNumber() : 0;
    const CString name = CString("popup-") + CString(int64_t(number));
    CObject* owner = this;
    // For this tag the new window becomes a child of the top window's root view, while "opener"
    // still names this view.
    if (tag == "ui:spectrum-editor" && topRoot)
        owner = topRoot;
    if (!m_services)
        return nullptr;
    if (CError* e = m_services->viewOpenWindow(owner->getFullName(), tag, name, attrs, closing, showErrors))
        return passError(e, getFullName());
    return nullptr;
}

CError* CView::onPopupCreated(CAttrMap& args)
{
    const CString window = argText(args, "window");
    // A popup that is mostly a field ("key-focus-on-open", a path from its root)
    // takes the keys at once: the user types without a click first.
    CObject* created = window.isEmpty() ? nullptr : findObject(window);
    auto* createdRenderer = dynamic_cast<CViewWindowRenderer*>(created);
    auto* createdRoot = createdRenderer ? dynamic_cast<CView*>(createdRenderer->viewRootView()) : nullptr;
    const CString focusPath = createdRoot ? createdRoot->getAttrString("key-focus-on-open") : CString();
    if (CObject* focus = focusPath.isEmpty() ? nullptr : createdRoot->findObject(focusPath))
    {
        CAttrMap focusArgs;
        focusArgs["key-focus-view"].setText(focus->getFullName());
        if (CError* e = created->runEvent(CString("change-key-focus"), focusArgs))
            return passError(e, getFullName());
    }
    if (argBool(args, "is-local-popup"))
    {
        // A local popup is remembered in this view alone, where the first stage of onPopupToggle
        // looks for it.
        delete m_localPopupName;
        m_localPopupName = window.isEmpty() ? nullptr : new CString(window);
        m_hasLocalPopup = true;
        return nullptr;
    }
    CViewWindowRenderer* own = renderer();
    auto* top = own ? dynamic_cast<CViewWindowRenderer*>(own->viewTopWindow()) : nullptr;
    // Recorded at the top window's root view, the same place onPopupToggle searches, so views in
    // nested popups share one record for each tag.
    if (CView* root = top ? dynamic_cast<CView*>(top->viewRootView()) : nullptr)
        root->setPopupWindow(argText(args, "window-tag"), window);
    return nullptr;
}

// Runs the view's own command first, then forwards to the target, then closes the window. An error
// in one step skips the later ones.
CError* CView::onPopupResult(CAttrMap& args)
{
    // A target chain that leads back to a view already handling a result (itself
    // or through others) would recurse without end.
    if (m_handlingPopupResult || argText(args, "source") == getFullName())
    {
        logLineWithContext("Infinite loop caused by popup-result-target", getFullName());
        return nullptr;
    }
    m_handlingPopupResult = true;
    CError* error = runCommand(CString("popup-result"), &args);
    if (!error)
    {
        const CString& targetPath = getAttrString("popup-result-target");
        if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath))
        {
            CAttrMap forwarded = args;
            // The sender is replaced by this view, so a target that is this view itself is caught
            // by the source check above.
            forwarded["source"].setText(getFullName());
            error = target->runEvent(CString("popup-result"), forwarded);
        }
    }
    if (!error)
        if (CObject* window = getWindowRenderer())
            error = window->runEvent(CString("popup-close"));
    // Reached on failure too, because nothing returns early after the flag is set. If it stayed
    // set, every later result would be logged as a loop and dropped.
    m_handlingPopupResult = false;
    return error ? passError(error, getFullName()) : nullptr;
}

// Returns false, with no popup opened, when takeErrorText yields nothing to show.
bool CView::showError(CError* error, const CString& title, bool copyAllowed)
{
    CString text;
    if (!takeErrorText(error, text, false))
        return false;
    showErrorMessage(text, title, copyAllowed);
    return true;
}

// Opens the message through this view's own popup-toggle event, with the template tag taken from
// "win-error-message-tag". A width or height of zero or less is left out of the arguments.
void CView::showErrorMessage(const CString& text, const CString& title, bool copyAllowed, double width,
                             double height)
{
    CAttrMap params;
    if (width > 0.0)
        params["width"].setInt(int32_t(width));
    if (height > 0.0)
        params["height"].setInt(int32_t(height));
    params["do-showerror"].setInt(0);
    // Without this, a second message arriving while the first is open would only close the first.
    params["is-popup-toggle-always-create"].setInt(1);
    params["popup-tag"].setText(getAttrString("win-error-message-tag"));
    const CString trimmedTitle = title.trimmed();
    if (!title.isEmpty())
        params["title"].setText(trimmedTitle);
    params["is-copy-to-clipboard-hidden"].setInt(copyAllowed ? 0 : 1);
    params["title-message"].setText(text.trimmed());
    params["owner-window"].setText(getRootView() ? getRootView()->getFullName() : getFullName());
    if (CError* e = runEvent(CString("popup-toggle"), params))
    {
        // The failure is reported here because the method returns nothing, and showing it as a
        // popup would lead back into this method.
        reportAndDeleteErrors(e);
    }
}

} // namespace zun
