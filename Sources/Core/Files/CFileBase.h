// What the file reader and writer share: the descriptor, the path as opened, the
// position and size, the advisory lock and closing. Reads and writes are not
// buffered; a caller that writes many small pieces puts a COutputBufStream in
// front of the writer.
//
// A file object belongs to one thread at a time. The lock is the system's
// advisory record lock: it excludes other processes, not other descriptors of
// this process.
#pragma once

#include "Core/Streams/CPosStream.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CFileBase : public virtual CPosStream
{
public:
    CFileBase() noexcept = default;
    // Closes the file; an error of that close goes to the log.
    ~CFileBase() override;

    // \name Position and size
    [[nodiscard]] CError* getPosition(int64_t& position) override;
    [[nodiscard]] CError* setPosition(int64_t position) override;
    // Leaves the position where it was.
    [[nodiscard]] CError* getSize(int64_t& size) override;

    // \name Locking (the whole file, from offset 0; the position is kept)
    // timeoutMs 0: one attempt, not getting the lock is no error; negative: wait
    // without limit; positive: fail with a timeout error once that time has passed.
    // Between attempts sleeps stepMs, or yields when stepMs is 0 or less.
    [[nodiscard]] CError* lock(bool& locked, int32_t timeoutMs, int32_t stepMs);
    // One attempt; a lock held by another process is no error.
    [[nodiscard]] CError* tryLock(bool& locked);

    // \name Other operations
    // Cuts the file at the current position; only for a writable file.
    [[nodiscard]] CError* truncate();
    // Takes over another open, writable file (descriptor, lock and path) and
    // rewinds it; this object must be closed, as its descriptor is overwritten.
    [[nodiscard]] CError* inherit(CFileBase& other);
    // Unlocks when locked, then closes. Closing a closed object succeeds.
    [[nodiscard]] CError* close();

    int32_t getDescriptor() const noexcept { return m_descriptor; }
    const CString& getPath() const noexcept { return m_path; }
    bool isOpen() const noexcept { return m_descriptor >= 0; }
    bool isWritable() const noexcept { return m_writable; }
    bool isLocked() const noexcept { return m_locked; }

protected:
    // Closes the current file and stores the new path (backslashes made '/') and
    // flags; the caller opens the descriptor.
    [[nodiscard]] CError* prepareOpen(const CString& path, bool writable);
    // The descriptor of a standard stream ("stdin", "stdout", "stderr"), which is
    // never closed here: it belongs to the process.
    void attachStandard(int32_t descriptor, const char* name) noexcept;

    int32_t m_descriptor = -1;
    CString m_path;
    bool m_writable = false;
    bool m_locked = false;
    bool m_standard = false;
};

} // namespace zun
