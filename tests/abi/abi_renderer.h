#pragma once

/* A renderer written in C, as the renderer library is: it reads registration records at their
   byte offsets, calls the record's entry points with the library's callback convention, and
   offers an interface object laid out by hand (a table of four code pointers). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record's entry points, each read at its offset and called, if set, through a pointer of the
   library's callback convention. Return 1 if called. */
int abi_call_register_render_params_changed(const void* record, void* renderer);
int abi_call_video_surface_updated(const void* record, void* surface, int32_t width,
                                   int32_t height);
int abi_call_video_frame_ready(const void* record);

/* On 32-bit x86: calls the entry point once more from hand-written code and returns how many bytes
   of arguments the callee popped (stdcall pops them all, cdecl none); -1 if the entry point is
   cleared or the platform has one convention. */
int32_t abi_bytes_popped_by_register_render_params_changed(const void* record, void* renderer);
int32_t abi_bytes_popped_by_video_surface_updated(const void* record, void* surface, int32_t width,
                                                  int32_t height);

/* On 32-bit x86: calls slot `slot` of a COM object's method table from hand-written code, the
   object pushed first as COM's stdcall methods take it, then `count` arguments; returns how many
   bytes the callee popped (4 for the object plus 4 per argument), -1 where there is one
   convention. */
int32_t abi_bytes_popped_by_com_method(void* object, uint32_t slot, uint32_t count,
                                       const uint32_t* args);

/* The byte offsets at which the entry points are read. */
uintptr_t abi_register_render_params_changed_offset(void);
uintptr_t abi_video_surface_updated_offset(void);
uintptr_t abi_video_frame_ready_offset(void);

/* What the interface object was called with. */
typedef struct AbiRendererState {
  const void* self[4]; /* `this` as each slot received it */
  unsigned calls[4];
  uint32_t screenWidth, screenHeight;
  void* window;
  uint32_t frameWidth, frameHeight;
  int32_t logLevel;
  char logText[512];
  int32_t results[3]; /* answered by setScreenSize, setWindow, renderFrame */
} AbiRendererState;

struct AbiRendererTable;

typedef struct AbiRenderer {
  const struct AbiRendererTable* table; /* first member: what a C++ caller takes as its vtable */
  AbiRendererState state;
} AbiRenderer;

void abi_renderer_init(AbiRenderer* renderer);

#ifdef __cplusplus
}
#endif
