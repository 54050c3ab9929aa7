/*
 * Keeps one POSIX descriptor together with its path and flags, and does the seeking, locking,
 * truncating and closing on it. An open in a derived class first calls prepareOpen, which closes
 * the old file, and then either stores a new descriptor or calls attachStandard; a descriptor of
 * -1 means closed. Failed system calls become CError objects, with errno copied first because
 * later calls may overwrite it. The file position is shared state: getSize and tryLock move it for
 * their own use and then put it back.
 */
#include "Core/Files/CFileBase.h"

#include "Core/Text/CError.h"
#include "Core/Threads/CTime.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace zun
{

namespace
{

CString errnoText(int code)
{
    return CString(code);
}

void sleepMilliseconds(int32_t ms) noexcept
{
    // For 1500 ms this is 1 s and 500,000,000 ns. nanosleep writes the time left back into wait,
    // so a retry after a signal sleeps only the rest.
    timespec wait{ms / 1000, long(ms % 1000) * 1000000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR)
    {
    }
}

} // namespace

CFileBase::~CFileBase()
{
    if (CError* e = close())
    {
        reportAndDeleteErrors(e);
    }
}

CError* CFileBase::getPosition(int64_t& position)
{
    const off_t at = lseek(m_descriptor, 0, SEEK_CUR);
    if (at < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).",
            {m_path, errnoText(code)});
    }
    position = int64_t(at);
    return nullptr;
}

CError* CFileBase::setPosition(int64_t position)
{
    if (lseek(m_descriptor, off_t(position), SEEK_SET) < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
            {m_path, CString(position), errnoText(code)});
    }
    return nullptr;
}

CError* CFileBase::getSize(int64_t& size)
{
    const off_t at = lseek(m_descriptor, 0, SEEK_CUR);
    // The offset of the end is the size. After a failed seek the later ones are skipped, so errno
    // still belongs to the one that failed.
    const off_t end = at < 0 ? -1 : lseek(m_descriptor, 0, SEEK_END);
    if (at < 0 || end < 0 || lseek(m_descriptor, at, SEEK_SET) < 0)
    {
        const int code = errno;
        return raiseError(
            "@zunstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).",
            {m_path, errnoText(code)});
    }
    size = int64_t(end);
    return nullptr;
}

CError* CFileBase::tryLock(bool& locked)
{
    locked = false;
    // lockf counts its range from the current position, so the position is remembered here and
    // moved to 0 before the attempt. At position 0 both extra seeks are left out.
    int64_t position = 0;
    if (CError* e = getPosition(position))
        return passError(e);
    if (position > 0)
    {
        if (CError* e = setPosition(0))
            return passError(e);
    }
    // Length 0 covers the file from the current offset (0) to its end and beyond.
    if (lockf(m_descriptor, F_TLOCK, 0) == 0)
    {
        // Set before the position is restored, so that close() still releases the lock if that
        // seek fails.
        m_locked = true;
        locked = true;
    }
    else
    {
        const int code = errno;
        // Held by another process: the system reports either of the two.
        if (code != EAGAIN && code != EACCES)
        {
            if (position > 0)
            {
                if (CError* e = setPosition(position))
                    return passError(e);
            }
            return raiseError("@zunstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).",
                              {m_path, errnoText(code)});
        }
    }
    if (position > 0)
        return passError(setPosition(position));
    return nullptr;
}

CError* CFileBase::lock(bool& locked, int32_t timeoutMs, int32_t stepMs)
{
    if (timeoutMs == 0)
        return passError(tryLock(locked));
    const uint64_t start = monotonicNanos();
    for (;;)
    {
        if (CError* e = tryLock(locked))
            return passError(e);
        if (locked)
            return nullptr;
        // The test follows a failed attempt, so even a tiny timeout gets one try, and the sleep is
        // not cut to the time left. With timeoutMs 100 and stepMs 60 the attempts fall at about 0,
        // 60 and 120 ms, and the third, if it fails too, ends in the error.
        if (timeoutMs > 0 && double(monotonicNanos() - start) * 1e-9 >= timeoutMs * 0.001)
            return raiseError("@zunstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                              {CString::fromFixedPoint(timeoutMs, 3)});
        if (stepMs > 0)
            sleepMilliseconds(stepMs);
        else
            sched_yield();
    }
}

CError* CFileBase::truncate()
{
    if (!m_writable)
        return raiseError("@zunstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file "
                          "is not writable.",
                          {m_path});
    int64_t position = 0;
    if (CError* e = getPosition(position))
        return passError(e);
    // At position 10 a file of 100 bytes keeps its first 10; a position past the end lengthens the
    // file with zero bytes instead.
    if (ftruncate(m_descriptor, off_t(position)) != 0)
    {
        const int code = errno;
        return raiseError("@zunstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).",
                          {m_path, errnoText(code)});
    }
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& other)
{
    // Both checks come before close(), so a refused call leaves this object's own file open.
    if (other.m_descriptor < 0)
        return raiseError(
            "@zunstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    if (!other.m_writable)
        return raiseError("@zunstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - "
                          "file is not writable.",
                          {other.m_path});
    // A receiver that is still open would leak its descriptor (and any lock on it).
    if (CError* e = close())
        return passError(e);
    m_descriptor = other.m_descriptor;
    m_standard = other.m_standard;
    // The system ties the record lock to the process, not to this object, so only the duty to
    // unlock changes hands.
    m_locked = other.m_locked;
    m_path = other.m_path;
    m_writable = true;
    // The other object must forget the descriptor, or its close() would shut the file under the
    // new owner.
    other.m_descriptor = -1;
    other.m_standard = false;
    other.m_locked = false;
    other.m_path = CString();
    return passError(setPosition(0));
}

CError* CFileBase::close()
{
    if (m_descriptor < 0)
    {
        // A failed open leaves a path without a descriptor; it is cleared here.
        m_path = CString();
        return nullptr;
    }
    if (m_locked)
    {
        m_locked = false;
        // Unlocking also counts from the current position: from offset 50 the first 50 bytes would
        // stay locked.
        if (CError* e = setPosition(0))
            return passError(e);
        if (lockf(m_descriptor, F_ULOCK, 0) != 0)
        {
            const int code = errno;
            return raiseError("@zunstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).",
                              {m_path, errnoText(code)});
        }
    }
    const int descriptor = m_descriptor;
    // Forgotten before the system call, so a failed close is not repeated on a number the process
    // may have reused for another file.
    m_descriptor = -1;
    if (m_standard)
        m_standard = false; // the process's own stream stays open
    else if (::close(descriptor) != 0)
    {
        const int code = errno;
        return raiseError("@zunstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).",
                          {m_path, errnoText(code)});
    }
    m_path = CString();
    return nullptr;
}

CError* CFileBase::prepareOpen(const CString& path, bool writable)
{
    if (CError* e = close())
        return passError(e);
    m_path = path.replaceChar('\\', '/');
    m_writable = writable;
    m_locked = false;
    m_standard = false;
    return nullptr;
}

void CFileBase::attachStandard(int32_t descriptor, const char* name) noexcept
{
    m_descriptor = descriptor;
    m_path = name;
    m_standard = true;
}

} // namespace zun
