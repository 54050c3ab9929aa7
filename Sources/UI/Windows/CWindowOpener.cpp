/*
 * Opens child windows and popups on behalf of views, at once or when a named object has
 * disappeared. requestOpen records a request and immediately runs the same pass that the timer
 * repeats; the pass opens what is ready, drops what waited too long and keeps the rest. The timer
 * exists only while requests are waiting, and updateTimerState creates or releases it after a
 * pass. Handlers run by an opening may call back in here, so objects are looked up again by name
 * and list positions are checked anew.
 */
#include "UI/Windows/CWindowOpener.h"

#include "Core/Objects/CMakeChild.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"

namespace zun
{

void CWindowOpener::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CWindowOpener, &CWindowOpener::onTimerTick>("update-timer");
}

double CWindowOpener::now() const
{
    // Nanoseconds to seconds: 1,500,000,000 becomes 1.5. Request times and the timeout are
    // compared in this unit.
    return double(CPlatformServices::uiClockNanos(this)) * 1e-9;
}

CError* CWindowOpener::requestOpen(const CString& owner, const CString& templateTag, const CString& childName,
                                   const CAttrMap& attributes, const CString& waitFor, bool showErrors)
{
    CRequest* request = nullptr;
    // One request is kept per owner and template: asking again overwrites the waiting one in its
    // place and restarts its timeout.
    for (int i = 0; i < m_requests.count() && !request; ++i)
        if (m_requests[i].owner == owner && m_requests[i].templateTag == templateTag)
            request = &m_requests[i];
    if (!request)
        request = &m_requests.add();
    request->owner = owner;
    request->templateTag = templateTag;
    request->childName = childName;
    request->attributes = attributes;
    request->showErrors = showErrors;
    request->waitFor = waitFor;
    request->time = now();
    request->waitTimeout = getAttrDouble("wait-timeout");
    return passError(onUpdateTimer(), getFullName());
}

CError* CWindowOpener::onTimerTick()
{
    // The timer may be released from inside its own tick; the flag makes that
    // release wait until the tick is over.
    const bool outer = m_inTick;
    m_inTick = true;
    CError* e = onUpdateTimer();
    // The former value is restored, not false, so a nested tick leaves the outer one still marked.
    m_inTick = outer;
    return e;
}

CError* CWindowOpener::onUpdateTimer()
{
    // A request leaves the list before it opens: the handlers run by the opening
    // may ask for windows themselves, and an opening that fails must not block
    // the requests behind it at every later tick.
    const double t = now();
    int i = 0;
    while (i < m_requests.count())
    {
        CRequest& r = m_requests[i];
        // With no name to wait for, the request is ready at once and opens inside requestOpen
        // itself.
        const bool gone = r.waitFor.isEmpty() || !findObject(r.waitFor);
        if (!gone)
        {
            // With a timeout of 2, a request made at 10.0 stays at 11.5 and is dropped unopened at
            // 12.5. After a removal i stays, because the next request has moved into its place.
            if (t - r.time <= r.waitTimeout)
                ++i;
            else
                m_requests.remove(i);
            continue;
        }
        // A copy is needed, since r refers to the list element that is removed next.
        CRequest request = r;
        m_requests.remove(i);
        if (CError* e = openNow(request))
        {
            // The pass ends here, but requests behind this one still need the timer. A second
            // error from it is discarded in favour of the first.
            if (CError* timerError = updateTimerState())
                deleteError(timerError);
            return passError(e, getFullName());
        }
        // A nested pass may have shortened the list: with i at 2 and one request left, i becomes 1
        // and the loop ends.
        if (i > m_requests.count())
            i = m_requests.count();
    }
    return passError(updateTimerState(), getFullName());
}

CError* CWindowOpener::openNow(CRequest& request)
{
    // A request whose owner has disappeared, or is not a view, ends quietly without an error.
    auto* owner = dynamic_cast<CView*>(request.owner.isEmpty() ? nullptr : findObject(request.owner));
    if (!owner)
        return nullptr;
    CObject* created = nullptr;
    CError* e =
        owner->createChild(created, request.templateTag, request.childName, true, &request.attributes);
    // The attributes were passed by address and belong to a request that ends with the caller's
    // loop step, so the object must not keep them. This applies even when creation reported an
    // error.
    if (created)
        created->setScheme(nullptr);
    if (e)
    {
        if (!request.showErrors)
            return e;
        // The owner's error popup tells the user; the chain is consumed there.
        owner->showError(e, CString(), true);
        return nullptr;
    }
    // Handlers below may release the new object or its owner: what is needed of
    // them is read now.
    bool local = created->getAttrBool("is-local-popup");
    const bool isPopup = created->getAttrBool("is-popup-window");
    const CString createdName = created->getFullName();
    const CString window = created->getAttrString("window");
    const CString ownerName = owner->getFullName();
    if (isPopup)
    {
        if (CObject* w = owner->sharedWindow())
        {
            CAttrMap args;
            args["opener"].setText(ownerName);
            args["popup"].setText(createdName);
            if (CError* changed = w->runEvent(CString("popup-changed"), args))
                return changed;
        }
        // A popup is always announced as local, whatever its own attribute says.
        local = true;
    }
    // The "popup-changed" handler may have released the owner, so the old pointer is not used
    // again.
    CObject* o = findObject(ownerName);
    if (!o)
        return nullptr;
    CAttrMap args;
    args["is-local-popup"].setInt(local ? 1 : 0);
    args["window"].setText(window);
    args["window-tag"].setText(request.templateTag);
    return o->runEvent(CString("popup-created"), args);
}

CError* CWindowOpener::updateTimerState()
{
    if (m_requests.count() == 0 && m_timer)
    {
        unlistenObject(m_timer->getFullName(), CString("tick"));
        CObject* timer = m_timer;
        // The member is cleared before the release, so code run by it finds no timer.
        m_timer = nullptr;
        if (m_inTick)
            timer->releaseBridged();
        else
            timer->release();
        return nullptr;
    }
    if (m_requests.count() > 0 && !m_timer)
    {
        CAttrMap scheme;
        scheme["interval"].setInt(getAttrInt("update-interval"));
        CObject* timer = nullptr;
        CError* e = makeWholeChild(this, timer, getAttrString("interval-timer-tag"), CString("update-timer"),
                                   &scheme);
        // m_timer is still null here, so the next pass with waiting requests tries again.
        if (e)
            return passError(e, getFullName());
        m_timer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    }
    return nullptr;
}

} // namespace zun
