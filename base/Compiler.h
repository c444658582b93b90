#pragma once

// Keeps a function out of its callers, so that a hot caller stays a short straight line and the
// rarely taken rest pays for its own register saves.
#if defined(_MSC_VER)
#define ORVEX_NOINLINE __declspec(noinline)
#else
#define ORVEX_NOINLINE __attribute__((noinline))
#endif
