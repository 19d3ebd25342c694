// Clang's thread-safety annotations. Under clang they let `-Wthread-safety` check, at compile time,
// that a member marked VANTA_GUARDED_BY(mu) is only touched with `mu` held, that a function marked
// VANTA_REQUIRES(mu) is only called with it held, and that one marked VANTA_EXCLUDES(mu) is not.
// Under other compilers they expand to nothing. The lock types that carry them are in
// platform/mutex.h; docs/threads.md says which locks exist and in which order they are taken.
#pragma once

#if defined(__clang__)
#define VANTA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VANTA_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex"), or a lock held for the lifetime of an object (MutexLock).
#define VANTA_CAPABILITY(x) VANTA_THREAD_ANNOTATION(capability(x))
#define VANTA_SCOPED_CAPABILITY VANTA_THREAD_ANNOTATION(scoped_lockable)

// Data: read and written only with the lock held (the pointer itself, or what it points to).
#define VANTA_GUARDED_BY(x) VANTA_THREAD_ANNOTATION(guarded_by(x))
#define VANTA_PT_GUARDED_BY(x) VANTA_THREAD_ANNOTATION(pt_guarded_by(x))

// Lock order between two locks (checked by -Wthread-safety-beta only; written down for the reader).
#define VANTA_ACQUIRED_BEFORE(...) VANTA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define VANTA_ACQUIRED_AFTER(...) VANTA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// Functions: called with the lock held / not held.
#define VANTA_REQUIRES(...) VANTA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VANTA_EXCLUDES(...) VANTA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// Functions that take or give back a lock and return with it so.
#define VANTA_ACQUIRE(...) VANTA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VANTA_RELEASE(...) VANTA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VANTA_TRY_ACQUIRE(...) VANTA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The function checks (or knows) that the lock is held; from there on the analysis assumes it.
#define VANTA_ASSERT_CAPABILITY(x) VANTA_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the lock given.
#define VANTA_RETURN_CAPABILITY(x) VANTA_THREAD_ANNOTATION(lock_returned(x))

// Turns the analysis off for one function whose locking it cannot follow; say why at each use.
#define VANTA_NO_THREAD_SAFETY_ANALYSIS VANTA_THREAD_ANNOTATION(no_thread_safety_analysis)
