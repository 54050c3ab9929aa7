// Stand-in chooser programs for the file-chooser tests: a folder that goes first
// on a test search path, holding executables named like the real choosers that
// record their argument vectors and print what the test scripted.
#pragma once

#include "Support/Eventually.h"
#include "Platform/CClock.h"
#include "Platform/CFileChooser.h"
#include "Platform/CManualRunLoop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace choosertest
{

class CStandIns
{
public:
    CStandIns()
    {
        std::string pattern =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zun-chooser-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_dir = buffer.data();
    }
    ~CStandIns()
    {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }

    // An executable named program that records its arguments (each ended by a 0
    // byte, the whole call by a line "--end--") and its own name, prints output and
    // exits with status. With sleepFirst it sleeps that long before printing;
    // ignoreTerm makes it ignore SIGTERM.
    void install(const std::string& program, const std::string& output, int status, int sleepFirst = 0,
                 bool ignoreTerm = false)
    {
        const std::string out = m_dir + "/" + program + ".out";
        std::ofstream(out, std::ios::binary) << output;
        std::ofstream script(m_dir + "/" + program, std::ios::binary);
        script << "#!/bin/sh\n";
        if (ignoreTerm)
            script << "trap '' TERM\n";
        script << "echo \"$$\" > '" << m_dir << "/pid'\n";
        script << "basename \"$0\" >> '" << m_dir << "/programs'\n";
        script << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << m_dir << "/argv'; done\n";
        if (sleepFirst > 0)
            script << "sleep " << sleepFirst << "\n";
        script << "cat '" << out << "'\n";
        script << "exit " << status << "\n";
        script.close();
        ::chmod((m_dir + "/" + program).c_str(), 0755);
    }
    void remove(const std::string& program) { std::filesystem::remove(m_dir + "/" + program); }

    // The stand-ins' folder first, then the system's for /bin/sh's helpers.
    std::string searchPath() const { return m_dir + ":/usr/bin:/bin"; }
    // Only the stand-ins' folder.
    const std::string& dir() const { return m_dir; }

    // The recorded arguments of every call, in order.
    std::vector<std::string> argv() const
    {
        std::ifstream in(m_dir + "/argv", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string all = s.str();
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == '\0')
            {
                args.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        return args;
    }
    std::string programs() const
    {
        std::ifstream in(m_dir + "/programs");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The pid the stand-in wrote, once it has written it (0 if it never does).
    int pid() const
    {
        int p = 0;
        zuntest::eventually(
            [&]
            {
                std::ifstream in(m_dir + "/pid");
                return in >> p && p > 0;
            });
        return p > 0 ? p : 0;
    }

private:
    std::string m_dir;
};

// A manual loop on the system clock that counts the file handlers and timers
// installed on it and not yet removed.
class CCountingLoop final : public zun::platform::CRunLoop
{
public:
    int installTimer(double interval, zun::platform::CTimerProc proc, void* user, uint64_t& id) override
    {
        const int r = m_loop.installTimer(interval, proc, user, id);
        m_timers += r == zun::platform::kRunLoopOk;
        return r;
    }
    void removeTimer(uint64_t id) override
    {
        --m_timers;
        m_loop.removeTimer(id);
    }
    bool post(std::function<void()> task) override { return m_loop.post(std::move(task)); }
    int installFileHandler(int fd, zun::platform::CFileProc proc, void* user, uint64_t& id) override
    {
        const int r = m_loop.installFileHandler(fd, proc, user, id);
        m_handlers += r == zun::platform::kRunLoopOk;
        return r;
    }
    void removeFileHandler(uint64_t id) override
    {
        --m_handlers;
        m_loop.removeFileHandler(id);
    }
    int runPending() override { return m_loop.pump(); }
    int pump() { return m_loop.pump(); }

    int handlers() const { return m_handlers; }
    int timers() const { return m_timers; }

private:
    zun::platform::CSystemClock m_clock;
    zun::platform::CManualRunLoop m_loop{m_clock};
    int m_handlers = 0;
    int m_timers = 0;
};

// Pumps a manual loop on the system clock until done is set or the time runs out.
template <typename Loop>
bool pumpUntil(Loop& loop, const bool& done, int millis = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!done && std::chrono::steady_clock::now() < end)
    {
        loop.pump();
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
}

} // namespace choosertest
