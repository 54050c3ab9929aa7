// A file chooser that answers from a script instead of the desktop (tests, and
// headless runs that must never show a window). Every request is recorded; each
// is answered on a later turn of the loop with the script's next answer, or stays
// open while the script is holding. The loop's thread.
#pragma once

#include "Platform/CFileChooser.h"

#include <deque>
#include <memory>

namespace zun::platform
{

// Shared by the choosers that one test makes.
struct CFileChooserScript
{
    std::deque<CFileChooserAnswer> answers; // taken from the front; empty: cancel
    bool hold = false;                      // answers wait until a chooser is cancelled
    std::vector<CFileChooserRequest> requests;
    int running = 0;   // choosers started and neither answered nor cancelled
    int cancelled = 0; // running choosers that were cancelled (or destroyed)
};

class CScriptedFileChooser final : public CFileChooser
{
public:
    CScriptedFileChooser(CRunLoop& loop, std::shared_ptr<CFileChooserScript> script);
    ~CScriptedFileChooser() override;

    bool start(const CFileChooserRequest& request, CFileChooserDone done) override;
    void cancel() override;
    bool isRunning() const override { return m_done != nullptr; }

    // A factory whose choosers share the script.
    static CFileChooserFactory factory(std::shared_ptr<CFileChooserScript> script);

private:
    void answer();

    CRunLoop& m_loop;
    std::shared_ptr<CFileChooserScript> m_script;
    CFileChooserDone m_done;
    // Lets a posted answer find out that this chooser was cancelled or has gone.
    std::shared_ptr<CScriptedFileChooser*> m_self;
};

} // namespace zun::platform
