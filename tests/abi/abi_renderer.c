/*
 * Plays the renderer's side of the ABI in C. It loads code pointers from a registration record at
 * byte offsets and calls them, and it offers an object that starts with a hand-made method table,
 * which C++ can call as an interface. The table's functions note their arguments in the object's
 * state and, except for the log, return a preset answer. On 32-bit x86 an assembler routine can
 * make the call instead and report how many bytes the callee popped; elsewhere the functions that
 * measure this return -1.
 */
#include "abi_renderer.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if defined(__i386__)
/* GCC calls thiscall outside C++ a pedantic warning, but applies it. */
#pragma GCC diagnostic ignored "-Wattributes"
#define ABI_STDCALL __attribute__((stdcall))
/* thiscall passes the first argument in ecx and the others on the stack, so a C function can take
   the object as an ordinary first parameter. */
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
  /* With 4-byte pointers the four fields above take 16 bytes, so these 12 put the first entry
     point at 28. */
  uint8_t reservedC[12];
  void* registerRenderParamsChanged;
  void* videoSurfaceUpdated;
  void* videoFrameReady;
};

#if defined(__i386__)
/* A layout that differs stops the build here, before a test could call an address read from the
   wrong place. */
_Static_assert(sizeof(struct RecordMirror) == 40, "record size");
_Static_assert(offsetof(struct RecordMirror, window) == 12, "window offset");
_Static_assert(offsetof(struct RecordMirror, registerRenderParamsChanged) == 28, "offset 28");
_Static_assert(offsetof(struct RecordMirror, videoSurfaceUpdated) == 32, "offset 32");
_Static_assert(offsetof(struct RecordMirror, videoFrameReady) == 36, "offset 36");
enum { kRegisterOffset = 28, kSurfaceOffset = 32, kFrameReadyOffset = 36 };
#else
/* With 8-byte pointers the size and padding of the fields move the entry points, to 40, 48 and 56
   under the usual alignment, so the compiler works them out. */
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

uintptr_t abi_register_render_params_changed_offset(void) {
  return kRegisterOffset;
}
uintptr_t abi_video_surface_updated_offset(void) {
  return kSurfaceOffset;
}
uintptr_t abi_video_frame_ready_offset(void) {
  return kFrameReadyOffset;
}

int abi_call_register_render_params_changed(const void* record, void* renderer) {
  RegisterFn fn;
  /* Loaded once, then tested and called from this copy: if the field is cleared in between, the
     call still goes to the pointer that passed the test. */
  void* code = load_entry(record, kRegisterOffset);
  if (code == NULL)
    return 0;
  /* ISO C defines no conversion from void* to a function pointer, so the bytes are copied instead.
     This needs both kinds of pointer to have the same size. */
  memcpy(&fn, &code, sizeof fn);
  fn(renderer);
  return 1;
}

int abi_call_video_surface_updated(const void* record, void* surface, int32_t width,
                                   int32_t height) {
  SurfaceFn fn;
  void* code = load_entry(record, kSurfaceOffset);
  if (code == NULL)
    return 0;
  memcpy(&fn, &code, sizeof fn);
  fn(surface, width, height);
  return 1;
}

int abi_call_video_frame_ready(const void* record) {
  FrameReadyFn fn;
  void* code = load_entry(record, kFrameReadyOffset);
  if (code == NULL)
    return 0;
  memcpy(&fn, &code, sizeof fn);
  fn();
  return 1;
}

#if defined(__i386__)
/* Pushes `count` 32-bit arguments on a 16-byte aligned stack, calls `code` and returns how far
   the stack pointer moved across the call. A compiler-generated call cannot show this: the
   compiler adjusts the stack around calls as it likes. */
#if defined(__ELF__)
#define ABI_HIDDEN __attribute__((visibility("hidden")))
/* Global so that the C declaration below links to it, hidden so that a shared object does not
   export it. */
#define ABI_ASM_FUNCTION_BEGIN(name) \
  ".globl " name "\n.hidden " name "\n.type " name ", @function\n" name ":\n"
#define ABI_ASM_FUNCTION_END(name) ".size " name ", .-" name "\n"
#else /* PE/COFF (32-bit Windows) */
#define ABI_HIDDEN
#define ABI_ASM_FUNCTION_BEGIN(name) \
  ".globl " name "\n.def " name "; .scl 2; .type 32; .endef\n" name ":\n"
#define ABI_ASM_FUNCTION_END(name) ""
#endif
/* The assembler name is given, so it is the same whether or not C names get an underscore. */
ABI_HIDDEN uint32_t abi_measured_call(void* code, uint32_t count,
                                      const uint32_t* args) __asm__("abi_measured_call");
