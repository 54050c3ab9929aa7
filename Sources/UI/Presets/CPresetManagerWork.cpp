#include "UI/Presets/CPresetManagerWork.h"

#include "Core/Objects/CObject.h"
#include "UI/Presets/OwnerPost_p.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CThreadId.h"

namespace zun
{

std::atomic<int> CPresetManagerWork::s_running{0};

// The post goes straight to the owner's event bridge, which lives as long as the
// owner, and the owner waits for the job before it goes.
class CPresetManagerWork::CJob : public CWorkerThread
{
public:
    CError* run() override
    {
        error = work();
        // The work's captures are freed here, not on the owner's thread.
        work = nullptr;
        post.send();
        return nullptr;
    }

    CWork work;
    CError* error = nullptr;
    COwnerPost post;
};

CError* CPresetManagerWork::start(CObject* owner, const CString& handler, CWork work)
{
    if (m_job)
        return raiseError("@zunstr_CPresetManagerWork_start_Busy The preset manager is still busy.");
    auto* job = poolNew<CJob>();
    job->work = std::move(work);
    job->post.prepare(owner, handler);
    if (CError* e = m_pool.addJob(job))
    {
        poolDelete(job);
        return e;
    }
    m_job = job;
    s_running.fetch_add(1, std::memory_order_acq_rel);
    m_pool.startJobs();
    return nullptr;
}

CError* CPresetManagerWork::finish()
{
    if (!m_job)
        return nullptr;
    (void)m_pool.waitAll(false);
    CError* error = m_job->error;
    m_job->error = nullptr;
    m_pool.clear();
    m_job = nullptr;
    s_running.fetch_sub(1, std::memory_order_acq_rel);
    return error;
}

void CPresetManagerWork::stop()
{
    deleteError(finish());
}

} // namespace zun
