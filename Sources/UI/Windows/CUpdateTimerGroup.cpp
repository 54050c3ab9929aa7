#include "UI/Windows/CUpdateTimerGroup.h"

#include "Core/Objects/CMakeChild.h"
#include "Core/Threads/CTimerQueued.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUpdateTimer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

void removeFrom(CArray<CUpdateTimer*>& list, CUpdateTimer* timer)
{
    for (int i = 0; i < list.count(); ++i)
    {
        if (list[i] == timer)
        {
            list.removeAt(i);
            return;
        }
    }
}

} // namespace

void CUpdateTimerGroup::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CUpdateTimerGroup, &CUpdateTimerGroup::onSystemTimerTick>("system-timer-tick");
}

CError* CUpdateTimerGroup::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    CAttrMap scheme;
    scheme["interval"].setDouble(double(getAttrInt("interval")) * 0.001);
    CObject* timer = nullptr;
    CError* e = makeChild(this, timer, getAttrString("timer-tag"), CString("system-timer"), &scheme);
    if (e)
        return passError(e, getFullName());
    m_systemTimer.init(this, CString(".system-timer"), CString(), nullptr, CString());
    m_systemTimer.isRequired = true;
    m_systemTimer.listen(CString("tick"), CString("system-timer-tick"));
    return nullptr;
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer)
{
    int at = 0;
    while (at < m_members.count() && m_members[at]->order() > timer->order())
        ++at;
    m_members.add(timer);
    CUpdateTimer** data = m_members.begin();
    std::memmove(static_cast<void*>(data + at + 1), data + at,
                 size_t(m_members.count() - at - 1) * sizeof(CUpdateTimer*));
    data[at] = timer;
    if (timer->isResting() || m_rate != Rate::kFull)
        membersChanged();
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer)
{
    removeFrom(m_members, timer);
    for (Delivery* d = m_running; d; d = d->outer)
    {
        removeFrom(d->left, timer);
        removeFrom(d->skipped, timer);
    }
}

bool CUpdateTimerGroup::isMember(const CUpdateTimer* timer) const noexcept
{
    for (const CUpdateTimer* t : m_members)
        if (t == timer)
            return true;
    return false;
}

double CUpdateTimerGroup::pacedPeriod() const noexcept
{
    double period = 0.0;
    for (const CUpdateTimer* t : m_members)
    {
        const double p = t->period();
        const double ms = p * 1000.0;
        if (p > 0.0 && std::fabs(ms - std::round(ms)) > 1e-6 && (period == 0.0 || p < period))
            period = p;
    }
    return period;
}

double CUpdateTimerGroup::clockSeconds() const
{
    return double(CPlatformServices::uiClockNanos(this)) * 1e-9;
}

void CUpdateTimerGroup::advanceGrid(double period, double now)
{
    if (!m_paced)
    {
        m_paced = true;
        m_nextDue = now + period;
        return;
    }
    // A call well before the point is the loop's, not the grid's (a loop that
    // runs its timers more often than asked): it is delivered, as every call of
    // the loop is, and the point stays.
    if (now < m_nextDue - kEarlyTolerance)
        return;
    // The next point of the grid after now: late ticks skip, none drifts, and a
    // late tick is not followed at once by the next point's.
    const double steps = std::max(1.0, std::floor((now - m_nextDue) / period) + 1.0);
    m_nextDue += steps * period;
    if (m_nextDue - now < 0.5 * period)
        m_nextDue += period;
}

void CUpdateTimerGroup::install(double seconds)
{
    auto* timer = dynamic_cast<CTimerQueued*>(m_systemTimer.get());
    if (!timer)
        return;
    const double interval = std::max(1.0, std::floor(seconds * 1000.0 + 1e-6)) * 0.001;
    // Installed anew even when the milliseconds are the same: a host that counts
    // a repeating timer from its last expiry, not from now, would fire early by
    // the time the frame took.
    CError* e = std::fabs(timer->interval() - interval) < 1e-9
                    ? timer->initTimer()
                    : timer->setAttrDouble(CString("interval"), interval, true);
    if (e)
        reportAndDeleteErrors(e);
}

CUpdateTimerGroup::Rate CUpdateTimerGroup::wantedRate(double& poll) const noexcept
{
    poll = 0.0;
    for (const CUpdateTimer* t : m_members)
    {
        if (!t->isResting())
            return Rate::kFull;
        const double p = t->restPoll();
        if (p > 0.0 && (poll == 0.0 || p < poll))
            poll = p;
    }
    return poll > 0.0 ? Rate::kPoll : Rate::kStopped;
}