/* Reserves 4 bytes per argument, then rounds esp down to a multiple of 16, so args[0] lies at the
   aligned top of the stack as the first argument. edi keeps esp across the call, since a callee
   must preserve that register. With three arguments a stdcall callee leaves esp 12 above edi and a
   cdecl one leaves it equal, giving 12 or 0. The return address does not count: call pushes it and
   ret takes it off. Finally esp is set from ebp to the saved ebx, 12 bytes below, whatever the
   callee popped. */
__asm__(
    ".text\n"
    ".p2align 4\n"
    ABI_ASM_FUNCTION_BEGIN("abi_measured_call")
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 12(%ebp), %ecx\n" /* count */
    "  movl 16(%ebp), %esi\n" /* args */
    "  leal 0(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "  xorl %edx, %edx\n"
    "1:\n"
    "  cmpl %ecx, %edx\n"
    "  jae 2f\n"
    "  movl (%esi,%edx,4), %eax\n"
    "  movl %eax, (%esp,%edx,4)\n"
    "  incl %edx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %eax\n"
    "  subl %edi, %eax\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n"
    ABI_ASM_FUNCTION_END("abi_measured_call"));
#endif

int32_t abi_bytes_popped_by_register_render_params_changed(const void* record, void* renderer) {
#if defined(__i386__)
  void* code = load_entry(record, kRegisterOffset);
  uint32_t args[1];
  if (code == NULL)
    return -1;
  /* Pointers have 32 bits in this branch, so the cast loses nothing. */
  args[0] = (uint32_t)(uintptr_t)renderer;
  return (int32_t)abi_measured_call(code, 1, args);
#else
  (void)record;
  (void)renderer;
  return -1;
#endif
}

int32_t abi_bytes_popped_by_video_surface_updated(const void* record, void* surface, int32_t width,
                                                  int32_t height) {
#if defined(__i386__)
  void* code = load_entry(record, kSurfaceOffset);
  uint32_t args[3];
  if (code == NULL)
    return -1;
  args[0] = (uint32_t)(uintptr_t)surface;
  /* The conversion keeps the bit pattern: -7 is pushed as 0xFFFFFFF9, and the callee reads it as
     -7 again. */
  args[1] = (uint32_t)width;
  args[2] = (uint32_t)height;
  return (int32_t)abi_measured_call(code, 3, args);
#else
  (void)record;
  (void)surface;
  (void)width;
  (void)height;
  return -1;
#endif
}

int32_t abi_bytes_popped_by_com_method(void* object, uint32_t slot, uint32_t count,
                                       const uint32_t* args) {
#if defined(__i386__)
  /* A COM object starts with the pointer to its method table, so one load through the object
     yields the table. */
  void* const* table = *(void* const* const*)object;
  uint32_t all[8];
  uint32_t i;
  /* The object takes one of the eight places. Seven arguments fill the array; eight would need
     nine places and return -1. */
  if (count + 1 > sizeof all / sizeof all[0])
    return -1;
  /* Index 0 ends up at the top of the stack, where a stdcall method expects its object. */
  all[0] = (uint32_t)(uintptr_t)object;
  for (i = 0; i < count; ++i)
    all[i + 1] = args[i];
  return (int32_t)abi_measured_call(table[slot], count + 1, all);
#else
  (void)object;
  (void)slot;
  (void)count;
  (void)args;
  return -1;
#endif
}

/* The interface's four slots: three thiscall methods and a cdecl variadic log, `this` first. */
struct AbiRendererTable {
  /* The order is the contract: C++ picks a method by its position, so moving an entry would send
     calls to the wrong function. */
  int32_t(ABI_THISCALL* setScreenSize)(AbiRenderer* self, uint32_t width, uint32_t height);
  int32_t(ABI_THISCALL* setWindow)(AbiRenderer* self, void* window);
  int32_t(ABI_THISCALL* renderFrame)(AbiRenderer* self, uint32_t width, uint32_t height);
  /* Not thiscall: a variadic function must leave the popping to its caller, which alone knows how
     much it passed. */
  void (*log)(AbiRenderer* self, int32_t level, const char* format, ...);
};

static int32_t ABI_THISCALL set_screen_size(AbiRenderer* self, uint32_t width, uint32_t height) {
  /* Index 0 is this slot's place in self, calls and results. The other functions use 1, 2 and 3 in
     table order; the log, at 3, has no result. */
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
  /* Formats at once, while the caller's arguments still exist. Text beyond the buffer's 512 bytes,
     terminator included, is cut off. */
  vsnprintf(self->state.logText, sizeof self->state.logText, format, args);
  va_end(args);
}

/* Filled by position, so the functions must stand in the order of the struct's members. */
static const struct AbiRendererTable kTable = {set_screen_size, set_window, render_frame,
                                               renderer_log};

void abi_renderer_init(AbiRenderer* renderer) {
  /* Clears the answers and counters too, so a test sets its answers afterwards. The table pointer
     has to follow, or this would wipe it. */
  memset(renderer, 0, sizeof *renderer);
  renderer->table = &kTable;
}
