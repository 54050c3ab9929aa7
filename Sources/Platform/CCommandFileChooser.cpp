/*
 * Runs an external file dialog as a child process and turns its output and exit status into one
 * answer. After start, the run loop calls onReadable until the pipe ends; pipeClosed then tries to
 * reap the child, with a timer for retries, and tryReap builds the answer that finish delivers. A
 * non-empty m_done marks a request as running. m_self is a shared cell that is nulled when the
 * request ends, so an answer still queued on the loop finds nothing to call. Cancelling ends the
 * request without calling the callback.
 */
#include "Platform/CCommandFileChooser.h"
#include "Platform/FileChooserText.h"

#include "Platform/CRunLoop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace zun::platform
{

namespace
{

// "*.ext" and, when it differs, "*.EXT": the file systems are case-sensitive.
std::string patterns(const CFileChooserFilter& filter)
{
    // The extension "wav" gives "*.wav *.WAV", while one without letters, such as "001", gives a
    // single pattern.
    std::string out = "*." + filter.extension;
    const std::string up = upperCase(filter.extension);
    if (up != filter.extension)
        out += " *." + up;
    return out;
}

// Folder "/a" and name "b.wav" give "/a/b.wav", and folder mode gives "/a/". With no folder the
// name stands alone, and the result may be empty.
std::string startPath(const CFileChooserRequest& request)
{
    std::string path = request.folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (request.mode != CFileChooserMode::kFolder)
        path += request.name;
    return path;
}

constexpr double kReapRetrySeconds = 0.02;
constexpr int kTermGraceMillis = 300;

} // namespace

std::string findOnSearchPath(const std::string& name, const std::string& searchPath)
{
    // A name with a slash is already a path, which a search must not append to a folder.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    size_t start = 0;
    // Ends because the last component sets end to the path's size and start to one past it. An
    // empty search path makes one pass and finds nothing.
    while (start <= searchPath.size())
    {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        if (end > start)
        {
            std::string candidate = searchPath.substr(start, end - start);
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            struct stat st;
            // The file type is tested as well because folders usually carry execute permission
            // too.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> zenityArguments(const CFileChooserRequest& request)
{
    std::vector<std::string> args{"zenity", "--file-selection"};
    if (request.mode == CFileChooserMode::kSave)
        args.emplace_back("--save");
    else if (request.mode == CFileChooserMode::kFolder)
        args.emplace_back("--directory");
    else if (request.several)
    {
        args.emplace_back("--multiple");
        // tryReap splits the output at newlines, so zenity's own separator has to be replaced.
        args.emplace_back("--separator=\n");
    }
    const std::string start = startPath(request);
    // Option and value share one argument, so a path that begins with '-' cannot be taken for
    // another option.
    if (!start.empty())
        args.push_back("--filename=" + start);
    if (request.mode != CFileChooserMode::kFolder)
        for (const CFileChooserFilter& f : request.filters)
            args.push_back("--file-filter=" + f.description + " | " + patterns(f));
    return args;
}

std::vector<std::string> kdialogArguments(const CFileChooserRequest& request)
{
    std::vector<std::string> args{"kdialog"};
    if (request.mode == CFileChooserMode::kSave)
        args.emplace_back("--getsavefilename");
    else if (request.mode == CFileChooserMode::kFolder)
        args.emplace_back("--getexistingdirectory");
    else
    {
        args.emplace_back("--getopenfilename");
        if (request.several)
        {
            args.emplace_back("--multiple");
            // Puts each chosen path on its own line, the form tryReap splits.
            args.emplace_back("--separate-output");
        }
    }
    if (request.parentWindow)
    {
        args.emplace_back("--attach");
        args.push_back(std::to_string(request.parentWindow));
    }
    // Options end here, so a start path or filter that begins with '-' stays an operand.
    args.emplace_back("--");
    std::string start = startPath(request);
    // The start path is the first operand and the filter the second, so "." holds the place when
    // there is no path; otherwise the filter would be read as the path.
    args.push_back(start.empty() ? std::string(".") : start);
    if (request.mode != CFileChooserMode::kFolder && !request.filters.empty())
    {
        std::string filter;
        for (const CFileChooserFilter& f : request.filters)
        {
            if (!filter.empty())
                filter += '\n';
            // One filter reads "Wave (*.wav *.WAV)", and several are joined by newlines within a
            // single argument.
            filter += f.description + " (" + patterns(f) + ")";
        }
        args.push_back(filter);
    }
    return args;
}

CCommandFileChooser::CCommandFileChooser(CRunLoop& loop, std::string searchPath)
    : m_loop(loop)
    , m_searchPath(std::move(searchPath))
{
}

CCommandFileChooser::~CCommandFileChooser()
{
    // Also nulls the shared cell, so an answer already posted to the loop cannot reach the
    // destroyed object.
    cancel();
}

bool CCommandFileChooser::start(const CFileChooserRequest& request, CFileChooserDone done)
{
    // One request at a time, and a callback is required because m_done doubles as the running
    // mark.
    if (m_done || !done)
        return false;
    // A new cell for each start keeps a queued answer of an earlier, cancelled request from
    // finishing this one.
    m_self = std::make_shared<CCommandFileChooser*>(this);
    m_output.clear();
    m_overflow = false;

    std::string searchPath = m_searchPath;
    if (searchPath.empty())
        if (const char* env = std::getenv("PATH"))
            searchPath = env;
    std::vector<std::string> argv;
    std::string program = findOnSearchPath("zenity", searchPath);
    if (!program.empty())
        argv = zenityArguments(request);
    else if (!(program = findOnSearchPath("kdialog", searchPath)).empty())
        argv = kdialogArguments(request);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of other children the process may start meanwhile; a
    // stray copy of the write end would hold back end of file.
    if (!program.empty() && ::pipe2(fds, O_CLOEXEC) == 0)
    {
        std::vector<char*> args;
        // These pointers refer to the strings in argv, which must stay unchanged until the spawn
        // call returns.
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps it as
        // standard output.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The host's own descriptors (sockets, files) are none of the chooser's business.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now whatever the result; while it stayed open,
        // reading would never reach end of file.
        if (spawned == 0)
        {
            m_pid = pid;
            // The descriptor is made non-blocking next because onReadable reads until nothing is
            // left, and a blocking read would stall the loop.
            m_fd = fds[0];
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
            if (m_loop.installFileHandler(m_fd, &CCommandFileChooser::onReadable, this, m_handler) !=
                kRunLoopOk)
            {
                m_handler = 0;
                // Set only so that cancel does its work, as it returns at once when m_done is
                // empty. It drops the callback uncalled, and the caller learns of the failure from
                // the false result.
                m_done = std::move(done);
                cancel();
                return false;
            }
            m_program = argv[0];
            m_done = std::move(done);
            return true;
        }
        ::close(fds[0]);
    }

    // Nothing to show: answer on a later turn, as a chooser would.
    CFileChooserAnswer answer;
    answer.kind =
        program.empty() ? CFileChooserAnswer::Kind::kUnavailable : CFileChooserAnswer::Kind::kFailure;
    if (!program.empty())
        answer.failure = "could not start " + program;
    m_done = std::move(done);
    // The lambda holds the shared cell rather than this, so it stays valid if the chooser is
    // cancelled or destroyed before the turn comes.
    const bool posted = m_loop.post(
        [self = m_self, answer]() mutable
        {
            if (*self)
                (*self)->finish(std::move(answer));
        });
    if (!posted)
    {
        // Undoes the running mark; otherwise every later start would be refused.
        m_done = nullptr;
        *m_self = nullptr;
    }
    return posted;
}

void CCommandFileChooser::onReadable(int, void* user)
{
    auto* self = static_cast<CCommandFileChooser*>(user);
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = ::read(self->m_fd, buffer, sizeof buffer);
        if (n > 0)
        {
            // Tested before appending, so m_output never grows beyond kMaxOutput.
            if (self->m_output.size() + size_t(n) > kMaxOutput)
            {
                // Set before pipeClosed, which may reap the child at once and choose the answer by
                // this flag.
                self->m_overflow = true;
                ::kill(self->m_pid, SIGTERM);
                self->pipeClosed();
                // The callback may have run inside pipeClosed and destroyed the chooser, so self
                // must not be touched after it.
                return;
            }
            self->m_output.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        self->pipeClosed(); // end of file, or an error that will not go away
        return;
    }
}

void CCommandFileChooser::closePipe()
{
    // The handler goes before the descriptor is closed, so the loop never watches a closed or
    // reused number.
    if (m_handler)
        m_loop.removeFileHandler(m_handler);
    m_handler = 0;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CCommandFileChooser::pipeClosed()
{
    closePipe();
    // A child can close its output shortly before it exits, so the first attempt may find it still
    // running.
    if (tryReap())
        return;
    if (m_loop.installTimer(kReapRetrySeconds, &CCommandFileChooser::onReapTimer, this, m_timer) !=
        kRunLoopOk)
    {
        // No timer to wait with: end the child now rather than leave it behind.
        m_timer = 0;
        CFileChooserDone done = std::move(m_done);
        m_done = [](CFileChooserAnswer) {
        };
        cancel();
        CFileChooserAnswer failure;
        failure.kind = CFileChooserAnswer::Kind::kFailure;
        failure.failure = m_program + " could not be waited for";
        if (done)
            done(std::move(failure));
    }
}

void CCommandFileChooser::onReapTimer(uint64_t, void* user)
{
    static_cast<CCommandFileChooser*>(user)->tryReap();
}

bool CCommandFileChooser::tryReap()
{
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // Zero means the child is still running; the timer stays installed for the next attempt.
    if (r == 0)
        return false;
    // Once reaped, the number may be given to another process, so it is forgotten before anything
    // could signal it.
    m_pid = 0;
    stopTimer();
    CFileChooserAnswer answer;
    if (r < 0)
    {
        answer.kind = CFileChooserAnswer::Kind::kFailure;
        answer.failure = m_program + " could not be waited for";
    }
    else if (m_overflow)
    {
        // Decided before the exit status is looked at, since the SIGTERM sent on overflow would
        // otherwise count as a cancel.
        answer.kind = CFileChooserAnswer::Kind::kFailure;
        answer.failure = m_program + " wrote too much";
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        size_t start = 0;
        // The output "/a\n/b\n" yields "/a" and "/b". Empty lines are skipped, so a successful
        // exit with nothing but a newline becomes a cancel.
        while (start < m_output.size())
        {
            size_t end = m_output.find('\n', start);
            if (end == std::string::npos)
                end = m_output.size();
            if (end > start)
                answer.paths.push_back(m_output.substr(start, end - start));
            start = end + 1;
        }
        answer.kind =
            answer.paths.empty() ? CFileChooserAnswer::Kind::kCancel : CFileChooserAnswer::Kind::kPaths;
    }
    else if ((WIFEXITED(status) && WEXITSTATUS(status) == 1) || WIFSIGNALED(status))
        answer.kind = CFileChooserAnswer::Kind::kCancel;
    else
    {
        answer.kind = CFileChooserAnswer::Kind::kFailure;
        // Signals were handled above, so the exit status is meaningful here.
        answer.failure = m_program + " ended with status " + std::to_string(WEXITSTATUS(status));
    }
    finish(std::move(answer));
    return true;
}

void CCommandFileChooser::finish(CFileChooserAnswer answer)
{
    // The callback is moved to a local and the state cleared before the call, so it can start a
    // new request or destroy the chooser.
    CFileChooserDone done = std::move(m_done);
    m_done = nullptr;
    if (m_self)
        *m_self = nullptr;
    if (done)
        done(std::move(answer));
}

void CCommandFileChooser::stopTimer()
{
    if (m_timer)
        m_loop.removeTimer(m_timer);
    m_timer = 0;
}

void CCommandFileChooser::cancel()
{
    if (!m_done)
        return;
    m_done = nullptr;
    if (m_self)
        *m_self = nullptr;
    // Closed before waiting, so a child blocked on a full pipe has its write fail instead of using
    // up the grace period.
    closePipe();
    stopTimer();
    // No child exists while only a posted answer is pending, and kill with pid 0 would signal the
    // process's own group.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        pid_t r = 0;
        // A chooser that ignores SIGTERM gets a bounded grace, then SIGKILL.
        for (int waited = 0; waited < kTermGraceMillis; waited += 5)
        {
            // Polled every 5 ms, at most 60 times, so the calling thread is held for about 300 ms
            // before SIGKILL.
            r = ::waitpid(m_pid, &status, WNOHANG);
            if (r != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (r == 0)
        {
            ::kill(m_pid, SIGKILL);
            // Blocks until the killed child is collected; an interrupted wait is repeated so that
            // no zombie remains.
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }
    m_pid = 0;
}

} // namespace zun::platform
