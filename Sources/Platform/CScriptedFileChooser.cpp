/*
 * Plays back scripted answers through the run loop. start records the request and posts answer,
 * which hands over the next scripted answer on a later turn, while cancel and the destructor
 * withdraw it. A non-null m_done marks a running request, and m_self, nulled when the request
 * ends, turns a late task into a no-op.
 */
#include "Platform/CScriptedFileChooser.h"

#include "Platform/CRunLoop.h"

namespace zun::platform
{

CScriptedFileChooser::CScriptedFileChooser(CRunLoop& loop, std::shared_ptr<CFileChooserScript> script)
    : m_loop(loop)
    , m_script(std::move(script))
{
}

CScriptedFileChooser::~CScriptedFileChooser()
{
    cancel();
}

bool CScriptedFileChooser::start(const CFileChooserRequest& request, CFileChooserDone done)
{
    if (m_done || !done)
        return false;
    m_script->requests.push_back(request);
    ++m_script->running;
    m_done = std::move(done);
    m_self = std::make_shared<CScriptedFileChooser*>(this);
    if (m_script->hold)
        return true;
    const bool posted = m_loop.post(
        [self = m_self]
        {
            if (*self)
                (*self)->answer();
        });
    if (!posted)
    {
        // The loop is closing: nothing will ever answer.
        --m_script->running;
        // Rolled back so that isRunning is false and start can be tried again; the recorded
        // request stays in the script.
        m_done = nullptr;
        *m_self = nullptr;
        return false;
    }
    return true;
}

void CScriptedFileChooser::answer()
{
    CFileChooserAnswer a;
    if (!m_script->answers.empty())
    {
        a = std::move(m_script->answers.front());
        m_script->answers.pop_front();
    }
    // The callback is moved out and the state cleared before the call, since done may start a new
    // request or destroy this chooser.
    CFileChooserDone done = std::move(m_done);
    m_done = nullptr;
    *m_self = nullptr;
    --m_script->running;
    done(std::move(a));
}

void CScriptedFileChooser::cancel()
{
    if (!m_done)
        return;
    m_done = nullptr;
    *m_self = nullptr;
    --m_script->running;
    ++m_script->cancelled;
}

CFileChooserFactory CScriptedFileChooser::factory(std::shared_ptr<CFileChooserScript> script)
{
    return [script](CRunLoop& loop) -> std::unique_ptr<CFileChooser>
    {
        return std::make_unique<CScriptedFileChooser>(loop, script);
    };
}

} // namespace zun::platform
