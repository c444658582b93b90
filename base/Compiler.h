#pragma once

// Keeps a function out of its callers, so that a hot caller stays a short straight line and the
// rarely taken rest pays for its own register saves.
#if defined(_MSC_VER)
#define ORVEX_NOINLINE __declspec(noinline)
#else
#define ORVEX_NOINLINE __attribute__((noinline))
#endif

// Marks a function that runs only on a rare path (a failure, a diagnostic line): its callers keep
// the blocks that call it out of their straight line, so that the usual path spans fewer cache
// lines of code.
#if defined(_MSC_VER)
#define ORVEX_COLD
#else
#define ORVEX_COLD __attribute__((cold))
#endif
