#include "Core/Threads/CThread.h"

#include "Core/Text/CError.h"
#include "Core/Threads/CMutex.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>
#include <sched.h>
#include <type_traits>

namespace zun
{

namespace
{

struct CThreadNameRegistry
{
    CSpinLock lock;
    CTreeMap<uint64_t, CString> map;
};

// Built on first use and never destroyed implicitly: the load-time start-up
// decides when its nodes go (releaseThreadNames), after the idle worker list whose
// exit action still unregisters names.
CThreadNameRegistry*& threadNamesHolder() noexcept
{
    static CThreadNameRegistry* registry = new CThreadNameRegistry;
    return registry;
}

CThreadNameRegistry& threadNames() noexcept
{
    return *threadNamesHolder();
}

uint64_t threadKey(pthread_t handle) noexcept
{
    if constexpr (std::is_pointer_v<pthread_t>)
        return uint64_t(reinterpret_cast<uintptr_t>(handle));
    else
        return uint64_t(handle);
}

} // namespace

void registerThreadName(pthread_t handle, const CString& name)
{
    CThreadNameRegistry& registry = threadNames();
    CScopedLock<CSpinLock> guard(registry.lock);
    registry.map[threadKey(handle)] = name;
}

void unregisterThreadName(pthread_t handle)
{
    CThreadNameRegistry& registry = threadNames();
    CScopedLock<CSpinLock> guard(registry.lock);
    registry.map.erase(threadKey(handle));
}

void getThreadName(CString& out, pthread_t handle)
{
    CThreadNameRegistry& registry = threadNames();
    CScopedLock<CSpinLock> guard(registry.lock);
    if (auto* node = registry.map.find(threadKey(handle)))
        out = node->value;
    else
        out = g_emptyString;
}

CThread::CThread() noexcept = default;

CThread::CThread(const CString& name) noexcept
    : m_name(name)
{
}

CThread::~CThread()
{
    stopThread();
}

CThreadId CThread::id() const noexcept
{
    return threadIdOf(m_handle);
}

bool CThread::initAttributes(bool highPriority) noexcept
{
    if (pthread_attr_init(&m_attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&m_attributes, PTHREAD_CREATE_JOINABLE);
    if (highPriority)
    {
        pthread_attr_setinheritsched(&m_attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&m_attributes, SCHED_RR);
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_attr_setschedparam(&m_attributes, &param);
        pthread_attr_setscope(&m_attributes, PTHREAD_SCOPE_SYSTEM);
    }
    return true;
}

CError* CThread::runThread(bool highPriority)
{
    if (m_running)
        return raiseError("@zunstr_CThread_runThread_AlreadyRunning Thread is already running.");
    m_running = true;
    m_stopRequested.store(false, std::memory_order_relaxed);

    if (!initAttributes(highPriority))
    {
        m_running = false;
        return raiseError(
            "@zunstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    int status = pthread_create(&m_handle, &m_attributes, threadEntry, this);
    if (status != 0 && highPriority)
    {
        // Real-time scheduling needs a privilege that an ordinary process on Linux
        // lacks; the thread is wanted all the same, at normal priority.
        pthread_attr_destroy(&m_attributes);
        if (!initAttributes(false))
        {
            m_running = false;
            return raiseError(
                "@zunstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
        }
        status = pthread_create(&m_handle, &m_attributes, threadEntry, this);
    }
    if (status != 0)
    {
        m_running = false;
        pthread_attr_destroy(&m_attributes);
        return raiseError("@zunstr_CThread_runThread_createThreadError Error creating thread.");
    }
    // The body may already be running, so right at its start it may not find its
    // own name in the registry yet.
    if (!m_name.isEmpty())
        registerThreadName(m_handle, m_name);
    return nullptr;
}

void CThread::stopThread() noexcept
{
    if (!m_running)
        return;
    // Raised before the set, so the body sees it when its wait returns.
    m_stopRequested.store(true, std::memory_order_release);
    m_event.set();
    pthread_join(m_handle, nullptr);
    pthread_attr_destroy(&m_attributes);
    if (!m_name.isEmpty())
        unregisterThreadName(m_handle);
    m_running = false;
}

bool CThread::waitEvent() noexcept
{
    m_event.wait();
    return !m_stopRequested.load(std::memory_order_acquire);
}

void* CThread::threadEntry(void* object)
{
    CThread* thread = static_cast<CThread*>(object);
    if (CError* error = thread->run())
        showErrorDialog(error); // nobody joins for the result; the log is its only reader
    return nullptr;
}

void initThreadNames()
{
    (void)threadNames();
}

void releaseThreadNames()
{
    delete threadNamesHolder();
    threadNamesHolder() = nullptr;
}

} // namespace zun
