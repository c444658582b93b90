#pragma once

#include <cstddef>

#include "platform/dxva2/standin/AdapterCalls.h"
#include "platform/dxva2/standin/AdapterProfile.h"
#include "tests/host/HostFixture.h"

// The host tests on our own Direct3D: its adapter answers as the test scripts it, and its
// recorded calls tell how often the probe ran.
namespace host_test::scripted {

class HostTest : public host_test::HostTest {
 protected:
  void SetUp() override {
    platform::dxva2::ResetAdapterProfile();
    platform::dxva2::ClearAdapterCalls();
    host_test::HostTest::SetUp();
  }

  // How many times the probe reached Direct3D since the last call.
  static std::size_t ProbesReachingDirect3D() {
    std::size_t n = 0;
    for (auto call : platform::dxva2::RecordedAdapterCalls().order)
      if (call == platform::dxva2::AdapterCall::kDirect3DCreate9Ex)
        ++n;
    platform::dxva2::ClearAdapterCalls();
    return n;
  }
};

}  // namespace host_test::scripted
