// Streams over zlib: CInputZipStream inflates from another input stream,
// COutputZipStream deflates into another output stream. Both move data in
// 32768-byte pieces and take zlib's memory from the pooled allocator. Each is
// used by one thread at a time; the compressed-block operations of the streams
// make them as locals.
//
// Calling order: open, any number of read or write calls, close. The destructors
// close a stream that is still open and log an error of that close.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <zlib.h>

#include <cstdint>

namespace zun
{

class CZipStream : public CZunMemAllocator
{
public:
    // Size of the input and output buffers, and of each piece moved.
    static constexpr int kBufferBytes = 32768;

    CZipStream() noexcept;
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;
    virtual ~CZipStream() = default;

protected:
    // zlib's result and its message as an error chain of this stream's identifier.
    [[nodiscard]] CError* zlibError(const char* message, int result, CSourceLocation where) const;

    z_stream m_zip;
};

class CInputZipStream : public CInputStream, public virtual CZipStream
{
public:
    CInputZipStream() noexcept;
    ~CInputZipStream() override;

    // Closes the previous source, attaches this one and starts inflating. The
    // source is not owned and must outlive the zip stream or its close.
    [[nodiscard]] CError* open(CInputStream& source);
    // Produces exactly count uncompressed bytes; neither the end of the zlib stream
    // nor the bytes after it are needed once the count is complete. Bytes that
    // follow the zlib stream may have been taken from the source.
    [[nodiscard]] CError* read(void* data, uint32_t count) override;
    // Inflates on to the end of the zlib stream, which must follow the bytes read so
    // far: zlib then checks the Adler-32 of the whole data, whichever way the source
    // cut its bytes into pieces. More data, a bad check or a missing end fail.
    [[nodiscard]] CError* readEnd();
    [[nodiscard]] CError* close();

private:
    [[nodiscard]] CError* fillInput();

    CByteBuffer m_input;
    CInputStream* m_source = nullptr; // non-null exactly while inflating
};

class COutputZipStream : public COutputStream, public virtual CZipStream
{
public:
    COutputZipStream() noexcept;
    ~COutputZipStream() override;

    // Closes the previous target, attaches this one and starts deflating at level
    // (0..9, or Z_DEFAULT_COMPRESSION). The target is not owned.
    [[nodiscard]] CError* open(COutputStream& target, int32_t level);
    // Compresses the bytes; every full output buffer goes to the target.
    [[nodiscard]] CError* write(const void* data, uint32_t count) override;
    // Finishes the zlib stream and writes the rest. After a failure the stream
    // counts as closed all the same.
    [[nodiscard]] CError* close();

private:
    [[nodiscard]] CError* flushOutput(uint32_t count);

    CByteBuffer m_output;
    COutputStream* m_target = nullptr; // non-null exactly while deflating
};

} // namespace zun
