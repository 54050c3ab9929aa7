// Binary data that writes itself to an output stream and reads itself back.
// Subclasses define the format through getTypeId, load and save; this base loads
// from a named resource or a byte buffer and saves to a file or a byte buffer.
// A data set is loaded and saved on the caller's thread.
#pragma once

#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CDataSet : public CCheckedObject
{
public:
    // The four-character type code, its characters in memory order as a
    // little-endian u32 ("imgs" is 0x73676D69).
    virtual uint32_t getTypeId() const = 0;
    // Replaces the contents; after a failure they are whatever the subclass left.
    [[nodiscard]] virtual CError* load(CInputStream& stream) = 0;
    [[nodiscard]] virtual CError* save(COutputStream& stream) = 0;

    // An embedded resource of that name, or else the file of that path.
    [[nodiscard]] CError* loadFromResource(const CString& name);
    [[nodiscard]] CError* loadFromBuffer(const CByteBuffer& buffer);
    // Writes a temporary file beside the target and renames it over the target
    // once everything is written and closed, so a failed save leaves the old file
    // as it was.
    [[nodiscard]] CError* saveToFile(const CString& path);
    [[nodiscard]] CError* saveToBuffer(CByteBuffer& out);
};

} // namespace zun
