// Planted accesses for the compiler's lock check (cmake/CheckThreadSafety.cmake
// compiles this file once per case, with the build's flags): each ok_ case must
// compile and each bad_ case must be refused by clang's thread-safety analysis,
// so that an unguarded access to shared data fails the build.
#include "Audio/Runtime/CAudioEnv.h"
#include "Core/Threads/CMutex.h"

namespace
{

struct CGuarded
{
    zun::CMutex mutex;
    zun::CSpinLock spin;
    int value ZUN_GUARDED_BY(mutex) = 0;
    int count ZUN_GUARDED_BY(spin) = 0;
    int* data ZUN_PT_GUARDED_BY(mutex) = nullptr;

    void bump() ZUN_REQUIRES(spin) { ++count; }
};

// A record of fields guarded as a whole by a lock reached through another
// record, as the audio wrapper keeps its channel configuration.
struct CGuardedRecord
{
    struct CObjects
    {
        zun::CAudioEnv* env = nullptr;
    };
    struct CCounts
    {
        int inputs = 1;
        bool pending = true;
    };
    CObjects objects;
    CCounts counts ZUN_GUARDED_BY(objects.env->spinLock);
};

} // namespace

int runCase(CGuarded& g, zun::CAudioEnv& env, CGuardedRecord& r)
{
    (void)env;
    (void)r;
#if defined(ok_scoped_mutex)
    zun::CScopedLock<zun::CMutex> hold(g.mutex);
    *g.data = 1;
    return ++g.value;
#elif defined(ok_try_lock)
    if (!g.spin.tryLock())
        return 0;
    g.bump();
    g.spin.unlock();
    return 1;
#elif defined(ok_env_locked)
    zun::CScopedLock<zun::CSpinLock> hold(env.spinLock);
    env.sampleRate = 48000.0;
    return env.isProcessing ? 1 : 0;
#elif defined(ok_record_locked)
    zun::CScopedLock<zun::CSpinLock> hold(r.objects.env->spinLock);
    r.counts.pending = false;
    return r.counts.inputs;
#elif defined(bad_read_unlocked)
    return g.value;
#elif defined(bad_write_unlocked)
    return ++g.count;
#elif defined(bad_requires_unlocked)
    g.bump();
    return 0;
#elif defined(bad_wrong_lock)
    zun::CScopedLock<zun::CMutex> hold(g.mutex);
    g.bump();
    return 0;
#elif defined(bad_after_scope)
    {
        zun::CScopedLock<zun::CMutex> hold(g.mutex);
        ++g.value;
    }
    return g.value;
#elif defined(bad_pointee_unlocked)
    *g.data = 1;
    return 0;
#elif defined(bad_never_released)
    g.mutex.lock();
    return 0;
#elif defined(bad_env_unlocked)
    env.sampleRate = 48000.0;
    return 0;
#elif defined(bad_record_member_unlocked)
    r.counts.pending = false;
    return r.counts.inputs;
#else
#error "no case chosen"
#endif
}
