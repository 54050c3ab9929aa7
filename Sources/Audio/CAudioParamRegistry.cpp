/*
 * Ties a registry to its collector and to the parameters whose names begin with its prefix. init
 * reads the settings and joins the collector, claimParam links registry and parameter in both
 * directions, and uninit takes these links apart again.
 */
#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

namespace zun
{

CError* CAudioParamRegistry::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_prefix = getAttrString("hierarchy") + ".";
    m_isEnumerated = getAttrBool("is-enumerated");
    m_isGlobalParamStorable = getAttrBool("is-global-param-storable");
    if (CError* e = findObjectByAttr(m_collector, CString("param-collector"), true))
        return passError(e, getFullName());
    const CString& presetName = getAttrString("preset-name-param");
    m_presetNameParam = presetName.isEmpty() ? nullptr : m_collector->getParam(presetName);
    // Joining comes last, when the prefix and flags are already set.
    m_collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::uninit()
{
    if (m_collector)
    {
        m_collector->removeRegistry(this);
        CScopedLock<CMutex> guard(m_mutex);
        // Each parameter drops its pointer to this registry before the list is cleared.
        for (CAudioParam* p : m_params)
            p->removeRegistry(this);
        m_params.clear();
        m_collector = nullptr;
    }
    CObject::uninit();
}

bool CAudioParamRegistry::claimParam(const CString& name, CAudioParam* param)
{
    // A name equal to the prefix is refused: "eq." claims "eq.gain" but not "eq." itself.
    if (name.length() <= m_prefix.length() || !(name.mid(0, m_prefix.length()) == m_prefix))
        return false;
    CScopedLock<CMutex> guard(m_mutex);
    m_params.add(param);
    param->addRegistry(this);
    return true;
}

int CAudioParamRegistry::paramCount() const
{
    CScopedLock<CMutex> guard(const_cast<CMutex&>(m_mutex));
    return m_params.count();
}

} // namespace zun
