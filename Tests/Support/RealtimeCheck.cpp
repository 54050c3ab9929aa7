// The checker's hooks. Everything on the hook paths is plain data and atomics:
// the hooks run inside malloc and inside lock calls of every thread, before and
// after main, so nothing here may allocate, lock or need a constructor.
#include "Support/RealtimeCheck.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define ZT_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZT_ASAN)
// Clang tells through __has_feature, GCC through these predefined macros; the !defined guard keeps
// a compiler that offers both from defining the name twice.
#define ZT_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(ZT_TSAN)
#define ZT_TSAN 1
#endif
#if defined(ZT_ASAN) || defined(ZT_TSAN)
// Decides who sees the heap: with it the sanitizer's callbacks report allocations, without it the
// malloc family below replaces the C library's. The lock wrappers are built either way.
#define ZT_SANITIZER 1
#endif

extern "C"
{
    // Sanitizer runtimes (absent elsewhere, hence weak).
    int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                  void (*freeHook)(const volatile void*))
        __attribute__((weak));
    void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, size_t size) __attribute__((weak));
}

namespace
{

// Initial-exec TLS: no lazy allocation of the variable itself inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local int t_armed = 0;
// True while the checker itself calls backtrace or writes a trace, so that whatever those calls
// allocate or lock is neither counted nor sent back into the hooks.
__attribute__((tls_model("initial-exec"))) thread_local bool t_inside = false;

std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};
std::atomic<uint64_t> g_locks{0};
// Two flags guard the record of the first offence: this one is claimed by the single thread that
// may write it, g_offenceReady says the writing is done. The plain variables below are read only
// after the second.
std::atomic<bool> g_haveOffence{false};
std::atomic<bool> g_offenceReady{false};
std::atomic<bool (*)() noexcept> g_probe{nullptr};
std::atomic<bool (*)() noexcept> g_condition{nullptr};
// ZUN_REALTIME_TRACE_ALL=1 (see the header).
bool g_traceAll = false;
char g_offenceWhat[96];
void* g_frames[48];
int g_frameCount = 0;

// The armed test comes first, so an unarmed thread never runs the condition. The condition runs
// with t_inside still false: if it allocated or locked, it would enter this function again without
// end.
inline bool counting() noexcept
{
    if (t_armed <= 0 || t_inside)
        return false;
    bool (*holds)() noexcept = g_condition.load(std::memory_order_relaxed);
    return !holds || holds();
}

// Gives "malloc 64 bytes" for ("malloc", 64) and the bare name when bytes is 0, as for frees,
// locks and a malloc(0).
void writeWhat(const char* what, size_t bytes) noexcept
{
    // By hand: snprintf may allocate for some formats.
    size_t n = 0;
    // The name may take 64 of the 96 characters. The other 32 hold the longest tail: a space, up
    // to 23 digits, " bytes" and the final zero make 31.
    for (; what[n] && n < sizeof g_offenceWhat - 32; ++n)
        g_offenceWhat[n] = what[n];
    if (bytes)
    {
        const char* tail = " bytes";
        char digits[24];
        int d = 0;
        // Digits come out lowest first (64 gives '4', then '6'), so they are copied backwards
        // below.
        do
        {
            digits[d++] = char('0' + bytes % 10);
            bytes /= 10;
        } while (bytes && d < 23);
        g_offenceWhat[n++] = ' ';
        while (d > 0)
            g_offenceWhat[n++] = digits[--d];
        for (; *tail; ++tail)
            g_offenceWhat[n++] = *tail;
    }
    g_offenceWhat[n] = 0;
}

