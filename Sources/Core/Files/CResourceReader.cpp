/*
 * Keeps a process-wide map from resource name to embedded bytes and reads from it through an inner
 * stream. Registration fills the map; open then picks a memory reader on a hit or a file reader on
 * a miss, and the other stream calls forward to that choice. Until an open has set the inner
 * stream, those that return an error report that no resource was opened.
 */
#include "Core/Files/CResourceReader.h"

#include "Core/Text/CError.h"
#include "Core/Files/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"

#include <cstring>

namespace zun
{

namespace
{

CError* resourceNotOpenError(CSourceLocation where = CSourceLocation::current())
{
    return raiseError("@zunstr_CResourceReader_NotOpen No resource was opened.", {}, where);
}

} // namespace

namespace
{
// Returns the pointer itself by reference, so that the release can null it as well as delete the
// map.
CTreeMap<CString, CResourceData>*& resourceRegistryHolder()
{
    static auto* registry = new CTreeMap<CString, CResourceData>; // released at unload
    return registry;
}
} // namespace

CTreeMap<CString, CResourceData>& resourceRegistry()
{
    return *resourceRegistryHolder();
}

void registerResources(const CResourceTableEntry* table)
{
    CTreeMap<CString, CResourceData>& registry = resourceRegistry();
    for (const CResourceTableEntry* entry = table; entry && entry->data; ++entry)
    {
        uint32_t size = 0;
        // Copied bytewise because the table's byte pointer promises no alignment for a uint32_t.
        // On a little-endian host, 05 00 00 00 gives size 5, with the contents starting at offset
        // 4.
        std::memcpy(&size, entry->data, sizeof size);
        registry[CString(entry->name)] = CResourceData{entry->data + 4, size};
    }
}

CResourceReader::~CResourceReader()
{
    delete m_inner;
}

CError* CResourceReader::open(const CString& name)
{
    // Reopening ends the previous stream, so pointers obtained from its getDataPtr must not be
    // used after this.
    delete m_inner;
    m_inner = nullptr;
    if (const auto* found = resourceRegistry().find(name))
    {
        // A resource is far below 2 GB; the reader's size is a signed 32-bit value.
        const uint32_t size = found->value.size > 0x7FFFFFFFu ? 0x7FFFFFFFu : found->value.size;
        m_inner = new CMemoryReaderStatic(found->value.data, int32_t(size));
        return nullptr;
    }
    auto* file = new CFileReader;
    m_inner = file;
    return passError(file->open(name, false));
}

const uint8_t* CResourceReader::getDataPtr() noexcept
{
    return m_inner ? m_inner->getDataPtr() : nullptr;
}

CError* CResourceReader::skip(int32_t count)
{
    return m_inner ? passError(m_inner->skip(count)) : resourceNotOpenError();
}

CError* CResourceReader::read(void* data, uint32_t count)
{
    return m_inner ? passError(m_inner->read(data, count)) : resourceNotOpenError();
}

CError* CResourceReader::readAvailable(void* data, uint32_t& count)
{
    return m_inner ? passError(m_inner->readAvailable(data, count)) : resourceNotOpenError();
}

CError* CResourceReader::getPosition(int64_t& position)
{
    return m_inner ? passError(m_inner->getPosition(position)) : resourceNotOpenError();
}

CError* CResourceReader::setPosition(int64_t position)
{
    return m_inner ? passError(m_inner->setPosition(position)) : resourceNotOpenError();
}

CError* CResourceReader::getSize(int64_t& size)
{
    return m_inner ? passError(m_inner->getSize(size)) : resourceNotOpenError();
}

void releaseResourceRegistry()
{
    // The holder's initialiser runs only once, so the map is not recreated: a later lookup or
    // registration would dereference null.
    delete resourceRegistryHolder();
    resourceRegistryHolder() = nullptr;
}

} // namespace zun
