/*
 * Wraps single system calls as functions that turn the result into a bool, and steps through a
 * folder with CFolderScan, which owns one DIR stream from open until close or destruction.
 */
#include "Platform/CPlatformFiles.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zun::platform
{

bool folderExists(const char* path)
{
    // Opening needs read permission, so an existing folder that cannot be listed gives false.
    DIR* dir = opendir(path);
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

bool fileExists(const char* path)
{
    // True for a folder as well, and false for a link whose target is missing.
    return access(path, F_OK) == 0;
}

bool makeFolder(const char* path)
{
    return mkdir(path, 0755) == 0;
}

bool modificationTime(const char* path, int64_t& seconds)
{
    struct stat st
    {
    };
    if (stat(path, &st) != 0)
        return false;
    seconds = int64_t(st.st_mtime);
    return true;
}

bool removePath(const char* path)
{
    return std::remove(path) == 0;
}

bool renamePath(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
}

bool CFolderScan::open(const char* path)
{
    // Drops an earlier scan, so one object can be opened repeatedly without leaking its stream.
    close();
    m_dir = opendir(path);
    return m_dir != nullptr;
}

bool CFolderScan::next(CFolderEntry& entry)
{
    if (!m_dir)
        return false;
    DIR* dir = static_cast<DIR*>(m_dir);
    errno = 0;
    const dirent* d = readdir(dir);
    if (!d)
        return false;
    entry.name = d->d_name;
    // The cast works because CEntryType uses the numbers of d_type; the extra stat is made only
    // when the file system gives no type.
    entry.type = d->d_type == DT_UNKNOWN ? entryTypeAt(dirfd(dir), d->d_name) : CEntryType(d->d_type);
    return true;
}

void CFolderScan::close() noexcept
{
    if (m_dir)
        closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}

CEntryType CFolderScan::entryTypeAt(int folderFd, const char* name)
{
    struct stat st
    {
    };
    if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return kEntryUnknown;
    switch (st.st_mode & S_IFMT)
    {
    case S_IFIFO: return kEntryFifo;
    case S_IFCHR: return kEntryCharDevice;
    case S_IFDIR: return kEntryFolder;
    case S_IFBLK: return kEntryBlockDevice;
    case S_IFREG: return kEntryFile;
    case S_IFLNK: return kEntryLink;
    case S_IFSOCK: return kEntrySocket;
    default: return kEntryUnknown;
    }
}

} // namespace zun::platform
