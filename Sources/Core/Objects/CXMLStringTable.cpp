/*
 * Implements an open-addressing hash table of shared attribute sets, keyed by the address of an
 * element's attribute records. Each occupied slot heads a chain of sets for one address, so lookup
 * and insertion deal in chain heads and only a new address uses up a slot.
 */
#include "Core/Objects/CXMLStringTable.h"

namespace zun
{

namespace
{

// The mask works only because capacity is a power of two: it starts at 256 and doubles.
size_t slotOf(const uint8_t* at, int capacity) noexcept
{
    return size_t((uint64_t(uintptr_t(at)) * 0x9E3779B97F4A7C15ull) >> 32) & size_t(capacity - 1);
}

} // namespace

CSharedAttrs* CXMLStringTable::findShared(const uint8_t* at) const
{
    const int capacity = m_sharedSlots.count();
    if (capacity == 0)
        return nullptr;
    // Probing ends because addShared keeps at least half the slots null.
    for (size_t i = slotOf(at, capacity);; i = (i + 1) & size_t(capacity - 1))
    {
        CSharedAttrs* s = m_sharedSlots[int(i)];
        if (!s || s->at == at)
            return s;
    }
}

void CXMLStringTable::addShared(CSharedAttrs* made)
{
    if (CSharedAttrs* first = findShared(made->at))
    {
        made->next = first->next;
        first->next = made;
        return;
    }
    // With 256 slots, the 129th address doubles the table to 512. Only heads are re-added, and
    // each keeps its chain through next.
    if (2 * (m_sharedUsed + 1) > m_sharedSlots.count())
    {
        CArray<CSharedAttrs*> old;
        old.setCountUninitialised(m_sharedSlots.count());
        for (int i = 0; i < old.count(); ++i)
            old[i] = m_sharedSlots[i];
        const int capacity = old.count() ? 2 * old.count() : 256;
        m_sharedSlots.setCountUninitialised(capacity);
        for (CSharedAttrs*& slot : m_sharedSlots)
            slot = nullptr;
        m_sharedUsed = 0;
        for (CSharedAttrs* s : old)
            if (s)
                addShared(s);
    }
    const int capacity = m_sharedSlots.count();
    size_t i = slotOf(made->at, capacity);
    while (m_sharedSlots[int(i)])
        i = (i + 1) & size_t(capacity - 1);
    m_sharedSlots[int(i)] = made;
    ++m_sharedUsed;
}

CXMLStringTable::~CXMLStringTable()
{
    for (CSharedAttrs* slot : m_sharedSlots)
        for (CSharedAttrs* s = slot; s;)
        {
            // Read next first, since release may delete the set.
            CSharedAttrs* next = s->next;
            s->next = nullptr;
            s->release();
            s = next;
        }
    if (!inDocument && block)
        CZunMemAllocator::free(const_cast<uint8_t*>(block));
}

void releaseStringTable(CXMLStringTable* table) noexcept
{
    if (table && --table->refCount == 0)
        delete table;
}

} // namespace zun
