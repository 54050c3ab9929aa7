// The file chooser of a helper program: zenity, else kdialog, found on the search
// path. The program is started with posix_spawn and an argument vector, never a
// shell, so every name and path is exactly one argument whatever it holds. Its
// standard output comes through a pipe that the run loop watches; when the pipe
// closes the child is reaped without blocking (a short timer retries until it
// has exited). Exit status 1 or a signal is a cancel. The loop's thread.
#pragma once

#include "Platform/CFileChooser.h"

#include <sys/types.h>

namespace zun::platform
{

// The first executable regular file of that name in a ':'-separated search path;
// empty components (the current folder) are skipped. Empty when there is none.
std::string findOnSearchPath(const std::string& name, const std::string& searchPath);

// The argument vectors (program name first) that ask zenity or kdialog for the request.
std::vector<std::string> zenityArguments(const CFileChooserRequest& request);
std::vector<std::string> kdialogArguments(const CFileChooserRequest& request);

class CCommandFileChooser final : public CFileChooser
{
public:
    // searchPath: where the programs are looked for; empty takes $PATH at each start.
    explicit CCommandFileChooser(CRunLoop& loop, std::string searchPath = {});
    ~CCommandFileChooser() override;
    CCommandFileChooser(const CCommandFileChooser&) = delete;
    CCommandFileChooser& operator=(const CCommandFileChooser&) = delete;

    // Without zenity and kdialog the answer is kUnavailable (on a later turn).
    bool start(const CFileChooserRequest& request, CFileChooserDone done) override;
    // Sends the child SIGTERM and reaps it (SIGKILL after a short grace).
    void cancel() override;
    bool isRunning() const override { return m_done != nullptr; }

    // The running child, or 0.
    pid_t child() const noexcept { return m_pid; }

    // Standard output beyond this many bytes ends the child as a failure.
    static constexpr size_t kMaxOutput = 1u << 20;

private:
    static void onReadable(int fd, void* user);
    static void onReapTimer(uint64_t, void* user);
    void closePipe();
    void pipeClosed();
    bool tryReap();
    void finish(CFileChooserAnswer answer);
    void stopTimer();

    CRunLoop& m_loop;
    std::string m_searchPath;
    CFileChooserDone m_done;
    std::string m_program;
    pid_t m_pid = 0;
    int m_fd = -1;
    uint64_t m_handler = 0;
    uint64_t m_timer = 0;
    std::string m_output;
    bool m_overflow = false;
    std::shared_ptr<CCommandFileChooser*> m_self;
};

} // namespace zun::platform
