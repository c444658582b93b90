/*
 * Checks that calls between C++ and a renderer written in C keep their arguments, results and
 * object pointers in both directions. CallbackReceiver puts native entry points into a
 * registration record; the C side loads them by byte offset and calls them, and the register
 * callback calls straight back into the C object. That object notes what its slots received, and
 * the tests compare the notes with what was sent. On 32-bit x86 the offsets are also pinned to
 * numbers, and the bytes popped by two entry points are measured.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "bridge/IWindowsVideoControl.h"
#include "bridge/VideoControlList.h"
#include "bridge/WindowsVideoControlDetails.h"
#include "platform/runtime/Delegate.h"
#include "platform/runtime/NativeEntryPoint.h"
#include "renderer/Registrations.h"
#include "tests/abi/abi_renderer.h"

// The interface object below is laid out by C code and has no C++ type information, so calls
// through it are kept out of UBSan's dynamic-type check.
#if defined(__GNUC__)
#define CALLS_FOREIGN_OBJECT __attribute__((no_sanitize("vptr")))
#else
#define CALLS_FOREIGN_OBJECT
#endif

namespace ORVEX::WindowsVideoControl {
namespace {

using platform::runtime::Delegate;
using platform::runtime::UnmanagedDelegate;

// The C++ end of the callbacks, bound as a presenter binds its own: one native entry point per
// callback, no context argument.
class CallbackReceiver {
 public:
  // The delegates are bound to this object's address, so a receiver must stay where it was built
  // and outlive the calls made through a record it filled.
  CallbackReceiver()
      : registerRenderParamsChanged_(
            Delegate<void(IWindowsVideoControl*)>::Bind<&CallbackReceiver::onRegister>(this)),
        videoSurfaceUpdated_(
            Delegate<void(void*, std::int32_t, std::int32_t)>::Bind<&CallbackReceiver::onSurface>(
                this)),
        videoFrameReady_(Delegate<void()>::Bind<&CallbackReceiver::onFrameReady>(this)) {}

  // Writes only the type and the three entry points. The other fields stay as the caller left
  // them, so the tests pass value-initialised records.
  void Fill(WindowsVideoControlDetails& record) const {
    record.type = kDX9ExControlType;
    record.registerRenderParamsChanged = reinterpret_cast<RegisterRenderParamsChangedFn>(
        registerRenderParamsChanged_.FunctionPointer());
    record.videoSurfaceUpdated =
        reinterpret_cast<VideoSurfaceUpdatedFn>(videoSurfaceUpdated_.FunctionPointer());
    record.videoFrameReady =
        reinterpret_cast<VideoFrameReadyFn>(videoFrameReady_.FunctionPointer());
  }

  // Overwritten by each register callback, null included. Only together with registerCalls can a
  // null that arrived be told from a call that never came.
  IWindowsVideoControl* renderer = nullptr;
  int registerCalls = 0;
  // The answer of the last renderer that was not null; a null one leaves it as it was.
  std::int32_t screenSizeResult = 0;
  void* surface = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int frames = 0;
  // Set by all three callbacks, so it names the thread of the latest one of any kind. There is no
  // lock: the test reads it after joining the thread that wrote it.
  std::thread::id lastThread;

 private:
  // As the Direct3D 9Ex presenter does: answer a renderer by handing it the screen size.
  CALLS_FOREIGN_OBJECT void onRegister(IWindowsVideoControl* iVideoRenderWin) {
    ++registerCalls;
    lastThread = std::this_thread::get_id();
    renderer = iVideoRenderWin;
    // The test sends null on purpose, and a virtual call through it would be undefined.
    if (renderer != nullptr)
      screenSizeResult = renderer->setScreenSize(3840, 2160);
  }
  void onSurface(void* s, std::int32_t w, std::int32_t h) {
    lastThread = std::this_thread::get_id();
    surface = s;
    width = w;
    height = h;
  }
  void onFrameReady() {
    lastThread = std::this_thread::get_id();
    ++frames;
  }

  UnmanagedDelegate<void(IWindowsVideoControl*)> registerRenderParamsChanged_;
  UnmanagedDelegate<void(void*, std::int32_t, std::int32_t)> videoSurfaceUpdated_;
  UnmanagedDelegate<void()> videoFrameReady_;
};

// Gives each test cleared registrations and a freshly reset C renderer. The three answers differ,
// so a result that came from the wrong slot shows.
class AbiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer::Registrations::Clear();
    // Must come before the answers are set, because it zeroes the whole object, results included.
    abi_renderer_init(&cRenderer_);
    cRenderer_.state.results[0] = 11;
    cRenderer_.state.results[1] = -22;
    // The top bit is set, so as a signed value this is -2147467259. It comes back unchanged only
    // if all 32 bits of the return value survive.
    cRenderer_.state.results[2] = static_cast<std::int32_t>(0x80004005u);
  }

  AbiRenderer cRenderer_;
  // Relies on the table pointer being the object's first member: a virtual call loads the vtable
  // from there and picks the method by its position.
  IWindowsVideoControl* AsInterface() {
    return reinterpret_cast<IWindowsVideoControl*>(&cRenderer_);
  }
};

TEST_F(AbiTest, CRendererReadsTheRecordAtItsOffsets) {
  EXPECT_EQ(abi_register_render_params_changed_offset(),
            offsetof(WindowsVideoControlDetails, registerRenderParamsChanged));
  EXPECT_EQ(abi_video_surface_updated_offset(),
            offsetof(WindowsVideoControlDetails, videoSurfaceUpdated));
  EXPECT_EQ(abi_video_frame_ready_offset(), offsetof(WindowsVideoControlDetails, videoFrameReady));
#if defined(__i386__)
  // The comparison above would still pass if both sides moved together; these numbers fix the
  // 32-bit layout itself.
  EXPECT_EQ(abi_register_render_params_changed_offset(), 28u);
  EXPECT_EQ(abi_video_surface_updated_offset(), 32u);
  EXPECT_EQ(abi_video_frame_ready_offset(), 36u);
#endif
}

// Makes its calls through the pointer that the registration returns, so that registration, record
// layout and entry points are tested as one chain.
TEST_F(AbiTest, CallbacksFromCArriveIntactThroughNativeEntryPoints) {
  CallbackReceiver receiver;
  auto record = std::make_unique<WindowsVideoControlDetails>();
  receiver.Fill(*record);
  VideoControlList::addDX9ExVideoControl(7, record.get());
  const void* registered = renderer::Registrations::Find(7);
  // Stops the test on a mismatch, since the calls below would load code pointers from whatever was
  // found.
  ASSERT_EQ(registered, record.get());

  // One call goes there and back: the C side calls the entry point, onRegister keeps the pointer
  // and calls setScreenSize(3840, 2160) on it, and slot 0 answers results[0], which is 11. All of
  // it is done when this returns, so the checks below need no waiting.
  ASSERT_EQ(abi_call_register_render_params_changed(registered, &cRenderer_), 1);
  EXPECT_EQ(receiver.renderer, AsInterface());
  // The callback's own call back into the C renderer arrived too.
  EXPECT_EQ(cRenderer_.state.calls[0], 1u);
  EXPECT_EQ(cRenderer_.state.self[0], &cRenderer_);
  EXPECT_EQ(cRenderer_.state.screenWidth, 3840u);
  EXPECT_EQ(cRenderer_.state.screenHeight, 2160u);
  EXPECT_EQ(receiver.screenSizeResult, 11);

  // Only compared, never dereferenced. The value fits in 32 bits, so it is the same pointer value
  // on 32-bit and 64-bit builds.
  void* const surface = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x5A5A5A50u));
  // The negative height shows that the sign survives the crossing.
  ASSERT_EQ(abi_call_video_surface_updated(registered, surface, 1920, -1080), 1);
  EXPECT_EQ(receiver.surface, surface);
  EXPECT_EQ(receiver.width, 1920);
  EXPECT_EQ(receiver.height, -1080);

  // From the renderer's own thread, as the library calls.
  std::thread::id rendererThread;
  // The join orders the thread's writes before the reads below, so the plain counter and both
  // thread ids can be read without a lock.
  std::thread([&] {
    rendererThread = std::this_thread::get_id();
    EXPECT_EQ(abi_call_video_frame_ready(registered), 1);
  }).join();
  EXPECT_EQ(receiver.frames, 1);
  EXPECT_EQ(receiver.lastThread, rendererThread);

  // A null renderer arrives as null and is not called.
  ASSERT_EQ(abi_call_register_render_params_changed(registered, nullptr), 1);
  // The count of 2 proves that the null call got through; calls[0] staying at 1 proves that
  // nothing was called on it.
  EXPECT_EQ(receiver.registerCalls, 2);
  EXPECT_EQ(receiver.renderer, nullptr);
  EXPECT_EQ(cRenderer_.state.calls[0], 1u);

  // Cleared entry points are skipped by the C side.
  StoreField(record->videoFrameReady, VideoFrameReadyFn{});
  EXPECT_EQ(abi_call_video_frame_ready(registered), 0);
  EXPECT_EQ(receiver.frames, 1);

  // Comes before the record and the receiver go out of scope, because the registration holds the
  // record's own address, as Find showed.
  VideoControlList::removeDX9ExVideoControl(7);
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
}

#if defined(__i386__)
// Arguments arrive intact whoever pops them; only the stack pointer after the call shows that the
// entry points pop their own arguments, as stdcall callers expect.
TEST_F(AbiTest, EntryPointsPopTheirArgumentsAsStdcall) {
  CallbackReceiver receiver;
  WindowsVideoControlDetails record{};
  receiver.Fill(record);
  // One 4-byte pointer makes 4. The null renderer keeps onRegister from calling any further.
  EXPECT_EQ(abi_bytes_popped_by_register_render_params_changed(&record, nullptr), 4);
  // Three 4-byte arguments make 12. The record's address merely serves as a surface pointer to
  // recognise; onSurface only stores it.
  EXPECT_EQ(abi_bytes_popped_by_video_surface_updated(&record, &record, 7, -7), 12);
  // Measuring makes a real call, so the receiver has seen each callback once with its arguments.
  EXPECT_EQ(receiver.registerCalls, 1);
  EXPECT_EQ(receiver.surface, &record);
  EXPECT_EQ(receiver.width, 7);
  EXPECT_EQ(receiver.height, -7);
}
#endif

// The attribute covers only the function that carries it, so the virtual calls belong in this body
// and not in the TEST_F below. The renderer must come with the fixture's answers already set.
CALLS_FOREIGN_OBJECT void CallEverySlot(AbiRenderer& cRenderer_) {
  IWindowsVideoControl* iface = reinterpret_cast<IWindowsVideoControl*>(&cRenderer_);
  // The largest 32-bit value next to 1 would show a narrowed argument as well as a swapped pair.
  EXPECT_EQ(iface->setScreenSize(4294967295u, 1u), 11);
  EXPECT_EQ(cRenderer_.state.self[0], &cRenderer_);
  EXPECT_EQ(cRenderer_.state.screenWidth, 4294967295u);
  EXPECT_EQ(cRenderer_.state.screenHeight, 1u);

  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x00123456u));
  EXPECT_EQ(iface->setWindow(window), -22);
  // Null comes second, so the recorded window has to change back from the first handle; a call
  // that did not store it would leave the handle there.
  EXPECT_EQ(iface->setWindow(nullptr), -22);
  EXPECT_EQ(cRenderer_.state.self[1], &cRenderer_);
  EXPECT_EQ(cRenderer_.state.calls[1], 2u);
  EXPECT_EQ(cRenderer_.state.window, nullptr);
  iface->setWindow(window);
  EXPECT_EQ(cRenderer_.state.window, static_cast<void*>(window));
  EXPECT_EQ(iface->renderFrame(1280, 720), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(cRenderer_.state.self[2], &cRenderer_);
  EXPECT_EQ(cRenderer_.state.frameWidth, 1280u);
  EXPECT_EQ(cRenderer_.state.frameHeight, 720u);

  // Two doubles follow the format, and %f prints six decimals, hence 1920.000000 in the text.
  iface->log(2048, "DX9ExVideoControl::onRegisterRenderParamsChanged %f x %f", 1920.0, 1080.0);
  EXPECT_EQ(cRenderer_.state.self[3], &cRenderer_);
  EXPECT_EQ(cRenderer_.state.logLevel, 2048);
  EXPECT_STREQ(cRenderer_.state.logText,
               "DX9ExVideoControl::onRegisterRenderParamsChanged 1920.000000 x 1080.000000");
  // Mixes argument sizes: if the two sides disagreed on the width of one, those behind it would be
  // read from the wrong place. 1LL << 40 is 1099511627776 and does not fit in 32 bits; 0.25 lies
  // exactly between 0.2 and 0.3 and is expected to round to the even digit.
  iface->log(-3, "%d|%s|%lld|%c|%u|%.1f", -5, "text", 1LL << 40, 'q', 4000000000u, 0.25);
  EXPECT_EQ(cRenderer_.state.logLevel, -3);
  EXPECT_STREQ(cRenderer_.state.logText, "-5|text|1099511627776|q|4000000000|0.2");

  iface->log(2, "DX9ExVideoControl::onRendering recreated video objects.");
  EXPECT_STREQ(cRenderer_.state.logText, "DX9ExVideoControl::onRendering recreated video objects.");
  EXPECT_EQ(cRenderer_.state.calls[3], 3u);
}

TEST_F(AbiTest, InterfaceSlotsOfACObjectArriveIntact) {
  CallEverySlot(cRenderer_);
}

}  // namespace
}  // namespace ORVEX::WindowsVideoControl
