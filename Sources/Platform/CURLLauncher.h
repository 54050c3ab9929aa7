// Opens web links in the user's browser. Never through a shell: the link is one
// argument of the opener program, and only http, https and mailto links go out.
// Main thread.
#pragma once

#include <string>
#include <vector>

namespace zun::platform
{

class CRunLoop;

class CURLLauncher
{
public:
    virtual ~CURLLauncher() = default;
    // Starts the program named by argv[0] with argv, without waiting for it; false
    // when it could not be started.
    virtual bool launch(const std::vector<std::string>& argv) = 0;
};

// The argument vector that opens link ("xdg-open", link); empty when the link's
// scheme is not http, https or mailto (letter case aside).
std::vector<std::string> urlOpenCommand(const std::string& link);

// Spawns the program found on $PATH (posix_spawnp, no shell). Exited children are
// reaped without blocking: from a timer of the loop while any runs, and at every
// launch; the destructor reaps what has exited and hands the rest to the next
// launcher of the process.
class CSpawnLauncher final : public CURLLauncher
{
public:
    explicit CSpawnLauncher(CRunLoop& loop) noexcept
        : m_loop(loop)
    {
    }
    ~CSpawnLauncher() override;
    CSpawnLauncher(const CSpawnLauncher&) = delete;
    CSpawnLauncher& operator=(const CSpawnLauncher&) = delete;

    bool launch(const std::vector<std::string>& argv) override;
    // Children started by launchers of this process that have not been reaped.
    static int unreapedCount();

private:
    static void onTimer(uint64_t, void* user);

    CRunLoop& m_loop;
    uint64_t m_timer = 0;
};

// Records what would be launched (tests, headless runs).
class CRecordingLauncher final : public CURLLauncher
{
public:
    bool launch(const std::vector<std::string>& argv) override
    {
        launched.push_back(argv);
        return true;
    }
    std::vector<std::vector<std::string>> launched;
};

} // namespace zun::platform
