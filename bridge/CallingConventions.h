#pragma once

// The renderer library's conventions on 32-bit x86; empty where the platform has only one.
#if defined(__i386__)
#define ORVEX_STDCALL __attribute__((stdcall))
#define ORVEX_THISCALL __attribute__((thiscall))
#define ORVEX_CDECL __attribute__((cdecl))
#else
#define ORVEX_STDCALL
#define ORVEX_THISCALL
#define ORVEX_CDECL
#endif
