// Clang's thread-safety analysis: which lock guards which data, and which
// functions need a lock held, said in the declarations so that the compiler
// checks every access (-Wthread-safety, an error in clang builds). Other
// compilers see nothing.
#pragma once

#if defined(__clang__)
#define ZUN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZUN_THREAD_ANNOTATION(x)
#endif

// A lock type; the name is what the compiler's messages call it.
#define ZUN_CAPABILITY(name) ZUN_THREAD_ANNOTATION(capability(name))
// An object that holds a lock from its constructor to its destructor.
#define ZUN_SCOPED_CAPABILITY ZUN_THREAD_ANNOTATION(scoped_lockable)
// Data read or written only with the lock held.
#define ZUN_GUARDED_BY(x) ZUN_THREAD_ANNOTATION(guarded_by(x))
// The data a pointer points to is read or written only with the lock held.
#define ZUN_PT_GUARDED_BY(x) ZUN_THREAD_ANNOTATION(pt_guarded_by(x))
// Lock order: this lock is taken before (after) the named ones.
#define ZUN_ACQUIRED_BEFORE(...) ZUN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZUN_ACQUIRED_AFTER(...) ZUN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock (the function neither takes nor releases it).
#define ZUN_REQUIRES(...) ZUN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes the lock and returns with it held.
#define ZUN_ACQUIRE(...) ZUN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function releases a lock the caller held.
#define ZUN_RELEASE(...) ZUN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define ZUN_TRY_ACQUIRE(...) ZUN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it itself).
#define ZUN_EXCLUDES(...) ZUN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Tells the analysis the lock is held here, checked by other means.
#define ZUN_ASSERT_CAPABILITY(x) ZUN_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the named lock.
#define ZUN_RETURN_CAPABILITY(x) ZUN_THREAD_ANNOTATION(lock_returned(x))
// Leaves a function out of the analysis: only with a comment saying why the
// unlocked access is safe.
#define ZUN_NO_THREAD_SAFETY_ANALYSIS ZUN_THREAD_ANNOTATION(no_thread_safety_analysis)
