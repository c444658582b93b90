#include "abi_renderer.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if defined(__i386__)
/* GCC calls thiscall outside C++ a pedantic warning, but applies it. */
#pragma GCC diagnostic ignored "-Wattributes"
#define ABI_STDCALL __attribute__((stdcall))
#define ABI_THISCALL __attribute__((thiscall))
#else
#define ABI_STDCALL
#define ABI_THISCALL
#endif

/* The registration record as the library declares it on its side. */
struct RecordMirror {
  int32_t type;
  uint32_t reservedA;
  uint32_t reservedB;
  void* window;
  uint8_t reservedC[12];
  void* registerRenderParamsChanged;
  void* videoSurfaceUpdated;
  void* videoFrameReady;
};

#if defined(__i386__)
_Static_assert(sizeof(struct RecordMirror) == 40, "record size");
_Static_assert(offsetof(struct RecordMirror, window) == 12, "window offset");
_Static_assert(offsetof(struct RecordMirror, registerRenderParamsChanged) == 28, "offset 28");
_Static_assert(offsetof(struct RecordMirror, videoSurfaceUpdated) == 32, "offset 32");
_Static_assert(offsetof(struct RecordMirror, videoFrameReady) == 36, "offset 36");
enum { kRegisterOffset = 28, kSurfaceOffset = 32, kFrameReadyOffset = 36 };
#else
enum {
  kRegisterOffset = offsetof(struct RecordMirror, registerRenderParamsChanged),
  kSurfaceOffset = offsetof(struct RecordMirror, videoSurfaceUpdated),
  kFrameReadyOffset = offsetof(struct RecordMirror, videoFrameReady)
};
#endif

typedef void(ABI_STDCALL* RegisterFn)(void* renderer);
typedef void(ABI_STDCALL* SurfaceFn)(void* surface, int32_t width, int32_t height);
typedef void(ABI_STDCALL* FrameReadyFn)(void);

/* One whole load of a code pointer at `offset`, as the presenter stores it whole. */
static void* load_entry(const void* record, size_t offset) {
  void* const* field = (void* const*)((const unsigned char*)record + offset);
  return __atomic_load_n(field, __ATOMIC_SEQ_CST);
}

#if defined(__i386__)
#define STACK_POINTER(out) __asm__ volatile("movl %%esp, %0" : "=r"(out))
#else
#define STACK_POINTER(out) ((out) = 0)
#endif

uintptr_t abi_register_render_params_changed_offset(void) {
  return kRegisterOffset;
}
uintptr_t abi_video_surface_updated_offset(void) {
  return kSurfaceOffset;
}
uintptr_t abi_video_frame_ready_offset(void) {
  return kFrameReadyOffset;
}

int abi_call_register_render_params_changed(const void* record, void* renderer,
                                            intptr_t* stackDrift) {
  RegisterFn fn;
  void* code = load_entry(record, kRegisterOffset);
  uintptr_t before, after;
  if (code == NULL)
    return 0;
  memcpy(&fn, &code, sizeof fn);
  STACK_POINTER(before);
  fn(renderer);
  STACK_POINTER(after);
  *stackDrift = (intptr_t)(after - before);
  return 1;
}

int abi_call_video_surface_updated(const void* record, void* surface, int32_t width, int32_t height,
                                   intptr_t* stackDrift) {
  SurfaceFn fn;
  void* code = load_entry(record, kSurfaceOffset);
  uintptr_t before, after;
  if (code == NULL)
    return 0;
  memcpy(&fn, &code, sizeof fn);
  STACK_POINTER(before);
  fn(surface, width, height);
  STACK_POINTER(after);
  *stackDrift = (intptr_t)(after - before);
  return 1;
}

int abi_call_video_frame_ready(const void* record, intptr_t* stackDrift) {
  FrameReadyFn fn;
  void* code = load_entry(record, kFrameReadyOffset);
  uintptr_t before, after;
  if (code == NULL)
    return 0;
  memcpy(&fn, &code, sizeof fn);
  STACK_POINTER(before);
  fn();
  STACK_POINTER(after);
  *stackDrift = (intptr_t)(after - before);
  return 1;
}

/* The interface's four slots: three thiscall methods and a cdecl variadic log, `this` first. */
struct AbiRendererTable {
  int32_t(ABI_THISCALL* setScreenSize)(AbiRenderer* self, uint32_t width, uint32_t height);
  int32_t(ABI_THISCALL* setWindow)(AbiRenderer* self, void* window);
  int32_t(ABI_THISCALL* renderFrame)(AbiRenderer* self, uint32_t width, uint32_t height);
  void (*log)(AbiRenderer* self, int32_t level, const char* format, ...);
};

static int32_t ABI_THISCALL set_screen_size(AbiRenderer* self, uint32_t width, uint32_t height) {
  self->state.self[0] = self;
  ++self->state.calls[0];
  self->state.screenWidth = width;
  self->state.screenHeight = height;
  return self->state.results[0];
}

static int32_t ABI_THISCALL set_window(AbiRenderer* self, void* window) {
  self->state.self[1] = self;
  ++self->state.calls[1];
  self->state.window = window;
  return self->state.results[1];
}

static int32_t ABI_THISCALL render_frame(AbiRenderer* self, uint32_t width, uint32_t height) {
  self->state.self[2] = self;
  ++self->state.calls[2];
  self->state.frameWidth = width;
  self->state.frameHeight = height;
  return self->state.results[2];
}

static void renderer_log(AbiRenderer* self, int32_t level, const char* format, ...) {
  va_list args;
  self->state.self[3] = self;
  ++self->state.calls[3];
  self->state.logLevel = level;
  va_start(args, format);
  vsnprintf(self->state.logText, sizeof self->state.logText, format, args);
  va_end(args);
}

static const struct AbiRendererTable kTable = {set_screen_size, set_window, render_frame,
                                               renderer_log};

void abi_renderer_init(AbiRenderer* renderer) {
  memset(renderer, 0, sizeof *renderer);
  renderer->table = &kTable;
}
