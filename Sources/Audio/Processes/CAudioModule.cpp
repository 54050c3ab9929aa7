/*
 * Gives processing modules their shared plumbing: bound parameters and pooled buffers. bindParam
 * links a parameter slot to its change flag and asks the owner for the storage, which paramValue
 * and paramInt read later. Output buffers are counted pool references held in outputs, either
 * newly acquired or shared with an input.
 */
#include "Audio/Processes/CAudioModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Tools/Numbers.h"

#include <cmath>

namespace zun
{

double CAudioModule::paramValue(const CAudioModuleParam& p, double fallback) const noexcept
{
    if (!p.storage)
        return fallback;
    return p.storage->getValue(int(groupIndex), int(elementIndex), 0, fallback);
}

int32_t CAudioModule::roundHalfAway(double v) noexcept
{
    return roundHalfAwayTo<int32_t>(v);
}

int32_t CAudioModule::paramInt(const CAudioModuleParam& p, int32_t fallback) const noexcept
{
    return roundHalfAway(paramValue(p, double(fallback)));
}

double* CAudioModule::newOutput(int i) noexcept
{
    // A block length of 0 still asks for one double.
    const int32_t bytes = int32_t(blockLength ? blockLength : 1) * int32_t(sizeof(double));
    auto* buffer = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
    // Overwrites the old pointer without releasing it, so that reference must be given up
    // beforehand.
    outputs[i].buffer = buffer;
    return buffer;
}

void CAudioModule::ensurePoolBlock(double*& block, uint32_t count) noexcept
{
    const int32_t bytes = int32_t(count * sizeof(double));
    if (block && CAudioBufferPool::capacity(block) >= bytes)
        return;
    // The old contents are not carried over when the block is replaced.
    if (block)
        CAudioBufferPool::release(block);
    block = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
}

void CAudioModule::passInput(int i, const CAudioInputSlot* slot) noexcept
{
    // An input without a buffer gives an output without one.
    if (slot->buffer)
        CAudioBufferPool::retain(slot->buffer);
    outputs[i].buffer = slot->buffer;
}

void CAudioModule::setChangeFlag(uint32_t id, uint8_t* flag)
{
    if (int(id) >= changeFlags.count())
    {
        const int old = changeFlags.count();
        changeFlags.setCountUninitialised(int(id) + 1);
        // Ids skipped on the way get null: id 5 on an empty list makes six entries, with 0 to 4
        // null.
        for (int i = old; i <= int(id); ++i)
            changeFlags[i] = nullptr;
    }
    changeFlags[int(id)] = flag;
}

void CAudioModule::bindParam(uint32_t id, CAudioModuleParam& slot)
{
    setChangeFlag(id, &slot.changed);
    if (owner)
        owner->regModuleParam(id, &slot.storage);
}

} // namespace zun
