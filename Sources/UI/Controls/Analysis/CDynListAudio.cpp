/*
 * Keeps a table of UI parameters by id and works out from their active flags whether the list is
 * available. Ids must be registered with their names before the parameters attach, since attaching
 * matches by name, and initChilds() then rejects a required entry that is still empty. A value
 * change always notifies the viewers, an activity change only when it alters the availability.
 */
#include "UI/Controls/Analysis/CDynListAudio.h"

#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Params/CUIParam.h"

namespace zun
{

CError* CDynListAudio::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    for (const auto& entry : m_uiParams)
        if (entry.value.required && !entry.value.param)
            return passError(
                raiseError("@zunstr_CDynListAudio_initChilds_NoParam Required UI parameter '%1' is "
                           "not attached.",
                           {entry.value.name}),
                getFullName());
    return nullptr;
}

void CDynListAudio::registerParam(int32_t id, const CString& name)
{
    CParamEntry& entry = m_uiParams[id];
    // Registering an id again starts it afresh, without its former parameter and active flag.
    entry = CParamEntry();
    entry.name = name;
}

const CDynListAudio::CParamEntry* CDynListAudio::entry(int32_t id) const noexcept
{
    const auto* node = m_uiParams.find(id);
    return node ? &node->value : nullptr;
}

void CDynListAudio::getItemOptions(const CVizExchange* exchange, int32_t slot, CString& name,
                                   int32_t* option1, int32_t* option2)
{
    // Without an exchange the caller gets an empty name and -1 for each option it asked for.
    if (!exchange)
    {
        name.clear();
        if (option1)
            *option1 = -1;
        if (option2)
            *option2 = -1;
        return;
    }
    exchange->getExportSlotName(slot, name, option1, option2);
}

void CDynListAudio::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    // No early exit: ids registered under the same name all get the parameter, and an unregistered
    // name changes nothing.
    for (auto& entry : m_uiParams)
        if (entry.value.name == name)
            entry.value.param = param;
}

bool CDynListAudio::everyCountingEntryActive() const noexcept
{
    for (const auto& entry : m_uiParams)
        if (entry.value.countsForAvailability && !entry.value.active)
            return false;
    return true;
}

CError* CDynListAudio::setActivity(CUIParam* param, bool active)
{
    // Taken before the flags change. With two counting entries, activating the first leaves the
    // result false and sends nothing; activating the second turns it true and notifies once.
    const bool wasAvailable = everyCountingEntryActive();
    for (auto& entry : m_uiParams)
        if (entry.value.param == param)
            entry.value.active = active;
    m_listAvailable = everyCountingEntryActive();
    if (m_listAvailable != wasAvailable)
        return passError(notifyListUpdated(), getFullName());
    return nullptr;
}

void CDynListAudio::onUIParamActivate(CUIParam* param)
{
    // The callback returns nothing, so an error has to be reported and released here.
    if (CError* e = setActivity(param, true))
    {
        reportAndDeleteErrors(e);
    }
}

void CDynListAudio::onUIParamDeactivate(CUIParam* param)
{
    if (CError* e = setActivity(param, false))
    {
        reportAndDeleteErrors(e);
    }
}

CError* CDynListAudio::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return passError(notifyListUpdated(), getFullName());
}

} // namespace zun
