/*
 * Routes each lock rule through one switch macro, so the compiler is chosen in a single place and
 * annotated code reads the same everywhere.
 */
#pragma once

// Clang's thread-safety attributes under project-prefixed names; they expand to nothing for other
// compilers, so GCC builds ignore them while Clang builds turn lock rules into compile errors.
#if defined(__clang__)
#define ORVEX_THREAD_ANNOTATION_ATTRIBUTE(x) __attribute__((x))
#else
// The argument vanishes here, so a misspelt lock name in an annotation goes unnoticed until Clang
// builds it.
#define ORVEX_THREAD_ANNOTATION_ATTRIBUTE(x)
#endif

#define ORVEX_CAPABILITY(x) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(capability(x))
#define ORVEX_SCOPED_CAPABILITY ORVEX_THREAD_ANNOTATION_ATTRIBUTE(scoped_lockable)
#define ORVEX_GUARDED_BY(x) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(guarded_by(x))
// Guards what the pointer points to; the pointer itself needs ORVEX_GUARDED_BY as well.
#define ORVEX_PT_GUARDED_BY(x) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(pt_guarded_by(x))
#define ORVEX_ACQUIRED_BEFORE(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ORVEX_ACQUIRED_AFTER(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define ORVEX_REQUIRES(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ORVEX_EXCLUDES(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ORVEX_ACQUIRE(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ORVEX_RELEASE(...) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ORVEX_TRY_ACQUIRE(...) \
  ORVEX_THREAD_ANNOTATION_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The analysis takes the capability as held after the call without proof, which is how
// ThreadChecker::AssertHeld works with an empty body.
#define ORVEX_ASSERT_CAPABILITY(x) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(assert_capability(x))
#define ORVEX_RETURN_CAPABILITY(x) ORVEX_THREAD_ANNOTATION_ATTRIBUTE(lock_returned(x))
#define ORVEX_NO_THREAD_SAFETY_ANALYSIS ORVEX_THREAD_ANNOTATION_ATTRIBUTE(no_thread_safety_analysis)
