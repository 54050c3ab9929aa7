// The message target through which the file dialog runs its requests on a later
// turn of the UI thread's run loop (never inside the call that asks for them).
// Requests still waiting when the poster goes are dropped. Main thread.
#pragma once

#include "Core/Text/CError.h"

#include <memory>

namespace zun
{

namespace platform
{
class CPlatformContext;
}

class CFileDialogPoster
{
public:
    // Called with the dialog's state and the request id; an error is logged.
    using Handler = CError* (*)(void* state, int requestId);

    CFileDialogPoster(platform::CPlatformContext& context, void* state, Handler open, Handler close);
    ~CFileDialogPoster();
    CFileDialogPoster(const CFileDialogPoster&) = delete;
    CFileDialogPoster& operator=(const CFileDialogPoster&) = delete;

    // False when the loop takes no more tasks.
    bool postOpen(int requestId);
    bool postClose(int requestId);

private:
    bool post(Handler handler, int requestId);

    platform::CPlatformContext& m_context;
    void* m_state;
    Handler m_open, m_close;
    std::shared_ptr<CFileDialogPoster*> m_self;
};

} // namespace zun
