/*
 * Finds folders from the loader, the environment and the password database, and returns them as
 * strings, with empty as the answer where no fallback exists. The overloads without arguments only
 * read environment variables and pass them to those that hold the rules. A relative module path is
 * completed with currentFolder.
 */
#include "Platform/CPlatformPaths.h"

#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace zun::platform
{

namespace
{

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string passwordHome()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A missing user is reported as success with found null, hence the separate test; pw_dir
    // points into buffer, so it is copied into the returned string before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

} // namespace

std::string ownModulePath()
{
    Dl_info info{};
    // The function's own address lies in the module being looked for.
    if (dladdr(reinterpret_cast<void*>(&ownModulePath), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    if (path.front() != '/')
        path = currentFolder() + path;
    return path;
}

std::string bundlePathFromModulePath(std::string_view modulePath)
{
    std::string_view path = modulePath;
    while (!path.empty())
    {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        const size_t slash = path.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // Longer than five characters, so a folder named just .vst3 does not count.
        if (name.size() > 5 && endsWith(name, ".vst3"))
            return std::string(path);
        if (slash == std::string_view::npos || slash == 0)
            break;
        path = path.substr(0, slash);
    }
    return {};
}

std::string userConfigFolder(const char* xdgConfigHome, const char* home)
{
    // Relative values are invalid by the XDG rules and are ignored.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return withSlash(xdgConfigHome);
    std::string base = home && home[0] == '/' ? std::string(home) : passwordHome();
    if (base.empty() || base.front() != '/')
        return {};
    return withSlash(base) + ".config/";
}

std::string userConfigFolder()
{
    return userConfigFolder(getenv("XDG_CONFIG_HOME"), getenv("HOME"));
}

std::string systemConfigFolder(const char* xdgConfigDirs)
{
    std::string_view dirs = xdgConfigDirs ? xdgConfigDirs : "";
    while (!dirs.empty())
    {
        const size_t colon = dirs.find(':');
        const std::string_view entry = dirs.substr(0, colon);
        // For rel::/opt/xdg:/srv the first two entries, one relative and one empty, are passed
        // over and the result is /opt/xdg/.
        if (!entry.empty() && entry.front() == '/')
            return withSlash(std::string(entry));
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return "/etc/xdg/";
}

std::string systemConfigFolder()
{
    return systemConfigFolder(getenv("XDG_CONFIG_DIRS"));
}

std::string currentFolder()
{
    // getcwd with a null buffer sizes its own, so long paths are not cut.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return "./";
    std::string path = withSlash(cwd);
    // getcwd allocated the buffer with malloc, so it is freed here once copied.
    free(cwd);
    return path;
}

} // namespace zun::platform
