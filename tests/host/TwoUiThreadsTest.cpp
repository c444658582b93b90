#include <string>
#include <thread>
#include <vector>

#include "tests/host/TwoUiThreads.h"

namespace host_test {
namespace {

using ORVEX::WindowsVideoControl::kDX9ExControlType;
using ORVEX::WindowsVideoControl::kDXVAControlType;

class TwoUiThreadsTest : public HostTest, public ::testing::WithParamInterface<ModeCase> {};

// Two UI threads load and draw at the same time in a fixed mode.
TEST_P(TwoUiThreadsTest, EachThreadLoadsAndDrawsItsOwnHosts) {
  // The fixture's window belongs to this thread and takes no part.
  window->Close();
  RunTwoUiThreadsAndCheck(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TwoUiThreadsTest,
    ::testing::Values(ModeCase{"SetToDX9", DX9VideoControl::kDX9Mode, kDX9ExControlType, 0},
                      ModeCase{"SetToDXVAHD", DX9VideoControl::kDXVAHDMode, kDXVAControlType, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Presenters made on two UI threads at once, across the wrap of their class's counter, take
// distinct ids and never 0.
TEST_F(HostTest, PresentersMadeOnTwoUiThreadsAtOnceTakeDistinctIds) {
  constexpr int kPerThread = 300;
  ORVEX::UI::WPF::DX9ExVideoControlTestAccess::SetNextId(4294967295u - kPerThread);
  ORVEX::UI::WPF::DXVAVideoControlTestAccess::SetNextId(4294967295u - kPerThread);
  test_support::Barrier start(kThreads);
  std::vector<std::uint32_t> taken[kThreads][2];
  // Cleaned up afterwards, one by one: the renderer stand-in's list tells apart two
  // registrations under one id (one of each kind) by which is cleared, so two clean-ups of such a
  // pair must not run at once.
  std::vector<Ref<DX9ExVideoControl>> dx9Made[kThreads];
  std::vector<Ref<DXVAVideoControl>> dxvaMade[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        dx9Made[t].push_back(New<DX9ExVideoControl>());
        dxvaMade[t].push_back(New<DXVAVideoControl>());
        taken[t][0].push_back(static_cast<std::uint32_t>(dx9Made[t].back()->Handle()));
        taken[t][1].push_back(static_cast<std::uint32_t>(dxvaMade[t].back()->Handle()));
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int t = 0; t < kThreads; ++t) {
    for (auto& p : dx9Made[t])
      p->Dispose();
    for (auto& p : dxvaMade[t])
      p->Dispose();
  }

  for (int kind = 0; kind < 2; ++kind) {
    std::vector<std::uint32_t> ids;
    for (int t = 0; t < kThreads; ++t)
      ids.insert(ids.end(), taken[t][kind].begin(), taken[t][kind].end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a duplicate id";
    EXPECT_EQ(ids.front(), 1u) << "no 0, and the wrap was crossed";
    EXPECT_EQ(ids.back(), 4294967295u);
  }
}

}  // namespace
}  // namespace host_test
