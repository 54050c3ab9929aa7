/*
 * Reads the attributes shared by process definitions and builds processes from them. init fills
 * the fields that createInstance later uses to choose between a multiband wrapper, a stack wrapper
 * and the definition's own class. createInstance then fills in the new process, sets up its
 * parameters when it is not a member, and hands it over to the caller's slot before initialising
 * it.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"

namespace zun
{

CError* CAudioProcessDefBase::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    isStacked = getAttrBool("is-stacked");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    multibandFreqParam = &getAttrString("multiband-freq-param");
    multibandCountParam = &getAttrString("multiband-count-param");
    stackParam = &getAttrString("stack-param");
    stackIndexShift = getAttrInt("stack-index-shift");
    isMultiband = getAttrBool("is-multiband");
    isChannelStack = getAttrBool("is-channel-stack");
    isTerminalWhole = getAttrBool("is-terminal-whole");
    isPrototype = getAttrBool("is-prototype");
    isOutOfOrder = getAttrBool("is-outoforder");
    bypassStateId = getAttrInt("bypass-state-id");
    isCompInput = getAttrBool("is-comp-input");
    const CString& combo = getAttrString("input-combo-mode");
    // Any text other than "avg" or "max" selects the sum.
    inputComboMode = CString::compare(combo, "avg") == 0   ? kComboAverage
                     : CString::compare(combo, "max") == 0 ? kComboMaximum
                                                           : kComboSum;
    // createInstance adds the shift to an unsigned element index, where a negative sum would wrap
    // round: element 2 with shift -3 would become 4294967295.
    if (stackIndexShift < 0)
        return passError(raiseError("@zunstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack "
                                    "index shift value '%1' specified.",
                                    {CString(stackIndexShift)}),
                         getFullName());
    return nullptr;
}

CError* CAudioProcessDefBase::createInstance(CAudioProcessBase** slot, const CString* name,
                                             CAudioProcessContext* context, uint32_t group, uint32_t element,
                                             CAudioBufferPool* pool, bool asStackMember,
                                             bool asBandMember) const
{
    CAudioProcessBase* p = nullptr;
    // Multiband is tested before stacked, so a definition with both flags gets the multiband
    // wrapper first, a stack wrapper for a band member, and its own class only when both member
    // arguments are true.
    if (isMultiband && !asBandMember)
        p = new CAudioProcessMB;
    else if (isStacked && !asStackMember)
        p = new CAudioProcessStack;
    else
        p = createProcess();
    // The base createProcess returns null, so a definition class that does not override it ends
    // here with the slot untouched.
    if (!p)
        return passError(
            raiseError("@zunstr_CAudioProcessDefBase_createInstance_NoProcessClass Audio process "
                       "def '%1' makes no process.",
                       {getFullName()}),
            getFullName());
    // These fields are set before the filters, registerParams and init, which run on the process
    // below.
    p->envLink = context ? context->pools : nullptr;
    p->pool = pool;
    p->name = name;
    p->definition = this;
    p->context = context;
    p->groupIndex = group;
    p->isMember = asStackMember;
    // Element 2 with a shift of 1 becomes element 3.
    p->elementIndex = element + uint32_t(stackIndexShift);
    CAudioParamCollector* collector = context ? context->collector : nullptr;
    if (!asStackMember && !asBandMember && collector)
    {
        // Remappings must go in before createParams, which skips the names that the collector
        // already remaps.
        for (const CAudioParamRemapDef* remap : remaps())
            remap->install(*collector, *name);
        p->remapsInstalled = true;
        createParams(*name, collector);
        for (int i = 0; i < filterDefs().count(); ++i)
            if (CError* e = p->addParamFilter(*filterDefs()[i].child, filterDefs()[i].path))
            {
                // The slot does not own the new process yet, so it is deleted here; a process
                // already in the slot stays in place.
                delete p;
                return passError(e, getFullName());
            }
    }
    p->registerParams();
    // The slot must hold null or a process that may be deleted. From here on it owns the new
    // process, which is why a failing init below does not delete it.
    delete *slot;
    *slot = p;
    if (CError* e = p->init())
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
