#include "Audio/Graph/CAudioProcessDefBase.h"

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
    inputComboMode = CString::compare(combo, "avg") == 0   ? kComboAverage
                     : CString::compare(combo, "max") == 0 ? kComboMaximum
                                                           : kComboSum;
    if (stackIndexShift < 0)
        return passError(raiseError("@zunstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack "
                                    "index shift value '%1' specified.",
                                    {CString(stackIndexShift)}),
                         getFullName());
    return nullptr;
}

} // namespace zun
