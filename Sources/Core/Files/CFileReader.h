// A file opened for reading (or, with the writable flag, for reading and writing)
// as a positioned input stream. A read retries interrupted and short transfers
// until it has every byte or meets the end of the file, which is an error. The
// path "*" is the process's standard input.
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
    // Opens for reading; a file that does not exist (nor a folder on its path) is
    // no error but sets missing and leaves the reader closed. Any other failure,
    // such as a file that may not be read, is an error.
    [[nodiscard]] CError* openIfExists(const CString& path, bool& missing);

    // Moves the position by count bytes (back for a negative count).
    [[nodiscard]] CError* skip(int32_t count) override;
    // A count of 0 reads nothing; 2^31 bytes or more at once are refused.
    [[nodiscard]] CError* read(void* data, uint32_t count) override;
    // One read (retried when interrupted); fewer bytes than asked is no error.
    [[nodiscard]] CError* readAvailable(void* data, uint32_t& count) override;
};

} // namespace zun
