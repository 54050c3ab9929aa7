/*
 * Opens a file or standard input and reads from its descriptor without a buffer of its own. Both
 * ways of opening go through prepareOpen, so an earlier file is closed and the new path is stored
 * before the system is asked. From then on skip, read and readAvailable work on the one file
 * position that the base class also moves. Calls interrupted by a signal are repeated.
 */
#include "Core/Files/CFileReader.h"

#include "Core/Text/CError.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace zun
{

namespace
{

constexpr uint32_t kMaxTransfer = 0x7FFFFFFF;

} // namespace

CError* CFileReader::open(const CString& path, bool writable)
{
    if (CError* e = prepareOpen(path, writable))
        return passError(e);
    if (m_path == "*")
    {
        attachStandard(0, "stdin");
        return nullptr;
    }
    const CUTF8Buffer name(m_path);
    // O_CREAT without O_TRUNC keeps the contents of an existing file. O_CLOEXEC stops the
    // descriptor from passing to a program started with exec.
    const int flags = (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    int descriptor;
    do
        descriptor = ::open(name.c_str(), flags, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).",
            {m_path, CString(code)});
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileReader::openIfExists(const CString& path, bool& missing)
{
    missing = false;
    if (CError* e = prepareOpen(path, false))
        return passError(e);
    // The path "*" has no special meaning here and names an ordinary file.
    const CUTF8Buffer name(m_path);
    int descriptor;
    do
        descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        const int code = errno;
        // ENOTDIR means that a part of the path taken for a folder is something else, as in
        // "a.txt/b" where a.txt is a plain file.
        if (code == ENOENT || code == ENOTDIR)
        {
            missing = true;
            return nullptr;
        }
        return raiseError(
            "@zunstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).",
            {m_path, CString(code)});
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileReader::skip(int32_t count)
{
    // From position 10 a count of -4 leads to 6, while -11 fails because it would land before the
    // start. Landing past the end is accepted, and a later read then meets the end of the file.
    if (lseek(m_descriptor, off_t(count), SEEK_CUR) < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
            {m_path, CString(count), CString(code)});
    }
    return nullptr;
}

CError* CFileReader::read(void* data, uint32_t count)
{
    if (count == 0)
        return nullptr;
    if (count > kMaxTransfer)
        return raiseError("@zunstr_CFileReader_read_TooLarge Unable to read %2 bytes at once from file '%1'.",
                          {m_path, CString(int64_t(count))});
    // Pipes, terminals and signals may deliver fewer bytes than asked.
    uint32_t done = 0;
    // If 100 bytes are asked and the first call gives 60, the next asks for 40 and stores them
    // from offset 60. When a later call fails, the bytes already read stay in data and the
    // position stays advanced.
    while (done < count)
    {
        const ssize_t n = ::read(m_descriptor, static_cast<uint8_t*>(data) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int code = errno;
            return raiseError("@zunstr_CFileReader_read_ReadError Error reading from file '%1', required %2 "
                              "bytes (error %3).",
                              {m_path, CString(int64_t(count)), CString(code)});
        }
        // A result of 0 is the end of the file; without this exit the loop would never finish.
        if (n == 0)
            return raiseError("@zunstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' "
                              "(required %2 bytes, read %3 bytes).",
                              {m_path, CString(int64_t(count)), CString(int64_t(done))});
        done += uint32_t(n);
    }
    return nullptr;
}

CError* CFileReader::readAvailable(void* data, uint32_t& count)
{
    if (count == 0)
        return nullptr;
    if (count > kMaxTransfer)
        return raiseError("@zunstr_CFileReader_read_TooLarge Unable to read %2 bytes at once from file '%1'.",
                          {m_path, CString(int64_t(count))});
    ssize_t n;
    do
        n = ::read(m_descriptor, data, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
            {m_path, CString(int64_t(count)), CString(code)});
    }
    // count goes in as the room in data and comes out as the bytes read, so 0 after a request for
    // more means the end of the file. On an error it keeps the requested value.
    count = uint32_t(n);
    return nullptr;
}

} // namespace zun
