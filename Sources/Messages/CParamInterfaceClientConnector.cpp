/*
 * Takes messages from the base in two steps: postBaseData queues one and raises an event, and
 * onProcessBaseData empties the queue and runs the batch on the attached client. The event comes
 * back through the subscription made in init, so init must run before the first post. Subclasses
 * do the fetching and call postBaseData for each message.
 */
#include "Messages/CParamInterfaceClientConnector.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CMessageReceiver.h"

namespace zun
{

void CParamInterfaceClientConnector::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CParamInterfaceClientConnector, &CParamInterfaceClientConnector::onProcessBaseData>(
        "process-base-data");
}

CError* CParamInterfaceClientConnector::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    listenObject(getFullName(), "process-base-data-proxy", "process-base-data");
    return nullptr;
}

uint32_t CParamInterfaceClientConnector::attachClient(CMessageReceiver* client)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_client = client;
    return m_clientId;
}

void CParamInterfaceClientConnector::detachClient()
{
    CScopedLock<CMutex> guard(m_mutex);
    m_client = nullptr;
}

CError* CParamInterfaceClientConnector::pollBaseData()
{
    return nullptr;
}

void CParamInterfaceClientConnector::postBaseData(CByteBuffer& buffer)
{
    {
        CScopedLock<CSpinLock> guard(m_pendingLock);
        m_pending.push(buffer);
    }
    CError* e = sendEvent("process-base-data-proxy", false);
    if (e)
    {
        reportAndDeleteErrors(e);
    }
}

CError* CParamInterfaceClientConnector::onProcessBaseData()
{
    // Taking the whole queue at once leaves the spin lock free while handlers run. With two
    // messages posted before a delivery, the first run takes both and the next one finds an empty
    // batch.
    CMessageQueue batch;
    {
        CScopedLock<CSpinLock> guard(m_pendingLock);
        m_pending.moveAllTo(batch);
    }
    if (batch.isEmpty())
        return nullptr;
    // Held until the batch is done: a detachClient on another thread waits, so m_client cannot
    // change under the loop.
    CScopedLock<CMutex> guard(m_mutex);
    if (!m_client)
        return passError(raiseError("@zunstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                    "No client object defined."),
                         getFullName());
    CScopedLock<CMutex> messageGuard(m_client->messageMutex());
    CByteBuffer message;
    while (batch.pop(message))
    {
        // One bad message must not cost the client the updates queued after it.
        if (CError* e = m_client->runMessage(message.data(), message.size(), 0))
        {
            CError* chain = passError(e, getFullName());
            reportAndDeleteErrors(chain);
        }
    }
    return nullptr;
}

int CParamInterfaceClientConnector::pendingCount()
{
    CScopedLock<CSpinLock> guard(m_pendingLock);
    return m_pending.count();
}

} // namespace zun