// Straight to stderr with write(2): nothing here may allocate or lock.
void writeText(const char* text, size_t length) noexcept
{
    // write may take only part of the text, so the rest is offered again; an error or a zero
    // result drops what is left.
    while (length > 0)
    {
        const ssize_t n = ::write(2, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

// Fills the buffer from its end, so the digits need no reversing: 255 in base 16 gives "ff", and 0
// gives "0". The base must be from 2 to 16; the 24 places suffice for 64 bits in base 10 (20
// digits) and 16.
void writeNumber(uint64_t value, unsigned base) noexcept
{
    char digits[24];
    size_t n = sizeof digits;
    do
    {
        digits[--n] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n > 0);
    writeText(digits + n, sizeof digits - n);
}

// t_inside stays set for the whole trace, since backtrace and dladdr run in the middle of a hook.
// Frees and locks pass 0 and so print "0 bytes".
void traceOffence(const char* what, size_t bytes) noexcept
{
    t_inside = true;
    void* frames[32];
    const int count = ::backtrace(frames, int(sizeof frames / sizeof frames[0]));
    writeText("[realtime offence] ", 19);
    writeText(what, std::strlen(what));
    writeText(" ", 1);
    writeNumber(bytes, 10);
    writeText(" bytes\n", 7);
    for (int f = 0; f < count; ++f)
    {
        Dl_info info{};
        if (!::dladdr(frames[f], &info) || !info.dli_fname)
            continue;
        writeText(info.dli_fname, std::strlen(info.dli_fname));
        writeText(" +", 2);
        // The offset from the module's load address, in hex without a prefix: a frame at
        // 0x7f0000001234 in a module loaded at 0x7f0000000000 prints "+1234".
        writeNumber(uint64_t(uintptr_t(frames[f]) - uintptr_t(info.dli_fbase)), 16);
        writeText("\n", 1);
    }
    t_inside = false;
}

// Every offence is counted and, if asked for, traced; only the one that turns g_haveOffence from
// false to true goes on to record its text and stack. Later ones return at the exchange until
// reset() opens the record again.
void note(std::atomic<uint64_t>& counter, const char* what, size_t bytes) noexcept
{
    counter.fetch_add(1, std::memory_order_relaxed);
    if (g_traceAll)
        traceOffence(what, bytes);
    bool expected = false;
    if (!g_haveOffence.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    t_inside = true;
    writeWhat(what, bytes);
    g_frameCount = ::backtrace(g_frames, int(sizeof g_frames / sizeof g_frames[0]));
    t_inside = false;
    // Release pairs with the acquire loads in firstOffence() and reset(): a thread that sees true
    // also sees the complete text and frames.
    g_offenceReady.store(true, std::memory_order_release);
}

// A probe that answers true leaves the allocation uncounted. It is asked after counting(), so only
// for armed threads whose condition holds.
void noteAllocation(const char* what, size_t bytes) noexcept
{
    if (!counting())
        return;
    if (bool (*probe)() noexcept = g_probe.load(std::memory_order_relaxed); probe && probe())
        return;
    note(g_allocations, what, bytes);
}

void noteFree(const void* block) noexcept
{
    // free(nullptr) releases nothing and is no offence.
    if (block && counting())
        note(g_frees, "free", 0);
}

// Runs before the call is forwarded, so a lock that is free at once counts just like one that has
// to wait.
void noteLock(const char* what) noexcept
{
    if (counting())
        note(g_locks, what, 0);
}

#ifdef ZT_SANITIZER
// The hook is given no function name, so in sanitizer builds each allocation is recorded as
// "malloc", whichever function made it.
void onSanitizerMalloc(const volatile void*, size_t size)
{
    noteAllocation("malloc", size);
}
void onSanitizerFree(const volatile void* block)
{
    noteFree(const_cast<const void*>(block));
}
#endif

// Installed before main; backtrace is called once so that its first use (which
// loads the unwinder and allocates) never happens inside a hook.
__attribute__((constructor(101))) void installHooks()
{
    void* frame[2];
    (void)::backtrace(frame, 2);
    // Read once here, so the hooks only look at a plain bool. Any value that begins with '1' turns
    // tracing on.
    const char* all = std::getenv("ZUN_REALTIME_TRACE_ALL");
    g_traceAll = all && *all == '1';
#ifdef ZT_SANITIZER
    // The symbol is weak, so its address is null when the runtime does not provide it.
    if (__sanitizer_install_malloc_and_free_hooks)
        (void)__sanitizer_install_malloc_and_free_hooks(&onSanitizerMalloc, &onSanitizerFree);
#endif
}

// The function a wrapper forwards to: the sanitizer's interceptor when the
// runtime has one (it lives in this binary and our definition shadows its weak
// alias), else the next definition after this binary (the C library's).
template <typename Fn>
Fn resolveNext(std::atomic<Fn>& cache, Fn interceptor, const char* name) noexcept
{
    // Threads that find the cache empty together look up the same function and store the same
    // pointer, so no lock is needed; a lock here would go through the very wrappers being
    // resolved.
    Fn fn = cache.load(std::memory_order_acquire);
    if (!fn)
    {
        fn = interceptor ? interceptor : reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        cache.store(fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

// ---------------------------------------------------------------------------
// The allocator (Release: the sanitizers keep theirs and report through hooks)

#ifndef ZT_SANITIZER
extern "C"
{
    // glibc's own entry points to its allocator. Forwarding to them needs no dlsym, which may
    // itself allocate and so come back into malloc.
    void* __libc_malloc(size_t);
    void __libc_free(void*);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);

    void* malloc(size_t size)
    {
        noteAllocation("malloc", size);
        return __libc_malloc(size);
    }

    void free(void* block)
    {
        noteFree(block);
        __libc_free(block);
    }

    void* calloc(size_t count, size_t size)
    {
        // The product only feeds the offence text, as 4 * 16 gives "calloc 64 bytes"; both factors
        // are forwarded so that the C library makes its own overflow check.
        noteAllocation("calloc", count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, size_t size)
    {
        // Noted as one allocation of the new size, whether or not the block moves; the old block
        // is not noted as a free.
        noteAllocation("realloc", size);
        return __libc_realloc(block, size);
    }

    void* memalign(size_t alignment, size_t size)
    {
        noteAllocation("memalign", size);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation("aligned_alloc", size);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        // The alignment must be a power of two no smaller than a pointer: 64 & 63 is 0 and passes,
        // 24 & 23 is 16 and fails. A refused call returns before it is noted, and *out stays
        // untouched.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation("posix_memalign", size);
        void* p = __libc_memalign(alignment, size);
        if (!p)
            return ENOMEM;
        *out = p;
        return 0;
    }
}
#endif

// ---------------------------------------------------------------------------
// Blocking waits

#define ZT_WRAP(ret, name, params, args)                                                                     \
    extern "C" ret __interceptor_##name params __attribute__((weak));                                        \
    namespace                                                                                                \
    {                                                                                                        \
    std::atomic<ret(*) params> g_next_##name{nullptr};                                                       \
    }                                                                                                        \
    extern "C" ret name params                                                                               \
    {                                                                                                        \
        noteLock(#name);                                                                                     \
        return resolveNext(g_next_##name, &__interceptor_##name, #name) args;                                \
    }

// Each line defines the function of that name for the whole process: it notes the call, then
// returns the real function's result unchanged. The name also serves as offence text and as the
// dlsym key. Try-variants are not listed, so they go uncounted.
ZT_WRAP(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
ZT_WRAP(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
ZT_WRAP(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
ZT_WRAP(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
ZT_WRAP(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
ZT_WRAP(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
        (c, m, t))
ZT_WRAP(int, sem_wait, (sem_t * s), (s))
ZT_WRAP(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))

#undef ZT_WRAP

// ---------------------------------------------------------------------------
// The checker's interface

namespace zuntest
{

namespace
{

// Names that are not mangled C++, such as those of C functions, fail to demangle and are returned
// as they are. The demangler's buffer comes from malloc, hence the free.
std::string demangled(const char* name)
{
    int status = -1;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

// addr2line's "function at file:line" for an offset into a module whose symbols
// the dynamic linker cannot name (a bundle's hidden functions); empty when it
// cannot tell. Only on the report path, never in a hook.
std::string addr2line(const char* module, size_t offset)
{
    // The path goes to the shell in single quotes, and quotes inside it are left out because one
    // would end the quoting early. The command reads: addr2line -C -f -p -e 'module' 0x1a2b
    // 2>/dev/null
    std::string command = "addr2line -C -f -p -e '";
    for (const char* c = module; *c; ++c)
        if (*c != '\'')
            command += *c;
    char where[32];
    std::snprintf(where, sizeof where, "' 0x%zx 2>/dev/null", offset);
    command += where;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, pipe))
            out += line;
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out.rfind("??", 0) == 0 ? std::string() : out;
}

// One frame as "function file:line" where a symboliser can tell, else the
// function's name with its module and offset.
std::string describeFrame(void* frame)
{
    // A return address: the call is the byte before it.
    void* pc = static_cast<char*>(frame) - 1;
    // Weak as well: null without a sanitizer runtime, and then the dynamic linker is asked
    // instead.
    if (__sanitizer_symbolize_pc)
    {
        char text[512] = {};
        __sanitizer_symbolize_pc(pc, "%F %S", text, sizeof text);
        if (text[0])
            return text;
    }
    Dl_info info{};
    if (::dladdr(pc, &info) && info.dli_fname)
    {
        const size_t offset = size_t(static_cast<char*>(pc) - static_cast<char*>(info.dli_fbase));
        char where[64];
        std::snprintf(where, sizeof where, "+0x%zx", offset);
        // The linker's symbol is preferred, and addr2line, which starts a process per frame, is
        // run only when there is none. The result looks like "name (module+0x1233)".
        std::string name = info.dli_sname ? demangled(info.dli_sname) : addr2line(info.dli_fname, offset);
        return (name.empty() ? std::string("??") : name) + " (" + info.dli_fname + where + ")";
    }
    // No module holds the address, so the number itself is all there is to show.
    char raw[32];
    std::snprintf(raw, sizeof raw, "%p", pc);
    return raw;
}

} // namespace

bool CRealtimeCheck::allocationsVisible(std::string* reason)
{
#ifdef ZT_ASAN
    if (reason)
        *reason = "AddressSanitizer build: the pool hands every block to the heap there, and pooled "
                  "blocks of a dlopen'ed bundle (hidden symbols) cannot be told from system allocations; "
                  "the Release and ThreadSanitizer builds count them";
    return false;
#else
    // Cleared so that a caller's string does not keep a reason from an earlier use.
    if (reason)
        reason->clear();
    return true;
#endif
}

void CRealtimeCheck::setPassThroughProbe(bool (*probe)() noexcept) noexcept
{
    g_probe.store(probe, std::memory_order_relaxed);
}

void CRealtimeCheck::setCountingCondition(bool (*holds)() noexcept) noexcept
{
    g_condition.store(holds, std::memory_order_relaxed);
}

// Three separate loads: while armed threads are running, the numbers may belong to slightly
// different moments.
CRealtimeCounts CRealtimeCheck::counts() noexcept
{
    return CRealtimeCounts{.allocations = g_allocations.load(std::memory_order_relaxed),
                           .frees = g_frees.load(std::memory_order_relaxed),
                           .locks = g_locks.load(std::memory_order_relaxed)};
}

void CRealtimeCheck::reset() noexcept
{
    g_allocations.store(0, std::memory_order_relaxed);
    g_frees.store(0, std::memory_order_relaxed);
    g_locks.store(0, std::memory_order_relaxed);
    // A thread that is still writing the first offence finishes first, so that the
    // next one's writes come after its (armed threads may be running meanwhile).
    if (g_haveOffence.load(std::memory_order_acquire))
        while (!g_offenceReady.load(std::memory_order_acquire))
            std::this_thread::yield();
    // The ready flag must fall before the claim is released. The other way round, a new offence
    // could claim the record and set ready in between, this store would wipe that out, and the
    // next reset() would wait forever.
    g_offenceReady.store(false, std::memory_order_relaxed);
    g_haveOffence.store(false, std::memory_order_release);
}

// Also empty while another thread is still writing the record. Building the text allocates, so on
// an armed thread the call adds to the counts; call it after the scope has ended.
std::string CRealtimeCheck::firstOffence()
{
    if (!g_offenceReady.load(std::memory_order_acquire))
        return std::string();
    std::string out = std::string(g_offenceWhat) + " at\n";
    for (int i = 0; i < g_frameCount; ++i)
        out += "  #" + std::to_string(i) + " " + describeFrame(g_frames[i]) + "\n";
    return out;
}

std::string CRealtimeCheck::report()
{
    // Taken before any text is built, so the strings made here do not change the numbers shown.
    const CRealtimeCounts c = counts();
    std::string out = "allocations " + std::to_string(c.allocations) + ", frees " + std::to_string(c.frees) +
                      ", blocking locks " + std::to_string(c.locks);
    if (std::string first = firstOffence(); !first.empty())
        out += "; first: " + first;
    return out;
}

CRealtimeScope::CRealtimeScope() noexcept
{
    // A depth and not a flag: with two nested scopes it goes 1, 2, 1, 0, and the thread stays
    // armed until the outer one ends. It belongs to the thread, so a scope must be destroyed on
    // the thread that created it.
    ++t_armed;
}

CRealtimeScope::~CRealtimeScope()
{
    --t_armed;
}

} // namespace zuntest
