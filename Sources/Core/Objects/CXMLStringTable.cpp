#include "Core/Objects/CXMLStringTable.h"

namespace zun
{

CXMLStringTable::~CXMLStringTable()
{
    if (!inDocument && block)
        CZunMemAllocator::free(const_cast<uint8_t*>(block));
}

void releaseStringTable(CXMLStringTable* table) noexcept
{
    if (table && --table->refCount == 0)
        delete table;
}

} // namespace zun
