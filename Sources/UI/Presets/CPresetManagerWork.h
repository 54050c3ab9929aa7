// One piece of the preset manager's long work (a read of a large user-bank item,
// a bank file read or written) on a worker thread, so that the editor's thread
// stays responsive. The work is a function that touches only what it was given;
// when it ends the worker posts a handler to the owner, which takes the result
// over on its own thread with finish. One piece at a time; owner's thread only.
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CWorkerThread.h"

#include <atomic>
#include <functional>

namespace zun
{

class CError;
class CObject;

class CPresetManagerWork
{
public:
    using CWork = std::function<CError*()>;

    CPresetManagerWork() noexcept = default;
    CPresetManagerWork(const CPresetManagerWork&) = delete;
    CPresetManagerWork& operator=(const CPresetManagerWork&) = delete;
    ~CPresetManagerWork() { stop(); }

    // Runs work on a worker and posts handler to owner when it ends. Refused (an
    // error, work not run) while another piece is in hand.
    [[nodiscard]] CError* start(CObject* owner, const CString& handler, CWork work);
    // Waits for the piece in hand and returns its error; what the work filled in
    // may then be read on this thread. Null when nothing is in hand.
    [[nodiscard]] CError* finish();
    // Waits for the piece in hand and drops its result.
    void stop();
    bool running() const noexcept { return m_job != nullptr; }
    // Pieces in hand in the process, for tests that wait until all are taken.
    static int runningCount() noexcept { return s_running.load(std::memory_order_acquire); }

private:
    class CJob;

    CWorkerThreadPool m_pool;
    CJob* m_job = nullptr; // owned by m_pool once added
    static std::atomic<int> s_running;
};

} // namespace zun
