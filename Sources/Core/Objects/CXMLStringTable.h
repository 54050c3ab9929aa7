// The decoded string table of one loaded document, shared by counted reference
// between the loader and every data element made from the document. The count is
// not atomic: a document and its data elements belong to one thread at a time.
// The attribute sets shared by objects made from the document's templates are
// the exception: several threads may read one template at once (hosts make
// instances on several threads), so they are found and made under a lock.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CMutex.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <atomic>
#include <cstdint>

namespace zun
{

// What every object made from one template element of a class reads of the
// element's attributes: the literal values (the element holds no reference in
// braces) that the class has no setter for, each form converted once, so that
// reading changes nothing and threads may read at once. The attributes with a
// setter are set on each object as before (pairs of string indices, in element
// order). Objects read these through their own attributes, which take
// precedence; held by counted reference by the table and by each object using it.
class CSharedAttrs : public CZunMemAllocator
{
public:
    CSharedAttrs() noexcept = default;
    CSharedAttrs(const CSharedAttrs&) = delete;
    CSharedAttrs& operator=(const CSharedAttrs&) = delete;

    void addRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    const uint8_t* at = nullptr; // the element's attribute records in the document
    const CTreeMap<CString, CAttrSetter>* setters = nullptr; // of the class it was made for
    bool usable = false; // false: the element is read attribute by attribute
    bool hasFullName = false;
    CAttrMap values;
    CArray<uint16_t> ownPairs;    // name and value string indices of the setter attributes
    CSharedAttrs* next = nullptr; // the same element read for another class

private:
    ~CSharedAttrs() = default;
    std::atomic<int32_t> m_refs{1};
};

class CXMLStringTable : public CZunMemAllocator
{
public:
    CXMLStringTable() noexcept = default;
    CXMLStringTable(const CXMLStringTable&) = delete;
    CXMLStringTable& operator=(const CXMLStringTable&) = delete;
    ~CXMLStringTable();

    void addRef() noexcept { ++refCount; }

    uint32_t refCount = 1;
    uint32_t count = 0;
    const uint8_t* block = nullptr; // offsets and pool
    bool inDocument = true;         // the block lies in the document, not owned
    CObjArray<CString> strings;

    CMutex sharedLock;
    // The first of the shared sets of the element whose attributes start at
    // `at` (the others chained through next), or null.
    CSharedAttrs* findShared(const uint8_t* at) const ZUN_REQUIRES(sharedLock);
    // Adds a set to the chain of its position.
    void addShared(CSharedAttrs* made) ZUN_REQUIRES(sharedLock);

private:
    // By position, open addressing, at most half full.
    CArray<CSharedAttrs*> m_sharedSlots ZUN_GUARDED_BY(sharedLock);
    int m_sharedUsed ZUN_GUARDED_BY(sharedLock) = 0;
};

// Drops one reference; the last frees the owned block, the strings and the table.
void releaseStringTable(CXMLStringTable* table) noexcept;

} // namespace zun