void CUpdateTimerGroup::memberWoke(CUpdateTimer* timer)
{
    if (m_running)
        for (int i = 0; i < m_running->skipped.count(); ++i)
            if (m_running->skipped[i] == timer)
            {
                m_running->skipped.removeAt(i);
                // Taken from the end: the front ticks last.
                m_running->left.add(timer);
                CUpdateTimer** data = m_running->left.begin();
                std::memmove(static_cast<void*>(data + 1), data,
                             size_t(m_running->left.count() - 1) * sizeof(CUpdateTimer*));
                data[0] = timer;
                break;
            }
    membersChanged();
}

void CUpdateTimerGroup::membersChanged()
{
    if (!m_running && !m_releasePending)
        settleRate(false);
}

void CUpdateTimerGroup::settleRate(bool afterTick)
{
    auto* timer = dynamic_cast<CTimerQueued*>(m_systemTimer.get());
    if (!timer || m_members.count() == 0)
        return;
    double poll = 0.0;
    const Rate wanted = wantedRate(poll);
    const double own = double(getAttrInt("interval")) * 0.001;
    switch (wanted)
    {
    case Rate::kFull:
        if (m_rate != Rate::kFull || m_wakeShot)
        {
            const bool wasResting = m_rate != Rate::kFull;
            m_rate = Rate::kFull;
            // The grid starts anew from the first tick after the rest.
            if (wasResting)
                m_paced = false;
            if (!afterTick)
            {
                // Woken between deliveries: a tick at once, then the rate.
                m_wakeShot = true;
                install(0.001);
                return;
            }
            m_wakeShot = false;
            if (m_paced)
                install(m_nextDue - clockSeconds());
            else if (const double period = pacedPeriod(); period > 0.0)
            {
                m_paced = true;
                m_nextDue = clockSeconds() + period;
                install(period);
            }
            else
                install(own);
            return;
        }
        // At the rate already: a paced group is installed anew after each tick.
        if (afterTick && m_paced)
            install(m_nextDue - clockSeconds());
        return;
    case Rate::kPoll:
        if (m_rate != Rate::kPoll || std::fabs(timer->interval() - poll) > 5e-4 || !timer->isInstalled())
            install(poll);
        m_rate = Rate::kPoll;
        m_wakeShot = false;
        return;
    case Rate::kStopped:
        if (timer->isInstalled())
            timer->stopTimer();
        m_rate = Rate::kStopped;
        m_wakeShot = false;
        return;
    }
}

CError* CUpdateTimerGroup::onSystemTimerTick()
{
    if (m_members.count() == 0)
        return nullptr;
    const double period = pacedPeriod();
    if (m_rate != Rate::kFull || m_wakeShot)
    {
        // A poll's or a wake's tick: the grid waits for the group's own rate.
    }
    else if (period > 0.0)
        advanceGrid(period, clockSeconds());
    else if (m_paced)
    {
        // No longer paced: back to the group's own whole milliseconds.
        m_paced = false;
        if (auto* timer = m_systemTimer.get())
            if (CError* e =
                    timer->setAttrDouble(CString("interval"), double(getAttrInt("interval")) * 0.001, true))
                reportAndDeleteErrors(e);
    }
    Delivery delivery;
    delivery.left.ensureRoomFor(m_members.count());
    for (CUpdateTimer* t : m_members)
        delivery.left.add(t);
    delivery.outer = m_running;
    m_running = &delivery;
    CError* error = nullptr;
    while (delivery.left.count() > 0)
    {
        CUpdateTimer* next = delivery.left[delivery.left.count() - 1];
        delivery.left.removeAt(delivery.left.count() - 1);
        // Asked when its turn comes: an earlier member's tick may have woken it.
        if (!next->takesTicks())
        {
            delivery.skipped.add(next);
            continue;
        }
        const bool restsWhenIdle = next->restsWhenIdle();
        next->clearWoken();
        if ((error = next->sendTick()) != nullptr)
            break;
        // Read only while still a member: a listener may have released it.
        if (restsWhenIdle && isMember(next) && !next->wasWoken())
            next->rest();
    }
    m_running = delivery.outer;
    // Installed after the tick, not before it: the wait then counts from now,
    // and the time the tick took is not added to the period.
    if (!m_running && !m_releasePending && m_members.count() > 0)
        settleRate(true);
    if (!m_running && m_releasePending)
    {
        // Emptied by a tick handler: this object is still on the stack of the
        // delivery that called it, so it goes later, through the bridge.
        m_releasePending = false;
        releaseBridged();
    }
    return passError(error, getFullName());
}

} // namespace zun
