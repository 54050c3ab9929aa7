/*
 * Connects a filter module to its owner: one function looks up the generator array its definition
 * names, the other hands the owner a slot address for each design parameter. Both accept a module
 * without an owner, which yields a null array or no slots.
 */
#include "Audio/Processes/FilterModuleSetup_p.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Processes/CAudioModule.h"
#include "Core/Objects/CObject.h"

#include <cstdio>

namespace zun
{

CAudioFilterGenArray* findGenArray(const CAudioModule& module)
{
    CAudioModuleOwner* owner = module.owner;
    CObject* def = owner ? owner->definitionObject() : nullptr;
    CAudioFilterGenArray* array = nullptr;
    if (def)
    {
        if (CError* e = def->findObjectByAttr(array, "gen-array", false))
        {
            reportAndDeleteErrors(e);
            // Drops whatever the failed lookup may have left, so the error also reaches the log
            // line below.
            array = nullptr;
        }
    }
    if (!array)
    {
        const CString text = def ? def->getAttrString("gen-array") : CString();
        char message[1024];
        std::snprintf(message, sizeof message, "The 'gen-array' '%s' not found.", CUTF8Buffer(text).c_str());
        logLineWithContext(message, owner ? owner->processName() : g_emptyString);
    }
    return array;
}

int bindDesignParams(CAudioModule& module, bool (*isDesign)(const CString&), CArray<CAudioModuleParam>& slots,
                     CTreeMap<CString, int>& names, uint8_t& changed)
{
    CAudioModuleOwner* owner = module.owner;
    const int count = owner ? owner->allocationCount() : 0;
    int designParams = 0;
    for (int i = 0; i < count; ++i)
        if (isDesign(owner->allocation(i)->paramName))
            ++designParams;
    slots.setCountUninitialised(designParams);
    int k = 0;
    for (int i = 0; i < count; ++i)
    {
        const CAudioModuleAllocation* a = owner->allocation(i);
        if (!isDesign(a->paramName))
            continue;
        // If two allocations share a name, both slots are bound but the name maps to the later
        // one.
        names[a->paramName] = k;
        CAudioModuleParam& slot = slots[k];
        // The array was sized without initialising its elements, so the slot is reset before its
        // address goes out.
        slot = CAudioModuleParam{};
        module.setChangeFlag(a->id, &changed);
        owner->regModuleParam(a->id, &slot.storage);
        ++k;
    }
    return designParams;
}

} // namespace zun
