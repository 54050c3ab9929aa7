// The data element a document object may hold instead of attributes and children:
// a tag and a block of bytes (a run-time template keeps its element's encoding here).
#pragma once

#include "Core/Text/CString.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CXMLStringTable;

class CDataElement : public CZunMemAllocator
{
public:
    CDataElement() noexcept = default;
    CDataElement(const CDataElement&) = delete;
    CDataElement& operator=(const CDataElement&) = delete;
    ~CDataElement();

    CString tag;
    const uint8_t* data = nullptr; // into the document, or an owned copy
    uint32_t size = 0;
    bool owned = false;
    CXMLStringTable* table = nullptr; // counted reference to the document's strings
};

} // namespace zun
