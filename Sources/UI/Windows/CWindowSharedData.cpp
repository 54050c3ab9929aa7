/*
 * Tracks which windows are open, which one is modal, and where pointer, hint and key focus are,
 * and turns each change into attributes and events on the views concerned. A window registered or
 * unregistered leads to updateModality, which, while a modal window is open, goes on to reset hint
 * and hover. Hover and hint both climb from a view to its ancestors through CSharedDataView. Event
 * handlers can call back in here or destroy views, so new state is stored before events go out and
 * targets are looked up by name just before use. m_popupOpeners and m_popupWindows are parallel
 * lists and must change together.
 */
#include "UI/Windows/CWindowSharedData.h"

#include "Platform/CPlatformContext.h"
#include "UI/Views/CSharedDataView.h"
#include "UI/Windows/CKeyWindowHolder.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CSharedDataWindow.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"

namespace zun
{

namespace
{

// Null maps to the empty name, so the setters need no separate path for clearing: storing null
// stores an empty name, which resolve turns back into null.
const CString& nameOf(const CObject* object)
{
    return object ? object->getFullName() : g_emptyString;
}

CSharedDataView* asSharedDataView(CObject* object)
{
    return dynamic_cast<CSharedDataView*>(object);
}

CSharedDataWindow* asWindow(CObject* object)
{
    return dynamic_cast<CSharedDataWindow*>(object);
}

// An object that is not a CSharedDataView yields null, which ends the upward walks in moveHover
// and setHintView.
CObject* parentViewOf(CObject* view)
{
    CSharedDataView* v = asSharedDataView(view);
    return v ? v->sharedParentView() : nullptr;
}

bool isDisabled(CObject* view)
{
    CSharedDataView* v = asSharedDataView(view);
    return v && v->sharedIsDisabled();
}

CObject* windowOf(CObject* view)
{
    CSharedDataView* v = asSharedDataView(view);
    return v ? v->sharedWindow() : nullptr;
}

CObject* rootViewOf(CObject* window)
{
    CSharedDataWindow* w = asWindow(window);
    return w ? w->sharedRootView() : nullptr;
}

int indexOf(const CObjArray<CString>& list, const CString& name)
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == name)
            return i;
    return -1;
}

// Whether the full name lies inside the other (begins with it and a dot).
bool isInsideName(const CString& name, const CString& outer)
{
    // The length test comes first, so position n exists when it is read. With outer "a.b", the
    // name "a.b.c" is inside, "a.bc" fails on the dot and "a.b" itself fails on the length.
    const int n = outer.length();
    return name.length() > n && name.mid(0, n) == outer && name.charAt(n) == '.';
}

} // namespace

void CWindowSharedData::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
}

CObject* CWindowSharedData::resolve(const CString& name) const
{
    // An empty name stands for "none" throughout this class and is answered without a lookup.
    return name.isEmpty() ? nullptr : findObject(name);
}

CError* CWindowSharedData::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_closer.init(this, CString(".window-closer"), CString(), this, CString());
    m_closer.isRequired = true;
    m_opener.init(this, CString(".window-opener"), CString(), this, CString());
    m_opener.isRequired = true;
    // Taken once here because m_uiTime starts at 0.0 and would otherwise stay there until the
    // first paint or render tick.
    updateTime();
    return nullptr;
}

void CWindowSharedData::updateTime()
{
    // Nanoseconds to seconds: a clock value of 2,500,000,000 gives 2.5.
    m_uiTime = double(CPlatformServices::uiClockNanos(this)) * 1e-9;
}

// ---------------------------------------------------------------------------
// Event pump

