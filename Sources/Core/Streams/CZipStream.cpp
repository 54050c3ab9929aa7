/*
 * Wraps zlib's inflate and deflate as streams, each with one m_zip state and one fixed buffer.
 * Reading pulls compressed pieces from the source through fillInput and inflates straight into the
 * caller's memory; unused input stays in m_zip for the next call. Writing deflates into the
 * buffer, which flushOutput passes to the target when it is full or the stream ends. A non-null
 * source or target pointer tells close that there is a zlib state to end.
 */
#include "Core/Streams/CZipStream.h"

#include "Core/Text/CError.h"

#include <cstring>

namespace zun
{

CZipStream::CZipStream() noexcept
{
    std::memset(&m_zip, 0, sizeof m_zip);
}

CError* CZipStream::zlibError(const char* message, int result, CSourceLocation where) const
{
    return raiseError(message, {CString(result), CString(m_zip.msg ? m_zip.msg : "")}, where);
}

namespace
{

void prepareZip(z_stream& zip) noexcept
{
    // Clears what an earlier stream left. zlib reads zalloc, zfree and opaque in its init call, so
    // they are set before it.
    std::memset(&zip, 0, sizeof zip);
    zip.zalloc = zlibAlloc;
    zip.zfree = zlibFree;
    zip.opaque = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Inflating

CInputZipStream::CInputZipStream() noexcept
    : m_input(kBufferBytes)
{
}

CInputZipStream::~CInputZipStream()
{
    if (CError* e = close())
    {
        reportAndDeleteErrors(e);
    }
}

CError* CInputZipStream::open(CInputStream& source)
{
    if (CError* e = close())
        return passError(e);
    prepareZip(m_zip);
    m_source = &source;
    // inflateInit expects next_in and avail_in to be set, so the first piece is read before it. On
    // failure m_source goes back to null, since close would otherwise end a state that was never
    // started.
    if (CError* e = fillInput())
    {
        m_source = nullptr;
        return passError(e);
    }
    const int result = inflateInit(&m_zip);
    if (result != Z_OK)
    {
        // Nothing to end: zlib has released what it took.
        m_source = nullptr;
        return zlibError("@zunstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).", result,
                         CSourceLocation::current());
    }
    return nullptr;
}

CError* CInputZipStream::fillInput()
{
    // count goes in as the room in the buffer and comes back as the bytes read; read and readEnd
    // take 0 as the end of the source.
    uint32_t count = uint32_t(m_input.size());
    if (CError* e = m_source->readAvailable(m_input.data(), count))
        return passError(e);
    m_zip.next_in = m_input.data();
    m_zip.avail_in = count;
    return nullptr;
}

CError* CInputZipStream::read(void* data, uint32_t count)
{
    if (!m_source)
        return raiseError("@zunstr_CInputZipStream_read_NoStream Input stream not specified.");
    m_zip.next_out = static_cast<Bytef*>(data);
    m_zip.avail_out = count;
    while (m_zip.avail_out > 0)
    {
        if (m_zip.avail_in == 0)
        {
            if (CError* e = fillInput())
                return passError(e);
            if (m_zip.avail_in == 0)
                return raiseError("@zunstr_CInputZipStream_read_EOF Premature end of file.");
        }
        const int result = inflate(&m_zip, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
        {
            // The end is an error only while bytes are still owed; met together with the last
            // wanted byte it is a success.
            if (m_zip.avail_out > 0)
                return raiseError("@zunstr_CInputZipStream_read_EOF Premature end of file.");
            break;
        }
        if (result != Z_OK)
            return zlibError("@zunstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", result,
                             CSourceLocation::current());
    }
    return nullptr;
}

CError* CInputZipStream::readEnd()
{
    if (!m_source)
        return raiseError("@zunstr_CInputZipStream_read_NoStream Input stream not specified.");
    // Room for a single byte: if inflate fills it, the data goes on past what was read.
    uint8_t excess = 0;
    m_zip.next_out = &excess;
    m_zip.avail_out = 1;
    for (;;)
    {
        // Without input inflate still finishes from the bits it holds, and says
        // Z_STREAM_END again when the end was met during the last read.
        const int result = inflate(&m_zip, Z_SYNC_FLUSH);
        // Tested before Z_STREAM_END, because one call can both deliver an extra byte and reach
        // the end.
        if (m_zip.avail_out == 0)
            return raiseError(
                "@zunstr_CInputZipStream_readEnd_Excess Compressed data holds more bytes than its size "
                "announces.");
        if (result == Z_STREAM_END)
            return nullptr;
        // No progress for lack of input is not a failure: another piece is fetched and inflate is
        // tried again.
        if (result == Z_BUF_ERROR && m_zip.avail_in == 0)
        {
            if (CError* e = fillInput())
                return passError(e);
            if (m_zip.avail_in == 0)
                return raiseError("@zunstr_CInputZipStream_read_EOF Premature end of file.");
            continue;
        }
        if (result != Z_OK)
            return zlibError("@zunstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", result,
                             CSourceLocation::current());
    }
}

CError* CInputZipStream::close()
{
    if (!m_source)
        return nullptr;
    // Cleared first, so that even after an inflateEnd error a second close, such as the
    // destructor's, does nothing.
    m_source = nullptr;
    const int result = inflateEnd(&m_zip);
    if (result != Z_OK)
        return zlibError("@zunstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).", result,
                         CSourceLocation::current());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Deflating

COutputZipStream::COutputZipStream() noexcept
    : m_output(kBufferBytes)
{
}

COutputZipStream::~COutputZipStream()
{
    // close still writes the remaining output, so the target must live until here unless close was
    // called before. An error can only be reported here, not returned.
    if (CError* e = close())
    {
        reportAndDeleteErrors(e);
    }
}

CError* COutputZipStream::open(COutputStream& target, int32_t level)
{
    if (CError* e = close())
        return passError(e);
    prepareZip(m_zip);
    const int result = deflateInit(&m_zip, level);
    if (result != Z_OK)
        return zlibError("@zunstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).", result,
                         CSourceLocation::current());
    // Set only once deflateInit has succeeded, so close never ends a state that was not started.
    m_target = &target;
    m_zip.avail_in = 0;
    m_zip.next_out = m_output.data();
    m_zip.avail_out = uInt(kBufferBytes);
    return nullptr;
}

CError* COutputZipStream::flushOutput(uint32_t count)
{
    CError* e = count > 0 ? m_target->write(m_output.data(), count) : nullptr;
    m_zip.next_out = m_output.data();
    m_zip.avail_out = uInt(kBufferBytes);
    return passError(e);
}

CError* COutputZipStream::write(const void* data, uint32_t count)
{
    if (!m_target)
        return raiseError("@zunstr_COutputZipStream_write_NoStream Output stream not specified.");
    m_zip.next_in = static_cast<z_const Bytef*>(const_cast<void*>(data));
    m_zip.avail_in = count;
    while (m_zip.avail_in > 0)
    {
        const int result = deflate(&m_zip, Z_NO_FLUSH);
        if (result != Z_OK)
            return zlibError("@zunstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).", result,
                             CSourceLocation::current());
        // Emptied as soon as it is full, so that the next deflate call has room for output. A
        // small write may send nothing to the target yet, since zlib keeps data back.
        if (m_zip.avail_out == 0)
        {
            if (CError* e = flushOutput(uint32_t(kBufferBytes)))
                return passError(e);
        }
    }
    return nullptr;
}

CError* COutputZipStream::close()
{
    if (!m_target)
        return nullptr;
    CError* error = nullptr;
    for (;;)
    {
        const int result = deflate(&m_zip, Z_FINISH);
        if (result == Z_STREAM_END)
        {
            // The bytes in the buffer are its size less the room left: with avail_out at 32700, 68
            // bytes are written.
            error = passError(flushOutput(uint32_t(kBufferBytes) - m_zip.avail_out));
            break;
        }
        if (result != Z_OK)
        {
            error = zlibError("@zunstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).", result,
                              CSourceLocation::current());
            break;
        }
        // Z_OK from Z_FINISH means more output is waiting, so the full buffer is sent and deflate
        // is called again.
        if (m_zip.avail_out == 0)
        {
            if ((error = passError(flushOutput(uint32_t(kBufferBytes)))))
                break;
        }
    }
    m_target = nullptr;
    // Ended on every path, so that a failed close does not strand zlib's memory;
    // after an earlier failure zlib reports the discarded data, which adds nothing.
    const int result = deflateEnd(&m_zip);
    if (!error && result != Z_OK)
        error = zlibError("@zunstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).", result,
                          CSourceLocation::current());
    return error;
}

} // namespace zun
