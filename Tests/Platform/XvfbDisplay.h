// A display for tests that need X11: the one $DISPLAY names when it answers,
// else a private Xvfb started here and stopped when the object goes. Tests that
// act as the user (XTest) ask for a private one always, so that they neither move
// a real pointer nor meet each other on a shared display. Tests skip with the
// reason when no display can be had.
#pragma once

#include "Support/Eventually.h"
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

class XvfbDisplay
{
public:
    // screen: the private server's, as Xvfb takes it (WxHxDEPTH).
    explicit XvfbDisplay(bool privateServer = false, const char* screen = "1024x768x24")
    {
        if (!privateServer && tryOpen())
            return;
        for (int attempt = 0; attempt < 8 && !m_display; ++attempt)
        {
            const int number = 100 + int((::getpid() * 7 + attempt * 13) % 800);
            // Formatted, not concatenated: g++ 12 at -O3 reads "x" + to_string as an
            // overflowing copy.
            char name[16], lock[32];
            std::snprintf(name, sizeof name, ":%d", number);
            std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", number);
            if (::access(lock, F_OK) == 0)
                continue;
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                std::freopen("/dev/null", "w", stderr);
                std::freopen("/dev/null", "w", stdout);
                // Without GLX: nothing here draws with OpenGL, and loading its
                // software driver was most of a start (0.8 s against 0.3 s).
                ::execlp("Xvfb", "Xvfb", name, "-nolisten", "tcp", "-extension", "GLX", "-screen", "0",
                         screen, static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0)
                break;
            m_server = pid;
            ::setenv("DISPLAY", name, 1);
            // Until it answers or ends (its display taken): a loaded machine can
            // take seconds to start it.
            zuntest::eventually(
                [&]
                {
                    int status = 0;
                    if (::waitpid(pid, &status, WNOHANG) == pid)
                    {
                        m_server = -1;
                        return true;
                    }
                    tryOpen();
                    return m_display != nullptr;
                },
                [] {}, std::chrono::milliseconds(50));
            if (!m_display)
                stopServer();
        }
        if (!m_display)
            m_reason = "no X display: $DISPLAY does not answer and Xvfb could not be started";
    }
    ~XvfbDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
        stopServer();
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The test's own connection, or null (then reason says why).
    Display* display() const { return m_display; }
    const std::string& reason() const { return m_reason; }
    // The private server's process, or -1 when an existing display answered.
    pid_t serverPid() const { return m_server; }

private:
    bool tryOpen()
    {
        if (std::getenv("DISPLAY"))
            m_display = XOpenDisplay(nullptr);
        return m_display != nullptr;
    }
    void stopServer()
    {
        if (m_server > 0)
        {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
        m_server = -1;
    }

    Display* m_display = nullptr;
    pid_t m_server = -1;
    std::string m_reason;
};
