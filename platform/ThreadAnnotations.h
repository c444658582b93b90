#pragma once

// Clang's thread-safety attributes; they expand to nothing for other compilers, so GCC builds
// ignore them while the Clang build turns lock rules into compile errors.
#if defined(__clang__)
#define ORVEX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ORVEX_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) ORVEX_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY ORVEX_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) ORVEX_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) ORVEX_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ORVEX_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ORVEX_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ORVEX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVEX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ORVEX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVEX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ORVEX_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ORVEX_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ORVEX_THREAD_ATTRIBUTE(no_thread_safety_analysis)
