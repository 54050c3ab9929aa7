/*
 * Frees a data element's owned bytes and drops its counted string table reference.
 */
#include "Core/Objects/CDataElement.h"

#include "Core/Objects/CXMLStringTable.h"

namespace zun
{

CDataElement::~CDataElement()
{
    if (owned && data)
        CZunMemAllocator::free(const_cast<uint8_t*>(data));
    if (table)
        releaseStringTable(table);
}

} // namespace zun
