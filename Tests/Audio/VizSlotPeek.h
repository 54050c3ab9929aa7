// A slot's fields as the tests check them, read under the lock that guards each.
#pragma once

#include "Audio/Viz/CAudioVizSlotManager.h"

namespace zuntest
{

inline uint32_t ownerOf(const zun::CAudioVizSlotManager::CSlot& slot)
{
    zun::CScopedLock<zun::CSpinLock> hold(slot.entryLock);
    return slot.owner;
}

inline zun::CAudioVizSlotManager::CEntryMap* entriesOf(const zun::CAudioVizSlotManager::CSlot& slot)
{
    zun::CScopedLock<zun::CSpinLock> hold(slot.entryLock);
    return slot.entries;
}

inline zun::CAudioVizSlotManager::CListenMap* pendingListensOf(const zun::CAudioVizSlotManager::CSlot& slot)
{
    zun::CScopedLock<zun::CSpinLock> hold(slot.listenLock);
    return slot.pendingListens;
}

} // namespace zuntest
