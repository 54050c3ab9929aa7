/*
 * Wraps a request id into a task on the editor's post channel that later calls the open or close
 * handler. Each task shares a small cell pointing at the poster, which the destructor clears, so a
 * task that outlives its poster ends quietly.
 */
#include "UI/Windows/CFileDialogPoster.h"

#include "Platform/CPlatformContext.h"
#include "Platform/CPostChannel.h"

namespace zun
{

CFileDialogPoster::CFileDialogPoster(platform::CPlatformContext& context, void* state, Handler open,
                                     Handler close)
    : m_context(context)
    , m_state(state)
    , m_open(open)
    , m_close(close)
    , m_self(std::make_shared<CFileDialogPoster*>(this))
{
}

CFileDialogPoster::~CFileDialogPoster()
{
    *m_self = nullptr;
}

bool CFileDialogPoster::postOpen(int requestId)
{
    return post(m_open, requestId);
}

bool CFileDialogPoster::postClose(int requestId)
{
    return post(m_close, requestId);
}

bool CFileDialogPoster::post(Handler handler, int requestId)
{
    if (!handler)
        return false;
    return m_context.postChannel()->post(
        [self = m_self, handler, requestId]
        {
            // The cell is read when the task runs, not when it is posted. Nothing locks it, so
            // tasks and the destructor must share one thread.
            CFileDialogPoster* poster = *self;
            if (!poster)
                return;
            if (CError* e = handler(poster->m_state, requestId))
            {
                reportAndDeleteErrors(e);
            }
        });
}

} // namespace zun
