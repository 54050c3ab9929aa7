/*
 * Gives root objects their ids and keeps them findable by id until destruction, with one mutex
 * over counter and registry.
 */
#include "Core/CRootObjectInfo.h"

namespace zun
{

namespace
{
uint32_t g_rootIdCounter = 0; // guarded by the registry mutex
} // namespace

CMutex& CRootObjectInfo::registryMutex()
{
    static CMutex mutex;
    return mutex;
}

CTreeMap<uint32_t, CRootObjectInfo*>& CRootObjectInfo::registry()
{
    static CTreeMap<uint32_t, CRootObjectInfo*> rootInfos;
    return rootInfos;
}

void CRootObjectInfo::init()
{
    m_nextObjectId = 0;
    CScopedLock<CMutex> guard(registryMutex());
    // Counting starts at 1, which leaves 0 to the destructor as the mark of an unregistered
    // object.
    m_rootId = ++g_rootIdCounter;
    registry()[m_rootId] = this;
}

CRootObjectInfo::~CRootObjectInfo()
{
    if (m_rootId == 0)
        return;
    CScopedLock<CMutex> guard(registryMutex());
    registry().erase(m_rootId);
}

} // namespace zun
