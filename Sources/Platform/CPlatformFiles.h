// Folder and file calls of the system, on NUL-terminated UTF-8 paths. None of them
// logs; each reports failure by its result.
#pragma once

#include <cstdint>
#include <string>

namespace zun::platform
{

bool folderExists(const char* path);
bool fileExists(const char* path);
// One folder with the mode 0755; false when it cannot be made (also when it exists).
bool makeFolder(const char* path);
// Modification time in whole seconds since the epoch.
bool modificationTime(const char* path, int64_t& seconds);
// A file or an empty folder.
bool removePath(const char* path);
bool renamePath(const char* from, const char* to);

// The kind of a folder entry, numbered as the classic directory-entry type codes
// so that callers may test them bit by bit.
enum CEntryType : uint8_t
{
    kEntryUnknown = 0,
    kEntryFifo = 1,
    kEntryCharDevice = 2,
    kEntryFolder = 4,
    kEntryBlockDevice = 6,
    kEntryFile = 8,
    kEntryLink = 10,
    kEntrySocket = 12,
};

struct CFolderEntry
{
    std::string name; // without the folder, as the system spells it
    CEntryType type = kEntryUnknown;
};

// Reads one folder's entries in the order the system gives them, "." and ".."
// included. Links are reported as links, never followed.
class CFolderScan
{
public:
    CFolderScan() noexcept = default;
    CFolderScan(const CFolderScan&) = delete;
    CFolderScan& operator=(const CFolderScan&) = delete;
    ~CFolderScan() { close(); }

    bool open(const char* path);
    // False at the end or on a read error.
    bool next(CFolderEntry& entry);
    void close() noexcept;

    // The type of the entry name inside an open folder, from lstat; used where
    // the file system leaves the entry's type unknown. kEntryUnknown when the
    // entry is gone.
    static CEntryType entryTypeAt(int folderFd, const char* name);

private:
    void* m_dir = nullptr;
};

} // namespace zun::platform
