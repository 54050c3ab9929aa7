// Writes a text file line by line as UTF-8 through a buffered stream. The file is
// either opened (created or emptied) or taken over from another open file object,
// lock included. One thread at a time.
#pragma once

#include "Core/Files/CFileWriter.h"
#include "Core/Streams/COutputBufStream.h"
#include "Core/Text/CString.h"

namespace zun
{

class CError;
class CFileBase;

class CTextWriter
{
public:
    CTextWriter() noexcept;
    // Flushes; a failure goes to the log. Then the file is closed.
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // \name Opening and closing
    // Flushes what is buffered for the earlier file, then creates or empties the file.
    [[nodiscard]] CError* open(const CString& path);
    // Flushes, then takes over the source's descriptor, lock and path, rewound to
    // the start; the source is left closed. The source must be writable.
    [[nodiscard]] CError* inherit(CFileBase& source);
    // Flushes; with truncate cuts the file at the written end, so that an older,
    // longer content leaves no tail; closes, which releases a lock.
    [[nodiscard]] CError* close(bool truncate);

    // \name Writing
    // The text as UTF-8 in either storage width, then "\n" when asked.
    [[nodiscard]] CError* writeLine(const CString& text, bool withLineEnd = true);
    [[nodiscard]] CError* flush();

    const CFileWriter& file() const noexcept { return m_file; }

private:
    [[nodiscard]] CError* writeText(const CString& text);

    CString m_lineEnd{"\n"};
    CFileWriter m_file;
    COutputBufStream m_stream; // after m_file: flushed into it before it closes
};

} // namespace zun
