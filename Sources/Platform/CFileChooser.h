// The desktop's file chooser, asked without a modal loop: start returns at once
// and the answer comes later as a call on the run loop's thread. One chooser
// object serves one request at a time. Back ends: the XDG desktop portal (falling
// back to the command one for a request the portal cannot serve), zenity or
// kdialog, and a scripted one for tests. Paths are UTF-8 bytes as the file
// system has them. The loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zun::platform
{

class CRunLoop;

enum class CFileChooserMode : int
{
    kOpen = 0,
    kSave = 1,
    kFolder = 2,
};

struct CFileChooserFilter
{
    std::string extension; // without the dot, e.g. "cpf"
    std::string description;
};

struct CFileChooserRequest
{
    CFileChooserMode mode = CFileChooserMode::kOpen;
    std::string folder; // start folder; empty: the chooser's choice
    std::string name;   // proposed name (open and save); shown as given
    std::vector<CFileChooserFilter> filters;
    bool several = false;      // open: several files may be chosen
    uint64_t parentWindow = 0; // X11 window the chooser belongs to; 0: none
};

struct CFileChooserAnswer
{
    enum class Kind
    {
        kPaths,       // paths holds the chosen files or folder (at least one)
        kCancel,      // the user closed the chooser
        kUnavailable, // no back end could show a chooser
        kFailure,     // a back end broke; failure says how
    };
    Kind kind = Kind::kCancel;
    std::vector<std::string> paths;
    std::string failure;
};

using CFileChooserDone = std::function<void(CFileChooserAnswer)>;

class CFileChooser
{
public:
    // Ends a running chooser as cancel does.
    virtual ~CFileChooser() = default;
    // Starts a chooser; done runs later on the loop's thread, exactly once, unless
    // cancel comes first. False (done never runs) while one is running.
    virtual bool start(const CFileChooserRequest& request, CFileChooserDone done) = 0;
    // Closes a running chooser and frees what it holds on the loop (handlers,
    // children, connections); done does not run. Nothing when none runs.
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
};

// Makes one chooser on the loop, which must outlive it.
using CFileChooserFactory = std::function<std::unique_ptr<CFileChooser>(CRunLoop& loop)>;

// The X11 parent window as the chooser should name it (the top-level ancestor of
// a window); null keeps the window as given.
using CParentResolver = std::function<uint64_t(uint64_t window)>;

// The desktop's chooser: the portal, else zenity, else kdialog.
std::unique_ptr<CFileChooser> makeSystemFileChooser(CRunLoop& loop, CParentResolver resolver = {});

} // namespace zun::platform
