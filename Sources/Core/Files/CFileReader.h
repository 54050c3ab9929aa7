// A file opened for reading (or, with the writable flag, for reading and writing)
// as a positioned input stream. Each read is one system call; a short read is
// reported, not continued. The path "*" is the process's standard input.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Files/CFileBase.h"
#include "Core/Streams/CPosStream.h"

namespace zun
{

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase
{
public:
    CFileReader() noexcept = default;

    // Closes the current file first. A failed open leaves the object closed with
    // the new path stored. writable opens read-write and creates a missing file.
    [[nodiscard]] CError* open(const CString& path, bool writable = false);

    // Moves the position by count bytes (back for a negative count).
    [[nodiscard]] CError* skip(int32_t count) override;
    // A count of 0 reads nothing; 2^31 bytes or more at once are refused.
    [[nodiscard]] CError* read(void* data, uint32_t count) override;
    [[nodiscard]] CError* readAvailable(void* data, uint32_t& count) override;
};

} // namespace zun
