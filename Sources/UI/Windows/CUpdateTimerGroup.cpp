#include "UI/Windows/CUpdateTimerGroup.h"

#include "Core/Objects/CMakeChild.h"
#include "UI/Windows/CUpdateTimer.h"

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
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer)
{
    removeFrom(m_members, timer);
    for (Delivery* d = m_running; d; d = d->outer)
        removeFrom(d->left, timer);
}

CError* CUpdateTimerGroup::onSystemTimerTick()
{
    if (m_members.count() == 0)
        return nullptr;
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
        if ((error = next->sendTick()) != nullptr)
            break;
    }
    m_running = delivery.outer;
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
