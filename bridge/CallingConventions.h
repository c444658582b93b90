#pragma once

// The renderer library's conventions on 32-bit x86, in MSVC's spelling or in GCC's and Clang's;
// empty where the platform has only one convention.
#if defined(_MSC_VER) && defined(_M_IX86)
#define ORVEX_STDCALL __stdcall
#define ORVEX_THISCALL __thiscall
#define ORVEX_CDECL __cdecl
#elif defined(__i386__)
#define ORVEX_STDCALL __attribute__((stdcall))
#define ORVEX_THISCALL __attribute__((thiscall))
#define ORVEX_CDECL __attribute__((cdecl))
#else
#define ORVEX_STDCALL
#define ORVEX_THISCALL
#define ORVEX_CDECL
#endif
