// Embedded resources and the reader that opens them by name. The build embeds
// each resource as a u32 byte count (host byte order) followed by the bytes, and
// lists them in a table of {data, name} records that ends with a null data
// pointer (see zun_embed_resources in cmake/Zun.cmake). Application init enters
// the table into the registry; afterwards the registry is only read, from any
// thread, without locks. A name missing from the registry opens as a file path.
#pragma once

#include "Core/Streams/CPosStream.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>

namespace zun
{

struct CResourceTableEntry
{
    const uint8_t* data; // the u32 count, then the bytes; null ends the table
    const char* name;
};

struct CResourceData
{
    const uint8_t* data = nullptr; // the first byte after the count
    uint32_t size = 0;
};

// The process's resource registry, by name.
CTreeMap<CString, CResourceData>& resourceRegistry();
// Enters every record of a table, in order; a repeated name replaces the earlier
// entry. Call during application init only.
void registerResources(const CResourceTableEntry* table);
// Exit action of the registry: its nodes go back to the pool.
void releaseResourceRegistry();

class CResourceReader : public CPosInputStream
{
public:
    CResourceReader() noexcept = default;
    ~CResourceReader() override;

    // An embedded resource of that name, read in place, or else the file of that
    // path (the file reader stays the inner stream even when its open fails).
    [[nodiscard]] CError* open(const CString& name);

    const uint8_t* getDataPtr() noexcept override;
    [[nodiscard]] CError* skip(int32_t count) override;
    [[nodiscard]] CError* read(void* data, uint32_t count) override;
    [[nodiscard]] CError* readAvailable(void* data, uint32_t& count) override;
    [[nodiscard]] CError* getPosition(int64_t& position) override;
    [[nodiscard]] CError* setPosition(int64_t position) override;
    [[nodiscard]] CError* getSize(int64_t& size) override;

private:
    CPosInputStream* m_inner = nullptr;
};

} // namespace zun
