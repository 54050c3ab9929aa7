/*
 * Moves messages between the editor and the audio side inside one process. Outgoing ones run on
 * the base connector within the sendToBase call; incoming ones wait in a mailbox there until a
 * timer tick makes pollBaseData drain it into postBaseData. Setting fps creates the timer, and
 * m_timerResting records whether it has been put to rest, so that onMailFromOwnThread touches it
 * only when there is a rest to end.
 */
#include "Messages/CParamInterfaceClientConnectorUni.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"

namespace zun
{

void CParamInterfaceClientConnectorUni::initHandlerTable(CClassDesc& desc)
{
    CParamInterfaceClientConnector::initHandlerTable(desc);
    desc.addAttr<CParamInterfaceClientConnectorUni, &CParamInterfaceClientConnectorUni::attrFps>("fps");
    desc.addEvent<CParamInterfaceClientConnectorUni, &CParamInterfaceClientConnectorUni::onTimer>("timer");
}

CError* CParamInterfaceClientConnectorUni::init()
{
    if (CError* e = CParamInterfaceClientConnector::init())
        return passError(e, getFullName());
    CObject* from = root() ? root() : this;
    if (auto* other = static_cast<CObject*>(from->getAttrPtr("BaseConnectorRootPtr")))
        from = other;
    CParamInterfaceBaseConnectorUni* base = nullptr;
    if (CError* e = from->findObjectChecked(base, getAttrString("base-connector")))
        return passError(e, getFullName());
    m_baseConnector = base;
    // Must be set before a client attaches, since attachClient returns m_clientId as it stands, 0
    // until here. The same id selects the mailbox in pollBaseData.
    m_clientId = base->registerClient(this);
    return nullptr;
}

void CParamInterfaceClientConnectorUni::uninit()
{
    m_timer = nullptr;
    m_timerResting = false;
    CParamInterfaceClientConnector::uninit();
}

void CParamInterfaceClientConnectorUni::detachFromParent()
{
    if (m_baseConnector)
    {
        m_baseConnector->unregisterClient(m_clientId);
        m_baseConnector = nullptr;
    }
    CParamInterfaceClientConnector::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendToBase(CByteBuffer& buffer)
{
    if (!m_baseConnector)
        return false;
    CMessageReader reader(buffer.data(), buffer.size());
    CError* e = m_baseConnector->processClientData(reader);
    deleteError(e);
    return e == nullptr;
}

CError* CParamInterfaceClientConnectorUni::pollBaseData()
{
    if (!m_baseConnector)
        return nullptr;
    CByteBuffer message;
    // postBaseData consumes the content, so one buffer serves the whole loop. Mail that arrives
    // while the loop runs is taken in the same pass.
    while (m_baseConnector->takeClientData(m_clientId, message))
        postBaseData(message);
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::attrFps(CAttrValue& value)
{
    const double fps = value.getDouble();
    // An existing timer keeps its subscription and only gets the new rate; a second child would
    // tick alongside it.
    if (m_timer)
    {
        if (CError* e = m_timer->setAttrDouble("fps", fps, true))
            return passError(e, getFullName());
        return nullptr;
    }
    m_timerScheme.clear();
    m_timerScheme["fps"].setDouble(fps);
    CObject* timer = nullptr;
    CError* e = createChild(timer, getAttrString("timer-tag"), "timer", false, &m_timerScheme);
    if (timer)
        m_timer = timer; // also when its init failed: it is our child either way
    if (e)
        return passError(e, getFullName());
    listenObject(timer->getFullName(), "tick", "timer");
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onTimer()
{
    if (CError* e = pollBaseData())
        return passError(e, getFullName());
    // Collected: rest until the next message (or the poll). A timer made from a
    // template without rests ignores the attribute.
    if (m_timer && !m_timerResting)
    {
        // Limits the attribute to one write per rest: later ticks of the same rest find the flag
        // set and skip this.
        m_timerResting = true;
        if (CError* e = m_timer->setAttrDouble("rest", kRestPoll, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

bool CParamInterfaceClientConnectorUni::isOwnThread() const noexcept
{
    return m_thread == CThreadId::current();
}

void CParamInterfaceClientConnectorUni::onMailFromOwnThread()
{
    // Of three messages sent in a row during a rest, with no tick between them, the first clears
    // the flag and ends the rest; the other two return here.
    if (!m_timer || !m_timerResting)
        return;
    m_timerResting = false;
    if (CError* e = m_timer->setAttrDouble("rest", -1.0, true))
        reportAndDeleteErrors(e);
}

} // namespace zun
