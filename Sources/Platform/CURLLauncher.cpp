/*
 * Turns a link into an argument vector and spawns it without blocking. launch adds the child's pid
 * to a process-wide list, which reapExited polls with waitpid under a mutex, and a half-second
 * timer repeats that until the list is empty. Because the list outlives the launchers, a child
 * left by a destroyed one is collected by whichever launcher polls next.
 */
#include "Platform/CURLLauncher.h"

#include "Platform/CRunLoop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <mutex>

extern char** environ;

namespace zun::platform
{

namespace
{

bool hasScheme(const std::string& link, const char* scheme)
{
    const size_t n = std::char_traits<char>::length(scheme);
    if (link.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i])
            return false;
    return true;
}

// Children of every launcher of the process, until reaped.
std::mutex g_childrenMutex;
std::vector<pid_t> g_children;

// Returns how many children are left. With WNOHANG waitpid gives 0 for a running child, which
// keeps it in the list.
int reapExited()
{
    std::lock_guard<std::mutex> guard(g_childrenMutex);
    g_children.erase(std::remove_if(g_children.begin(), g_children.end(),
                                    [](pid_t pid)
                                    {
                                        int status = 0;
                                        const pid_t r = ::waitpid(pid, &status, WNOHANG);
                                        return r == pid || r < 0; // exited, or not ours any more
                                    }),
                     g_children.end());
    return int(g_children.size());
}

constexpr double kReapInterval = 0.5;

} // namespace

std::vector<std::string> urlOpenCommand(const std::string& link)
{
    if (!hasScheme(link, "http://") && !hasScheme(link, "https://") && !hasScheme(link, "mailto:"))
        return {};
    return {"xdg-open", link};
}

CSpawnLauncher::~CSpawnLauncher()
{
    if (m_timer)
        m_loop.removeTimer(m_timer);
    reapExited();
}

bool CSpawnLauncher::launch(const std::vector<std::string>& argv)
{
    reapExited();
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(g_childrenMutex);
        g_children.push_back(pid);
    }
    // One timer serves all children of this launcher. If it can't be installed the launch still
    // succeeds, and a later poll collects the child.
    if (!m_timer && m_loop.installTimer(kReapInterval, &CSpawnLauncher::onTimer, this, m_timer) != kRunLoopOk)
        m_timer = 0;
    return true;
}

void CSpawnLauncher::onTimer(uint64_t, void* user)
{
    auto* self = static_cast<CSpawnLauncher*>(user);
    if (reapExited() == 0 && self->m_timer)
    {
        self->m_loop.removeTimer(self->m_timer);
        self->m_timer = 0;
    }
}

int CSpawnLauncher::unreapedCount()
{
    std::lock_guard<std::mutex> guard(g_childrenMutex);
    return int(g_children.size());
}

} // namespace zun::platform
