/*
 * Runs the mode probe of a DX9VideoControl against a simulated graphics adapter and checks the
 * mode it settles on, the calls it makes and the objects it releases. A test edits an
 * AdapterProfile, installs it, places the host, calls Probe, then reads the recorded adapter calls
 * and the ObjectLedger. The profile, the call record, the ledger and the mode are shared by the
 * whole process, so SetUp resets all four, and the table-driven tests run SetUp and TearDown
 * themselves around each row. The profile has to be installed before Probe, because it decides
 * what the adapter answers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvex/DX9VideoControl.h"
#include "platform/d3d9/D3D9ExTypes.h"
#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/dxva2/DXVAHDTypes.h"
#include "platform/dxva2/standin/AdapterCalls.h"
#include "platform/dxva2/standin/AdapterProfile.h"
#include "platform/runtime/Object.h"
#include "platform/wpf/PresentationSource.h"
#include "platform/wpf/Window.h"
#include "tests/support/DX9VideoControlTestAccess.h"

namespace {

using ORVEX::UI::WPF::DX9VideoControl;
using ORVEX::UI::WPF::DX9VideoControlTestAccess;
using platform::d3d9::ObjectLedger;
using platform::dxva2::AdapterCall;
using platform::dxva2::AdapterCalls;
using platform::dxva2::AdapterProfile;
using platform::runtime::New;
using platform::runtime::Ref;

// Stored little-endian, the bytes are 4E 56 31 32, the characters of the format's four-character
// code.
constexpr D3DFORMAT kNV12 = static_cast<D3DFORMAT>(0x3231564Eu);
// The top bit is set, so the value is negative as an HRESULT and FAILED holds for it.
constexpr HRESULT kFailure = static_cast<HRESULT>(0x88760868u);

// These have to match the type strings in the ledger's events, since destroyed objects are
// compared by name.
constexpr const char* kDirect3D = "IDirect3D9Ex";
constexpr const char* kDirect3DDevice = "IDirect3DDevice9Ex";
constexpr const char* kVideoDevice = "IDXVAHD_Device";
constexpr const char* kProcessor = "IDXVAHD_VideoProcessor";

// The first field alone varies, so two of these are equal exactly when their numbers are.
GUID Guid(std::uint32_t n) {
  return GUID{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// The interface names of the stand-in objects destroyed so far, in the order of destruction.
std::vector<std::string> DestroyedTypes() {
  // The destruction order holds bare serials, so the creation events are read first to map a
  // serial to its type. If serial 1 was an IDirect3D9Ex and serial 2 its device, the order 2, 1
  // comes back as the device's name followed by IDirect3D9Ex.
  const ObjectLedger& ledger = ObjectLedger::Instance();
  std::map<std::uint64_t, std::string> typeOf;
  for (const ObjectLedger::Event& event : ledger.Events())
    if (event.kind == ObjectLedger::Event::Kind::kCreated)
      typeOf[event.serial] = event.type;
  std::vector<std::string> types;
  for (std::uint64_t serial : ledger.DestructionOrder())
    types.push_back(typeOf[serial]);
  return types;
}

// Returns 0 when no such object was created, so a caller that compares serials has to rule out 0
// first.
std::uint64_t SerialOfFirstCreated(const std::string& type) {
  for (const ObjectLedger::Event& event : ObjectLedger::Instance().Events())
    if (event.kind == ObjectLedger::Event::Kind::kCreated && event.type == type)
      return event.serial;
  return 0;
}

// `size` bytes of `value`, little-endian, at `offset`.
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value,
         std::size_t size = 4) {
  // The lowest byte goes first: 1920 is 0x780, so at offset 12 it becomes 80 07 00 00. A write
  // past the end throws through at() instead of corrupting memory.
  for (std::size_t i = 0; i < size; ++i)
    bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

class DetectVideoModeTest : public ::testing::Test {
 protected:
  // Also called at the top of each table row, where it replaces the previous row's host. Clearing
  // window_ keeps TearDown from closing the previous row's window again when a row shows none.
  void SetUp() override {
    platform::dxva2::ResetAdapterProfile();
    platform::dxva2::ClearAdapterCalls();
    ObjectLedger::Instance().Reset();
    DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
    host_ = New<DX9VideoControl>();
    window_ = nullptr;
  }
  void TearDown() override {
    if (window_)
      window_->Close();
  }

  // Shown with a mode that makes the host's own Loaded handler do nothing, so that the probe
  // runs only when the test runs it.
  void ShowHostInWindow() {
    DX9VideoControl::SetMode(-1);
    window_ = New<platform::wpf::Window>();
    window_->SetContent(host_);
    window_->Show();
    // Put back after Show, so that the probe starts in automatic mode. Without this, a probe that
    // leaves the mode alone would be seen to end at -1 and not at 0.
    DX9VideoControl::SetMode(DX9VideoControl::kAutoMode);
  }

  // Calls the probe directly, not through the Loaded event, and returns the mode shared by all
  // hosts.
  std::int32_t Probe() {
    DX9VideoControlTestAccess::DetectVideoMode(*host_);
    return DX9VideoControlTestAccess::Mode();
  }

  // Every object that the probe made is gone. A release too many would touch a freed object,
  // which AddressSanitizer reports; no pointer to a gone object reached the stand-ins either.
  static void ExpectNothingLeft() {
    EXPECT_EQ(ObjectLedger::Instance().LiveCount(), 0u);
    EXPECT_EQ(ObjectLedger::Instance().ViolationCount(), 0u);
  }

  // Null until ShowHostInWindow runs; window_ is what TearDown checks before closing.
  Ref<DX9VideoControl> host_;
  Ref<platform::wpf::Window> window_;
};

// Where the host sits when the probe runs. The two placements without a Window expect no adapter
// call at all, so the window is needed before Direct3D is touched.
enum class Placement { kShownWindow, kNoRoot, kHwndSource };

// One way for the probe to end. A modeAfter of 0 means that it could not decide, because there was
// no window or no Direct3D 9Ex device; 1 means that a later step failed; 2 means that a video
// processor was created.
struct OutcomeRow {
  const char* name;
  Placement placement;
  std::function<void(AdapterProfile&)> adapter;
  std::int32_t modeAfter;
  std::optional<AdapterCall> lastCall;  // the step where the probe ends; none if no call
  std::vector<std::string> destroyed;   // in order
};

// The failing rows break one step at a time, so the last recorded call shows that the probe
// stopped there and tried nothing further.
TEST_F(DetectVideoModeTest, EndsAsTheOutcomeTableSays) {
  // Objects go in the reverse of the order they were made in: the video device, then the Direct3D
  // device, then Direct3D itself. A processor, being made last, goes first.
  const std::vector<std::string> kDirect3DPair = {kDirect3DDevice, kDirect3D};
  const std::vector<std::string> kThree = {kVideoDevice, kDirect3DDevice, kDirect3D};
  const std::vector<std::string> kFour = {kProcessor, kVideoDevice, kDirect3DDevice, kDirect3D};
  const auto none = [](AdapterProfile&) {};
  const std::vector<OutcomeRow> rows = {
      {"host in no root", Placement::kNoRoot, none, 0, std::nullopt, {}},
      {"host presented by a root that is not a Window",
       Placement::kHwndSource,
       none,
       0,
       std::nullopt,
       {}},
      {"Direct3DCreate9Ex fails",
       Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.direct3DCreate9Ex = kFailure; },
       0,
       AdapterCall::kDirect3DCreate9Ex,
       {}},
      {"CreateDeviceEx fails",
       Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.createDeviceEx = kFailure; },
       0,
       AdapterCall::kCreateDeviceEx,
       {kDirect3D}},
      {"DXVAHD_CreateDevice fails", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.dxvahdCreateDevice = kFailure; }, 1,
       AdapterCall::kDXVAHD_CreateDevice, kDirect3DPair},
      {"GetVideoProcessorDeviceCaps fails", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.getVideoProcessorDeviceCaps = kFailure; }, 1,
       AdapterCall::kGetVideoProcessorDeviceCaps, kThree},
      // Ending at the capabilities also shows that neither format list is requested.
      {"MaxInputStreams is 0", Placement::kShownWindow,
       [](AdapterProfile& p) { p.caps.MaxInputStreams = 0; }, 1,
       AdapterCall::kGetVideoProcessorDeviceCaps, kThree},
      {"GetVideoProcessorOutputFormats fails", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.getVideoProcessorOutputFormats = kFailure; }, 1,
       AdapterCall::kGetVideoProcessorOutputFormats, kThree},
      {"X8R8G8B8 not among the output formats", Placement::kShownWindow,
       [](AdapterProfile& p) {
         // Holds NV12, the format wanted on the input side, so a probe that looked for the wrong
         // format in this list would pass this step and fail the row.
         p.outputFormats = {D3DFMT_A8R8G8B8, kNV12};
         // The probe asks for a list with the count from the capabilities, so a changed list needs
         // its count changed too; here the count becomes 2.
         p.MatchCountsToLists();
       },
       1, AdapterCall::kGetVideoProcessorOutputFormats, kThree},
      {"no output formats", Placement::kShownWindow,
       [](AdapterProfile& p) {
         // With a count of 0 the list call is still expected, and the search then finds nothing.
         p.outputFormats = {};
         p.MatchCountsToLists();
       },
       1, AdapterCall::kGetVideoProcessorOutputFormats, kThree},
      {"GetVideoProcessorInputFormats fails", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.getVideoProcessorInputFormats = kFailure; }, 1,
       AdapterCall::kGetVideoProcessorInputFormats, kThree},
      {"NV12 not among the input formats", Placement::kShownWindow,
       [](AdapterProfile& p) {
         // The reverse of the output row: the wanted output format is present and NV12 is not.
         p.inputFormats = {D3DFMT_X8R8G8B8};
         p.MatchCountsToLists();
       },
       1, AdapterCall::kGetVideoProcessorInputFormats, kThree},
      {"GetVideoProcessorCaps fails", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results.getVideoProcessorCaps = kFailure; }, 1,
       AdapterCall::kGetVideoProcessorCaps, kThree},
      {"no processor entry yields a processor", Placement::kShownWindow,
       [](AdapterProfile& p) { p.creatableProcessors = {}; }, 1, AdapterCall::kCreateVideoProcessor,
       kThree},
      {"the processor list is empty", Placement::kShownWindow,
       [](AdapterProfile& p) {
         // The empty list is still requested, but there is no entry to create a processor from, so
         // CreateVideoProcessor is not reached.
         p.processors = {};
         p.MatchCountsToLists();
       },
       1, AdapterCall::kGetVideoProcessorCaps, kThree},
      {"a processor is created", Placement::kShownWindow, none, 2,
       AdapterCall::kCreateVideoProcessor, kFour},
      // Success is judged by the FAILED rule, not by equality with 0.
      {"every call answers a positive success code", Placement::kShownWindow,
       [](AdapterProfile& p) { p.results = {1, 1, 1, 1, 1, 1, 1, E_FAIL}; }, 2,
       AdapterCall::kCreateVideoProcessor, kFour},
  };

  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    // Starts from an adapter on which the probe succeeds, so a row states just its own deviation.
    AdapterProfile profile = AdapterProfile::Capable();
    row.adapter(profile);
    platform::dxva2::SetAdapterProfile(profile);
    // Declared outside the placement checks so that the source, and with it the host's root, lives
    // through the probe.
    Ref<platform::wpf::HwndSource> source;
    if (row.placement == Placement::kShownWindow)
      ShowHostInWindow();
    if (row.placement == Placement::kHwndSource) {
      source = New<platform::wpf::HwndSource>(640.0, 360.0, 1.0);
      source->SetRootVisual(host_);
    }

    EXPECT_EQ(Probe(), row.modeAfter);

    const AdapterCalls calls = platform::dxva2::RecordedAdapterCalls();
    if (row.lastCall) {
      // Guards back(), which is undefined on an empty vector. A failure here leaves the whole
      // test, so later rows do not run.
      ASSERT_FALSE(calls.order.empty());
      EXPECT_EQ(calls.order.back(), *row.lastCall);
    } else {
      EXPECT_TRUE(calls.order.empty());
    }
    EXPECT_EQ(DestroyedTypes(), row.destroyed);
    ExpectNothingLeft();
    TearDown();
  }
}

// Expected values are mostly written as literal numbers, so a wrong constant in the platform
// headers shows up here as well.
TEST_F(DetectVideoModeTest, HandsTheDevicesTheirPublishedArguments) {
  ShowHostInWindow();
  ASSERT_EQ(Probe(), DX9VideoControl::kDXVAHDMode);
  const AdapterCalls calls = platform::dxva2::RecordedAdapterCalls();
  const HWND window = reinterpret_cast<HWND>(window_->NativeHandle());
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(calls.sdkVersion, 32u);

  ASSERT_TRUE(calls.createDeviceEx);
  const platform::dxva2::CreateDeviceExArguments& device = *calls.createDeviceEx;
  EXPECT_EQ(device.adapter, 0u);
  EXPECT_EQ(device.deviceType, 1u);
  EXPECT_EQ(device.focusWindow, window);
  // 0x20 for software vertex processing, 0x4 for multithreaded and 0x2 for preserving the FPU
  // state.
  EXPECT_EQ(device.behaviorFlags, 0x26u);
  EXPECT_FALSE(device.fullscreenModeGiven);
  // Every byte that is not a member below, padding included, stays 0.
  constexpr bool k32Bit = sizeof(void*) == 4;
  // The 32-bit offsets are fixed numbers and pin the layout there; other builds take theirs from
  // offsetof. The two part ways at the window handle: eight-byte alignment moves it from 28 to 32.
  struct Member {
    std::size_t offset32;
    std::size_t offset;
    std::uint64_t value;
    std::size_t size;
  };
  // The Flags value 0x11 joins the lockable back buffer (0x1) and video (0x10) flags, and format
  // 22 is X8R8G8B8.
  const Member members[] = {
      {0, offsetof(D3DPRESENT_PARAMETERS, BackBufferWidth), 0, 4},
      {4, offsetof(D3DPRESENT_PARAMETERS, BackBufferHeight), 0, 4},
      {8, offsetof(D3DPRESENT_PARAMETERS, BackBufferFormat), 22, 4},
      {12, offsetof(D3DPRESENT_PARAMETERS, BackBufferCount), 1, 4},
      {16, offsetof(D3DPRESENT_PARAMETERS, MultiSampleType), 0, 4},
      {20, offsetof(D3DPRESENT_PARAMETERS, MultiSampleQuality), 0, 4},
      {24, offsetof(D3DPRESENT_PARAMETERS, SwapEffect), 1, 4},
      {28, offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow),
       static_cast<std::uint64_t>(window_->NativeHandle()), sizeof(HWND)},
      {32, offsetof(D3DPRESENT_PARAMETERS, Windowed), 1, 4},
      {36, offsetof(D3DPRESENT_PARAMETERS, EnableAutoDepthStencil), 0, 4},
      {40, offsetof(D3DPRESENT_PARAMETERS, AutoDepthStencilFormat), 0, 4},
      {44, offsetof(D3DPRESENT_PARAMETERS, Flags), 0x11, 4},
      {48, offsetof(D3DPRESENT_PARAMETERS, FullScreen_RefreshRateInHz), 0, 4},
      {52, offsetof(D3DPRESENT_PARAMETERS, PresentationInterval), 1, 4},
  };
  // Begins as zeros and is compared whole, so a stray value in an unlisted byte fails the test.
  std::vector<std::uint8_t> present(sizeof(D3DPRESENT_PARAMETERS), 0);
  for (const Member& m : members)
    Put(present, k32Bit ? m.offset32 : m.offset, m.value, m.size);
  EXPECT_EQ(device.presentParameters, present);

  ASSERT_TRUE(calls.dxvahdCreateDevice);
  const platform::dxva2::DXVAHDCreateDeviceArguments& video = *calls.dxvahdCreateDevice;
  // SerialOfFirstCreated answers 0 for a missing device, so without this check two zeros would
  // count as a match.
  EXPECT_NE(video.direct3DDeviceSerial, 0u);
  EXPECT_EQ(video.direct3DDeviceSerial, SerialOfFirstCreated(kDirect3DDevice));
  EXPECT_EQ(video.usage, 0u);
  EXPECT_FALSE(video.pluginGiven);
  // Every member is 4 bytes, so the offsets hold on both builds.
  std::vector<std::uint8_t> content(36, 0);
  // Nine members of 4 bytes make 36. Asserted first, because the offsets below rely on it.
  ASSERT_EQ(sizeof(DXVAHD_CONTENT_DESC), content.size());
  Put(content, 0, 0);   // progressive
  Put(content, 4, 60);  // input frame rate 60 / 1
  Put(content, 8, 1);
  Put(content, 12, 1920);  // input size
  Put(content, 16, 1080);
  Put(content, 20, 60);  // output frame rate 60 / 1
  Put(content, 24, 1);
  Put(content, 28, 1920);  // output size
  Put(content, 32, 1080);
  EXPECT_EQ(video.contentDesc, content);
}

// Each scan covers every entry, and each list is asked for with the count the capabilities
// report.
TEST_F(DetectVideoModeTest, FindsTheWantedFormatsAsTheLastEntries) {
  AdapterProfile profile = AdapterProfile::Capable();
  // The wanted format comes last in both lists, behind near misses. The 0 entry in the input list
  // catches a scan that takes zero for the end.
  profile.outputFormats = {D3DFMT_A8R8G8B8, kNV12, D3DFMT_X8R8G8B8};
  profile.inputFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, static_cast<D3DFORMAT>(0), kNV12};
  profile.MatchCountsToLists();
  platform::dxva2::SetAdapterProfile(profile);
  ShowHostInWindow();

  EXPECT_EQ(Probe(), DX9VideoControl::kDXVAHDMode);
  const AdapterCalls calls = platform::dxva2::RecordedAdapterCalls();
  EXPECT_EQ(calls.outputFormatCount, 3u);
  EXPECT_EQ(calls.inputFormatCount, 4u);
  EXPECT_EQ(calls.processorCount, 1u);
  ExpectNothingLeft();
}

// The processors tried are the listed ones up to and including the first that can be created. With
// 1, 2, 3 listed and 2, 3 creatable, the probe tries 1 and 2 and leaves 3 alone.
struct ProcessorCase {
  const char* name;
  std::vector<GUID> listed;
  std::vector<GUID> creatable;
  std::vector<GUID> tried;  // in order
  std::int32_t modeAfter;
};

TEST_F(DetectVideoModeTest, TriesProcessorsInListOrderUntilTheFirstIsCreated) {
  const std::vector<ProcessorCase> cases = {
      {"only the second of three",
       {Guid(1), Guid(2), Guid(3)},
       {Guid(2), Guid(3)},
       {Guid(1), Guid(2)},
       DX9VideoControl::kDXVAHDMode},
      {"none of three",
       {Guid(1), Guid(2), Guid(3)},
       {},
       {Guid(1), Guid(2), Guid(3)},
       DX9VideoControl::kDX9Mode},
      {"an empty list", {}, {Guid(1)}, {}, DX9VideoControl::kDX9Mode},
  };
  for (const ProcessorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AdapterProfile profile = AdapterProfile::Capable();
    profile.processors = c.listed;
    profile.creatableProcessors = c.creatable;
    profile.MatchCountsToLists();
    platform::dxva2::SetAdapterProfile(profile);
    ShowHostInWindow();

    EXPECT_EQ(Probe(), c.modeAfter);
    const AdapterCalls calls = platform::dxva2::RecordedAdapterCalls();
    // Holds for the empty list too, where the recorded count has to be 0 and not absent.
    EXPECT_EQ(calls.processorCount, c.listed.size());
    EXPECT_EQ(calls.processorsTried, c.tried);
    const std::vector<std::string> destroyed = DestroyedTypes();
    if (c.modeAfter == DX9VideoControl::kDXVAHDMode) {
      // Released at once, before anything else.
      ASSERT_FALSE(destroyed.empty());
      EXPECT_EQ(destroyed.front(), kProcessor);
      EXPECT_EQ(destroyed.size(), 4u);
    } else {
      EXPECT_EQ(destroyed.size(), 3u);
    }
    ExpectNothingLeft();
    TearDown();
  }
}

// Pairs a count in the capabilities with the record of the count handed to the matching list call.
// The record stays empty when that call is not made.
struct AbsurdCountCase {
  const char* name;
  UINT DXVAHD_VPDEVCAPS::*count;
  std::optional<UINT> AdapterCalls::*countGiven;
};

// A count no heap can satisfy is a failed step on the Direct3D 9Ex path, never an exception
// out of the probe.
TEST_F(DetectVideoModeTest, TreatsAListThatCannotBeAllocatedAsAFailedStep) {
  const std::vector<AbsurdCountCase> cases = {
      {"output formats", &DXVAHD_VPDEVCAPS::OutputFormatCount, &AdapterCalls::outputFormatCount},
      {"input formats", &DXVAHD_VPDEVCAPS::InputFormatCount, &AdapterCalls::inputFormatCount},
      {"processors", &DXVAHD_VPDEVCAPS::VideoProcessorCount, &AdapterCalls::processorCount},
  };
  for (const AbsurdCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AdapterProfile profile = AdapterProfile::Capable();
    // At 4 bytes a format this asks for about 16 GiB, far over the 256 MiB that the tests' array
    // allocator grants. MatchCountsToLists is left out on purpose: it would set the count back to
    // the list's real size.
    profile.caps.*c.count = 0xFFFFFFFFu;
    platform::dxva2::SetAdapterProfile(profile);
    ShowHostInWindow();

    // Not a mode the probe yields, so if Probe throws, the mode check below fails as well.
    std::int32_t mode = -1;
    EXPECT_NO_THROW(mode = Probe());
    EXPECT_EQ(mode, DX9VideoControl::kDX9Mode);
    const AdapterCalls calls = platform::dxva2::RecordedAdapterCalls();
    EXPECT_FALSE(calls.*c.countGiven) << "the list call was made without a list";
    EXPECT_TRUE(calls.processorsTried.empty());
    // The objects made before the failed allocation still have to be released, in the usual order.
    EXPECT_EQ(DestroyedTypes(),
              (std::vector<std::string>{kVideoDevice, kDirect3DDevice, kDirect3D}));
    ExpectNothingLeft();
    TearDown();
  }
}

}  // namespace
