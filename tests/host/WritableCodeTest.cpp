#include <cstdint>
#include <thread>
#include <vector>

#include "renderer/RecordCalls.h"
#include "renderer/ScriptableRenderer.h"
#include "tests/host/HostFixture.h"
#include "tests/support/MemoryMap.h"

namespace host_test {
namespace {

using ORVEX::WindowsVideoControl::LoadField;
using ORVEX::WindowsVideoControl::WindowsVideoControlDetails;
using test_support::Describe;
using test_support::ReadMemoryMap;
using test_support::RegionOf;
using test_support::WritableAndExecutable;

std::vector<const void*> EntryPointsOf(WindowsVideoControlDetails* record) {
  std::vector<const void*> code;
  for (const void* fn :
       {reinterpret_cast<const void*>(LoadField(record->registerRenderParamsChanged)),
        reinterpret_cast<const void*>(LoadField(record->videoSurfaceUpdated)),
        reinterpret_cast<const void*>(LoadField(record->videoFrameReady))}) {
    if (fn != nullptr)
      code.push_back(fn);
  }
  return code;
}

// An attacker who can write somewhere in the process looks first for a page that is writable
// and executable at once. With presenters of both kinds alive, their callbacks' entry points
// made and called, the process has none, and every entry point lies in read-and-execute code.
TEST_F(HostTest, NoPageIsWritableAndExecutableWhilePresentersOfBothKindsAreAlive) {
  std::vector<Ref<DX9VideoControl>> hosts;
  for (std::int32_t mode : {DX9VideoControl::kDX9Mode, DX9VideoControl::kDXVAHDMode}) {
    DX9VideoControl::SetMode(mode);
    hosts.push_back(AddHost());
  }
  ASSERT_NE(DX9VideoControlTestAccess::DX9ExPresenter(*hosts[0]), nullptr);
  ASSERT_NE(DX9VideoControlTestAccess::DXVAPresenter(*hosts[1]), nullptr);
  const auto registrations = renderer::Registrations::Active();
  ASSERT_EQ(registrations.size(), 2u);

  // The renderer's thread announces itself to both and a frame to the Direct3D 9Ex presenter,
  // through the entry points; one composition frame then renders both.
  renderer::ScriptableRenderer interfaces[2];
  std::thread([&] {
    for (std::size_t i = 0; i < registrations.size(); ++i)
      EXPECT_TRUE(
          renderer::CallRegisterRenderParamsChanged(registrations[i].record, &interfaces[i]));
    EXPECT_TRUE(renderer::CallVideoFrameReady(registrations[0].record));
  }).join();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  platform::wpf::FrameClock::Tick();
  for (const auto& renderer : interfaces)
    EXPECT_EQ(renderer.CallCount(renderer::ScriptableRenderer::Op::kRenderFrame), 1u);

  const auto map = ReadMemoryMap();
  std::size_t entryPoints = 0;
  for (const auto& registration : registrations) {
    for (const void* code : EntryPointsOf(registration.record)) {
      ++entryPoints;
      const auto region = RegionOf(map, code);
      ASSERT_TRUE(region.has_value()) << code;
      EXPECT_TRUE(region->executable && region->readable && !region->writable) << Describe(*region);
    }
  }
  EXPECT_EQ(entryPoints, 5u);  // three for Direct3D 9Ex, two for DXVA-HD
  const auto found = WritableAndExecutable(map);
  EXPECT_TRUE(found.empty()) << "writable and executable:\n" << Describe(found);

  // The presenters unload and are cleaned up while the renderer interfaces still exist.
  canvas->Children().Clear();
  hosts.clear();
  platform::wpf::Dispatcher::CurrentDispatcher().ProcessQueue();
  platform::runtime::GC::Collect();
  platform::runtime::GC::WaitForPendingFinalizers();
  EXPECT_EQ(renderer::Registrations::ActiveCount(), 0u);
}

}  // namespace
}  // namespace host_test