bool CWindowSharedData::processEvents(bool wait, int count)
{
    if (m_pumping)
        return true;
    if (count > 0)
    {
        platform::CPlatformContext* context = CPlatformServices::contextOf(this);
        for (int i = 0; i < count && context; ++i)
        {
            // The flag spans only the dispatch itself, so a handler that calls processEvents gets
            // true at once instead of starting a nested pump.
            m_pumping = true;
            const int calls = context->pumpEvents();
            m_pumping = false;
            if (calls == 0)
            {
                // Only an idle first turn reports false. With count 5, events in turn 0 and none
                // in turn 1, the loop just stops early and the window check below decides the
                // result.
                if (wait && i == 0)
                    return false;
                break;
            }
        }
    }
    for (int i = 0; i < m_openWindows.count(); ++i)
    {
        // A registered name whose window has gone, or whose close is pending, does not keep a
        // modal wait going.
        CSharedDataWindow* w = asWindow(resolve(m_openWindows[i]));
        if (w && !w->sharedIsClosePending())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Window registry

CError* CWindowSharedData::registerWindow(CObject* renderer)
{
    // Added at the end and before the modality update, so the new window takes part in it, and a
    // new modal window outranks older ones.
    m_openWindows.add(nameOf(renderer));
    return passError(updateModality(), getFullName());
}

CError* CWindowSharedData::unregisterWindow(CObject* renderer)
{
    // A copy, because nameOf returns a reference to the object's own name and updateModality can
    // run handlers before the name is compared with m_mainWindow.
    const CString name = nameOf(renderer);
    const int at = indexOf(m_openWindows, name);
    if (at >= 0)
        m_openWindows.remove(at);
    if (CError* e = updateModality())
        return passError(e, getFullName());
    // The empty test keeps a null renderer from matching when no main window is set.
    if (!name.isEmpty() && name == m_mainWindow)
    {
        m_mainWindow.clear();
        CSharedDataWindow* w = asWindow(renderer);
        if (w && !w->sharedIsEmbedded())
            CPlatformServices::terminate(this);
    }
    return nullptr;
}

void CWindowSharedData::setMainWindow(CObject* renderer)
{
    m_mainWindow = nameOf(renderer);
}

CObject* CWindowSharedData::getMainWindow() const
{
    return resolve(m_mainWindow);
}

// Searches from the top down. An entry with an empty window name counts as existing: it records an
// opener without a popup, so getPopupWindow gives null while getPopupOpener still answers.
int CWindowSharedData::topPopupIndex() const
{
    // A popup whose tree went without closing (released with its opener's
    // window) is passed over.
    for (int i = m_popupWindows.count() - 1; i >= 0; --i)
        if (m_popupWindows[i].isEmpty() || resolve(m_popupWindows[i]))
            return i;
    return -1;
}

// Computes in keep how many bottom entries survive, cuts the rest, then pushes the new pair. With
// the stack [A, B], a popup C opened from a view in A gives keep 1 and the stack [A, C]; opened
// from an ordinary window it gives keep 0 and [C]. A null popup also gives keep 0: the stack is
// emptied, and an opener passed without a popup is then stored with an empty window name.
void CWindowSharedData::setPopup(CObject* opener, CObject* popup)
{
    const CString& window = nameOf(popup);
    int keep = 0;
    if (popup)
    {
        CObject* openerWindow = windowOf(opener);
        for (int i = m_popupWindows.count() - 1; i >= 0; --i)
        {
            CObject* stacked = m_popupWindows[i].isEmpty() ? nullptr : resolve(m_popupWindows[i]);
            // Entries without a living window cannot match the popup or the opener's window. They
            // go only if they lie at or above the cut.
            if (!stacked)
                continue;
            if (stacked == popup)
            {
                // Told again (its init, then the opener's "popup-changed").
                keep = i;
                // The popup's own entry is cut too and pushed again below, so the opener given in
                // this call replaces the recorded one.
                break;
            }
            if (stacked == openerWindow)
            {
                keep = i + 1;
                break;
            }
        }
    }
    // Both lists shrink in step, since an index into one is used for the other.
    while (m_popupWindows.count() > keep)
    {
        m_popupWindows.remove(m_popupWindows.count() - 1);
        m_popupOpeners.remove(m_popupOpeners.count() - 1);
    }
    if (!opener && !popup)
        return;
    m_popupOpeners.add(nameOf(opener));
    m_popupWindows.add(window);
}

CObject* CWindowSharedData::getPopupWindow() const
{
    const int top = topPopupIndex();
    return top < 0 ? nullptr : resolve(m_popupWindows[top]);
}

CObject* CWindowSharedData::getPopupRootView() const
{
    return rootViewOf(getPopupWindow());
}

CObject* CWindowSharedData::getPopupOpener() const
{
    const int top = topPopupIndex();
    return top < 0 ? nullptr : resolve(m_popupOpeners[top]);
}

CObject* CWindowSharedData::getOpenerOfPopup(CObject* popup) const
{
    // Without the null test, a null popup would become an empty name and match an entry that has
    // an opener but no window.
    const int at = popup ? indexOf(m_popupWindows, nameOf(popup)) : -1;
    return at < 0 ? nullptr : resolve(m_popupOpeners[at]);
}

bool CWindowSharedData::removePopup(CObject* popup)
{
    const int at = popup ? indexOf(m_popupWindows, nameOf(popup)) : -1;
    if (at < 0)
        return false;
    // Cuts from the top down to and including the match: with three popups and the match at index
    // 1, one entry remains.
    while (m_popupWindows.count() > at)
    {
        m_popupWindows.remove(m_popupWindows.count() - 1);
        m_popupOpeners.remove(m_popupOpeners.count() - 1);
    }
    return true;
}

void CWindowSharedData::setLastPressWindow(CObject* renderer)
{
    m_lastPressWindow = nameOf(renderer);
}

CObject* CWindowSharedData::getLastPressWindow() const
{
    return resolve(m_lastPressWindow);
}

CObject* CWindowSharedData::findWindowByUniqueName(const CString& name) const
{
    for (int i = 0; i < m_openWindows.count(); ++i)
    {
        CObject* w = resolve(m_openWindows[i]);
        if (w && w->getAttrString("unique-name") == name)
            return w;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Modality

CError* CWindowSharedData::updateModality()
{
    // Works in two passes: the first collects the root views and finds the modal one, the second
    // sets the flags. Later entries overwrite modal, so the last registered modal window wins.
    CArray<CObject*> roots;
    roots.ensureRoomFor(m_openWindows.count());
    int modal = -1;
    for (int i = 0; i < m_openWindows.count(); ++i)
    {
        CSharedDataWindow* window = nullptr;
        // Unlike resolve, the checked lookup makes a missing window an error, which is why window
        // is used below without a null test. It fails before any flag has been changed.
        if (CError* e = findObjectChecked(window, m_openWindows[i]))
            return passError(e, getFullName());
        CObject* root = window->sharedRootView();
        // Null roots are kept as well, so positions in roots match those in m_openWindows.
        roots.add(root);
        if (root && root->getAttrBool("is-modal-window"))
            modal = i;
    }
    const CString blocked("is-blocked");
    if (modal < 0)
    {
        CError* first = nullptr;
        for (CObject* root : roots)
        {
            if (!root)
                continue;
            // Unblocking carries on past a failure so that one bad window does not leave the
            // others blocked. The first error is returned and later ones are deleted.
            CError* e = root->setAttrInt(blocked, 0, true);
            if (e && !first)
                first = e;
            else
                deleteError(e);
        }
        return passError(first, getFullName());
    }
    const CString modalRoot = nameOf(roots[modal]);
    for (int i = 0; i < roots.count(); ++i)
    {
        if (!roots[i])
            continue;
        // Containment is judged by full name: with the modal root "ui.dlg", a root "ui.dlg.list"
        // stays usable and "ui.main" is blocked.
        const bool free = i == modal || isInsideName(roots[i]->getFullName(), modalRoot);
        if (CError* e = roots[i]->setAttrInt(blocked, free ? 0 : 1, true))
            return passError(e, getFullName());
    }
    // Passing no window makes setHintSource fall back to the last hint window, so the text is
    // removed from the status line that showed it.
    if (CError* e = setHintSource(nullptr, nullptr))
        return passError(e, getFullName());
    return passError(updateHover(nullptr), getFullName());
}

// ---------------------------------------------------------------------------
// View under the mouse

CObject* CWindowSharedData::getViewUnderMouse(CObject* window, bool hintMode, bool skipClickThrough)
{
    const double px = m_hid.x, py = m_hid.y;
    CSharedDataWindow* chosen = nullptr;
    if (CSharedDataWindow* popup = asWindow(getPopupWindow()))
    {
        const platform::CSurfaceRect r = popup->sharedScreenRect();
        // The right and bottom edges are exclusive: with x 100 and width 50, 100 is inside and 150
        // is not.
        if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height)
            chosen = popup;
    }
    if (!chosen)
    {
        // The blocked test applies only to the window passed in; a popup under the pointer has
        // already been chosen without it.
        if (!window || window->getAttrBool("is-blocked"))
            return nullptr;
        chosen = asWindow(window);
        if (!chosen)
            return nullptr;
    }
    const platform::CSurfaceRect r = chosen->sharedScreenRect();
    const double s = chosen->sharedBackingScale();
    // The border is in pixels and the rectangle in screen units, so k converts between them: at
    // scale 2 a border of 6 takes 3 units. A scale of zero or less gives a factor of 1.
    const double k = s > 0.0 ? 1.0 / s : 1.0;
    const CWindowInnerBorder b = chosen->sharedInnerBorder();
    if (!(px > r.x + b.left * k && py > r.y + b.top * k && px < r.x + r.width - b.right * k &&
          py < r.y + r.height - b.bottom * k))
        return nullptr;
    // Screen position to window pixel: pointer 110, origin 100 and scale 2 give pixel 20.
    return chosen->sharedViewAtPixel((px - r.x) * s, (py - r.y) * s, hintMode, skipClickThrough);
}

// ---------------------------------------------------------------------------
// Hover

CError* CWindowSharedData::updateHover(CObject* view)
{
    // There is a single pending slot, so of several requests made during one update only the last
    // is served. A null view is a valid request to clear the hover, hence the separate flag beside
    // the name.
    if (m_hoverBusy)
    {
        m_hoverPendingTarget = nameOf(view);
        m_hoverPending = true;
        return nullptr;
    }
    if (CError* e = moveHover(view))
        return passError(e, getFullName()); // a recorded request waits for the next update
    // Requests made by the handlers are served here, one after the other, rather
    // than by recursion: handlers that keep asking each other cannot grow the stack.
    for (int served = 0; m_hoverPending; ++served)
    {
        // Cleared before the move, so that a request made by this move's handlers sets it again
        // and keeps the loop going.
        m_hoverPending = false;
        if (served == kMaxDeferredHovers)
        {
            m_hoverPendingTarget.clear();
            logLineWithContext("Hover requests keep coming from hover handlers; the rest are dropped",
                               getFullName());
            break;
        }
        // A target destroyed in the meantime resolves to null, which is served as a request for no
        // hover.
        CObject* next = resolve(m_hoverPendingTarget);
        if (CError* e = moveHover(next))
            return passError(e, getFullName());
    }
    return nullptr;
}

// Compares the old chain with the new one, stores the new one, then sends the events. With the
// chain [c, b, a] and a move to d, also a child of b, the new chain is [d, b, a]. Then c gets
// "mouse-exit", d "mouse-enter", b and a "mouse-top-exit", c "mouse-exit-top" and d
// "mouse-enter-top".
CError* CWindowSharedData::moveHover(CObject* view)
{
    if (!view && m_hoverChain.count() == 0)
        return nullptr;
    if (m_hoverChain.count() > 0 && resolve(m_hoverChain[0]) == view)
        return nullptr;
    // Names, not pointers: a handler may destroy views of the lists before their turn.
    const CString oldTop = m_hoverChain.count() > 0 && resolve(m_hoverChain[0]) ? m_hoverChain[0] : CString();
    const CString top = nameOf(view);
    // Until it is reset at the end, updateHover only records requests. Nothing in between returns
    // from this method, so an error from a handler cannot leave the flag set.
    m_hoverBusy = true;

    CObjArray<CString> chain;
    CObjArray<CString> entered;
    for (CObject* u = view; u; u = parentViewOf(u))
    {
        const CString& name = u->getFullName();
        chain.add(name);
        // Views found in both chains are taken out of the old one, so what remains there
        // afterwards is what the pointer has left. A disabled view joins the chain but gets no
        // "mouse-enter".
        const int held = indexOf(m_hoverChain, name);
        if (held >= 0)
            m_hoverChain.remove(held);
        else if (!isDisabled(u))
            entered.add(name);
    }
    CObjArray<CString> exited;
    for (int i = 0; i < m_hoverChain.count(); ++i)
    {
        if (!resolve(m_hoverChain[i]))
            continue;
        const int at = indexOf(entered, m_hoverChain[i]);
        if (at >= 0)
            entered.remove(at);
        else
            exited.add(m_hoverChain[i]);
    }
    // Stored before any event, so handlers that read the chain see the new state.
    m_hoverChain = chain;

    CError* error = nullptr;
    // The first failing handler silences all later events of this move, while the chain stays
    // updated. A name that no longer resolves is skipped.
    auto send = [&](const CString& name, const char* event)
    {
        if (error)
            return;
        if (CObject* o = resolve(name))
            error = o->runEvent(CString(event));
    };
    for (int i = 0; i < exited.count(); ++i)
        send(exited[i], "mouse-exit");
    for (int i = 0; i < entered.count(); ++i)
        send(entered[i], "mouse-enter");
    for (int i = 0; i < chain.count(); ++i)
        if (!(chain[i] == top))
            send(chain[i], "mouse-top-exit");
    // oldTop is empty if nothing was hovered or the old view has gone, and then only the enter
    // event is sent.
    if (!(oldTop == top))
    {
        if (!oldTop.isEmpty())
            send(oldTop, "mouse-exit-top");
        if (!top.isEmpty())
            send(top, "mouse-enter-top");
    }
    m_hoverBusy = false;
    return passError(error, getFullName());
}

// ---------------------------------------------------------------------------
// Hint

CError* CWindowSharedData::setHintSource(CObject* view, CObject* window)
{
    if (resolve(m_hintView) == view)
        return nullptr;
    m_hintView = nameOf(view);
    // The window is chosen in order: the argument, the view's own window, the last one used. The
    // last case lets a null view clear a hint already on display.
    CObject* w = window ? window : windowOf(view);
    if (!w)
        w = resolve(m_hintWindow);
    if (!w)
        return nullptr;
    m_hintWindow = w->getFullName();
    return passError(setHintView(), getFullName());
}

CError* CWindowSharedData::setHintView()
{
    CObject* window = resolve(m_hintWindow);
    // No hint window is a normal state and ends quietly, whereas a window without a status object
    // is reported as an error.
    if (!window)
        return nullptr;
    CObject* root = rootViewOf(window);
    const CString path = root ? root->getAttrString("window-status-path") : CString();
    // The path is looked up from the root view with a dot put in front: "a.b" becomes ".a.b".
    CObject* status = path.isEmpty() ? nullptr : root->findObject(CString(".") + path);
    if (!status)
        return passError(raiseError("@zunstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window "
                                    "status object."),
                         getFullName());
    // Stays empty if neither the source nor an ancestor has a hint, and setting it then removes
    // the previous text.
    CString text;
    for (CObject* v = resolve(m_hintView); v; v = parentViewOf(v))
    {
        const CString& hint = v->getAttrString("hint");
        if (!hint.isEmpty())
        {
            text = hint;
            break;
        }
    }
    return passError(status->setAttr(CString("title"), text, true), getFullName());
}

// ---------------------------------------------------------------------------
// Pointer visibility

void CWindowSharedData::showCursor(bool show)
{
    // Counts hides not yet matched by a show: after two hides the first show takes it from 2 to 1
    // and the pointer stays hidden, and the second reaches 0 and shows it.
    int32_t& n = m_hid.cursorHideCount;
    if (show)
    {
        const bool mismatch = n <= 0;
        --n;
        if (mismatch)
        {
            logLineWithContext("ERROR: Number of cursor hide/show calls mismatch", getFullName());
            return;
        }
    }
    else
    {
        ++n;
    }
    // isCursorHidden limits the platform calls to real changes, so nested hides call hidePointer
    // once.
    if (n >= 1 && !m_hid.isCursorHidden)
    {
        CPlatformServices::hidePointer(this);
        m_hid.isCursorHidden = 1;
    }
    else if (n == 0 && m_hid.isCursorHidden)
    {
        CPlatformServices::showPointer(this);
        m_hid.isCursorHidden = 0;
    }
}

void CWindowSharedData::showCursorForced()
{
    if (m_hid.cursorHideCount <= 0)
        return;
    logLineWithContext("Cursor is hidden in showCursorForced()", getFullName());
    CPlatformServices::showPointer(this);
    // Count and flag are reset together, so the next hide starts again from zero and reaches the
    // platform.
    m_hid.cursorHideCount = 0;
    m_hid.isCursorHidden = 0;
}

// ---------------------------------------------------------------------------
// Key focus

CObject* CWindowSharedData::getKeyFocusView() const
{
    return resolve(m_keyFocusView);
}

// Runs in a fixed order: release the old key window, record the new focus, send "blur", then send
// "focus". A "blur" handler that calls getKeyFocusView therefore already gets the new view, or
// null.
CError* CWindowSharedData::setKeyFocus(CObject* view, bool isTab)
{
    CObject* old = resolve(m_keyFocusView);
    if (old == view)
        return nullptr;
    CObject* oldWindow = windowOf(old);
    CObject* newWindow = windowOf(view);

    bool blurOld = false;
    // The old view gets "blur", and its window is released, only while the window recorded with
    // the focus is still registered.
    if (old && !m_keyFocusWindow.isEmpty() && indexOf(m_openWindows, m_keyFocusWindow) >= 0)
    {
        // Whether the old view is disabled is read now, before the focus changes and handlers run.
        blurOld = !isDisabled(old);
        keywindow::release(asWindow(oldWindow));
    }
    bool focused = false;
    if (view && view->getAttrBool("is-focusable") && !isDisabled(view))
    {
        m_keyFocusView = view->getFullName();
        if (newWindow)
            keywindow::acquire(asWindow(newWindow));
        m_keyFocusWindow = nameOf(newWindow);
        focused = true;
    }
    else
    {
        m_keyFocusView.clear();
        // A view that cannot take the focus leaves no focused view, but its window is still
        // recorded.
        m_keyFocusWindow = nameOf(newWindow);
    }
    // Names again: the "blur" handler may take the newly focused view down.
    const CString focusName = nameOf(view);
    if (blurOld)
    {
        if (CError* e = old->runEvent(CString("blur")))
            return passError(e, getFullName());
    }
    if (focused)
    {
        CObject* target = resolve(focusName);
        if (!target)
            return nullptr;
        CAttrMap args;
        args["is-tab"].setInt(isTab ? 1 : 0);
        return passError(target->runEvent(CString("focus"), args), getFullName());
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Update timers

CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer)
{
    const int32_t ms = timer->interval();
    CUpdateTimerGroup* group = timerGroup(ms);
    if (!group)
    {
        CAttrMap scheme;
        scheme["interval"].setInt(ms);
        CError* e =
            createChild(group, CString("ui:update-timer-group"), CString("group-timer"), true, &scheme);
        // The scheme is a local map whose address went to createChild, so the group's reference is
        // reset while the map still exists, on failure as well.
        if (group)
            group->setScheme(nullptr);
        if (e)
        {
            // A group that failed to start would never tick: it goes, and the timer
            // keeps its interval without a group.
            if (group)
                group->release();
            return passError(e, getFullName());
        }
        // Entered only after a successful start, so timerGroup does not hand out a group that
        // failed.
        m_timerGroups[ms] = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    // The interval is the key, so it must still be the one the timer joined with; otherwise its
    // group is not found here.
    auto* node = m_timerGroups.find(timer->interval());
    if (!node)
        return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0)
        return;
    // The entry goes before the group does, so a timer added while the old group finishes its tick
    // creates a new group instead of joining the one being released.
    m_timerGroups.eraseNode(node);
    if (group->isTicking())
        group->releaseAfterTick();
    else
        group->release();
}

CUpdateTimerGroup* CWindowSharedData::timerGroup(int32_t ms) const
{
    auto* node = m_timerGroups.find(ms);
    return node ? node->value : nullptr;
}

} // namespace zun
