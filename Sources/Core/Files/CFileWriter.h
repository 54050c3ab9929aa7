// A file opened for writing as a positioned output stream: either rewritten from
// empty or appended to. A write retries interrupted and short transfers until
// every byte is written or the system reports an error. The paths "*" and "*e"
// are the process's standard output and standard error.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Files/CFileBase.h"
#include "Core/Streams/CPosStream.h"

namespace zun
{

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase
{
public:
    CFileWriter() noexcept = default;

    // Closes the current file first, then creates the file or opens it for
    // appending or, without append, empties it.
    [[nodiscard]] CError* open(const CString& path, bool append = false);
    // A count of 0 writes nothing; 2^31 bytes or more at once are refused.
    [[nodiscard]] CError* write(const void* data, uint32_t count) override;
    // Asks the system to put the written bytes on the disk.
    [[nodiscard]] CError* flush();

    // Writes a file through a temporary file beside it that is put on the disk and
    // renamed over the target, so the target holds either its old or its new
    // contents. write(CFileWriter&) fills the temporary file; any failure removes it.
    template <typename Write>
    [[nodiscard]] static CError* replaceFile(const CString& target, Write&& write)
    {
        return replaceFileWith(
            target,
            [](CFileWriter& writer, void* context) { return (*static_cast<Write*>(context))(writer); },
            const_cast<void*>(static_cast<const void*>(&write)));
    }
    [[nodiscard]] static CError* replaceFileWith(const CString& target, CError* (*write)(CFileWriter&, void*),
                                                 void* context);
};

} // namespace zun
