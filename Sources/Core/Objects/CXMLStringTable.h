// The decoded string table of one loaded document, shared by counted reference
// between the loader and every data element made from the document. The count is
// not atomic: a document and its data elements belong to one thread at a time.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CString.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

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
};

// Drops one reference; the last frees the owned block, the strings and the table.
void releaseStringTable(CXMLStringTable* table) noexcept;

} // namespace zun
