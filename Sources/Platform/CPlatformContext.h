// The platform pieces of one editor: its run loop and clock, the desktop, the
// window factory and the URL launcher. The editor view makes one per editor (the
// X11 one on the host's loop, tests the headless one) and points the UI root at
// it; everything of that editor finds its loop here, never through a process-wide
// loop, so that two editors closed in any order leave nothing on a dead loop.
// Main thread, except postChannel's channel.
#pragma once

#include "Platform/CPostChannel.h"

#include <memory>

namespace zun::platform
{

class CClock;
class CDesktop;
class CRunLoop;
class CURLLauncher;
class CWindowFactory;

// The UI root's pointer attribute that holds the editor's context.
inline constexpr const char* kPlatformContextAttr = "PlatformContext";

class CPlatformContext
{
public:
    CPlatformContext(const CPlatformContext&) = delete;
    CPlatformContext& operator=(const CPlatformContext&) = delete;
    // Closes the post channel: the loop takes nothing more from any thread.
    virtual ~CPlatformContext();

    CRunLoop& runLoop() const noexcept { return *m_loop; }
    const CClock& clock() const noexcept { return *m_clock; }
    CDesktop& desktop() const noexcept { return *m_desktop; }
    CWindowFactory& windowFactory() const noexcept { return *m_windows; }
    CURLLauncher& urlLauncher() const noexcept { return *m_launcher; }
    // A shared handle for posting to the loop from any thread (closed with the context).
    const std::shared_ptr<CPostChannel>& postChannel() const noexcept { return m_channel; }

    // Runs the editor's own pending events once (its display connection, posted
    // tasks, due timers) and returns at once; a nested call returns at once.
    // Returns the number of calls made.
    int pumpEvents();
    // The quit request of a stand-alone application; in a host the editor is
    // embedded and nothing quits, so only the flag is kept.
    void requestQuit() noexcept { m_quitRequested = true; }
    bool quitRequested() const noexcept { return m_quitRequested; }

protected:
    CPlatformContext() = default;
    // Subclasses set every piece in their constructor; all must outlive the
    // context's own destructor (members of the subclass are destroyed first, so
    // the subclass closes the channel in its destructor before they go).
    void setPieces(CRunLoop& loop, const CClock& clock, CDesktop& desktop, CWindowFactory& windows,
                   CURLLauncher& launcher);
    void closeChannel() noexcept;
    virtual int pumpOnce() = 0;

private:
    CRunLoop* m_loop = nullptr;
    const CClock* m_clock = nullptr;
    CDesktop* m_desktop = nullptr;
    CWindowFactory* m_windows = nullptr;
    CURLLauncher* m_launcher = nullptr;
    std::shared_ptr<CPostChannel> m_channel;
    bool m_quitRequested = false;
    bool m_pumping = false;
};

} // namespace zun::platform
