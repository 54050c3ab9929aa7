/*
 * Writes to a file or a standard output stream, and replaces whole files by way of a temporary
 * one. Each write goes straight to the descriptor, and flush asks the system to bring the data to
 * the device. replaceFileWith ties these together: it opens a temporary writer, lets the callback
 * fill it, flushes, closes and renames. An error before the rename removes the temporary file and
 * leaves the target untouched.
 */
#include "Core/Files/CFileWriter.h"

#include "Core/Text/CError.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zun
{

CError* CFileWriter::open(const CString& path, bool append)
{
    if (CError* e = prepareOpen(path, true))
        return passError(e);
    if (m_path == "*")
    {
        attachStandard(1, "stdout");
        return nullptr;
    }
    if (m_path == "*e")
    {
        attachStandard(2, "stderr");
        return nullptr;
    }
    const CUTF8Buffer name(m_path);
    // Without append an existing file is emptied as soon as it is opened. With O_APPEND the system
    // puts each write at the current end, whatever the position was before.
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC;
    int descriptor;
    do
        descriptor = ::open(name.c_str(), flags, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        const int code = errno;
        return raiseError("@zunstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).",
                          {m_path, CString(append ? "appending" : "rewriting"), CString(code)});
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileWriter::write(const void* data, uint32_t count)
{
    if (count == 0)
        return nullptr;
    if (count > 0x7FFFFFFFu)
        return raiseError("@zunstr_CFileWriter_write_TooLarge Unable to write %2 bytes at once to file '%1'.",
                          {m_path, CString(int64_t(count))});
    // A signal or a full pipe may take fewer bytes than given; the rest follows.
    uint32_t done = 0;
    while (done < count)
    {
        const ssize_t n = ::write(m_descriptor, static_cast<const uint8_t*>(data) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int code = errno;
            return raiseError("@zunstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                              {m_path, CString(code)});
        }
        // No progress and no error would otherwise keep the loop running forever.
        if (n == 0)
            return raiseError("@zunstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' "
                              "(required %2 bytes, written %3 bytes).",
                              {m_path, CString(int64_t(count)), CString(int64_t(done))});
        done += uint32_t(n);
    }
    return nullptr;
}

CError* CFileWriter::flush()
{
    if (fsync(m_descriptor) != 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).",
            {m_path, CString(code)});
    }
    return nullptr;
}

CError* CFileWriter::replaceFileWith(const CString& target, CError* (*write)(CFileWriter&, void*),
                                     void* context)
{
    // A hidden name in the target's folder that no other save of this or another
    // process uses.
    static std::atomic<uint32_t> counter{0};
    // The folder part ends with the last slash, so "data/cfg.bin" in process 4321 with counter 0
    // gives "data/.cfg.bin.4321-0.tmp". Without a slash the index ends at -1, the folder part is
    // empty and the file goes into the current folder. Staying in the target's folder matters
    // because rename cannot cross file systems.
    const CString path = target.replaceChar('\\', '/');
    int slash = path.length() - 1;
    while (slash >= 0 && path.charAt(slash) != '/')
        --slash;
    CString temporary = path.mid(0, slash + 1);
    temporary.appendChar('.');
    temporary.append(path.mid(slash + 1));
    temporary.appendChar('.');
    temporary.append(CString(int64_t(getpid())));
    temporary.appendChar('-');
    temporary.append(CString(int64_t(counter.fetch_add(1, std::memory_order_relaxed))));
    temporary.append(".tmp");
    const CUTF8Buffer from(temporary);

    CFileWriter writer;
    if (CError* e = writer.open(temporary, false))
        return passError(e);
    CError* e = write(writer, context);
    // The data must reach the device before the rename; otherwise a crash could leave the target's
    // name on a file with missing contents.
    if (!e)
        e = writer.flush();
    if (!e)
        e = writer.close();
    if (e)
    {
        // The first error is the one returned, so one from this close is dropped. If close()
        // itself failed above, the descriptor is already forgotten and this call only clears the
        // path.
        deleteError(writer.close());
        ::unlink(from.c_str());
        return passError(e);
    }
    const CUTF8Buffer to(path);
    // rename swaps the name in one step: another process opening the target gets either the old
    // file or the complete new one.
    if (std::rename(from.c_str(), to.c_str()) != 0)
    {
        const int code = errno;
        ::unlink(from.c_str());
        return raiseError(
            "@zunstr_CFileWriter_replaceFile_RenameError Unable to replace file '%1' (error %2).",
            {path, CString(code)});
    }
    return nullptr;
}

} // namespace zun
