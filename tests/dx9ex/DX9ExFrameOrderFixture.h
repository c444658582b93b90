#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/wpf/ImageCallRecorder.h"
#include "tests/dx9ex/DX9ExFixture.h"
#include "tests/support/ImageSteps.h"

namespace dx9ex_test {

using FrameOrderAccess = ORVEX::UI::WPF::DX9ExVideoControlTestAccess;
using platform::wpf::ImageCall;
using platform::wpf::ImageCallRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test_support::ImageSteps;
using test_support::OpName;

// Records the image's and the image element's calls and, in the same sequence, every renderer
// call, each with whether the calling thread held the presenter's renderer lock and the image.
class DX9ExFrameOrderTest : public DX9ExTest {
 protected:
  void SetUp() override {
    DX9ExTest::SetUp();
    const std::thread::id uiThread = std::this_thread::get_id();
    renderer.SetCallProbe([this, uiThread](Op op) {
      ScriptableRenderer::CallerState state;
      state.rendererLockHeld = FrameOrderAccess::RendererLock(*presenter).IsEntered();
      // The image belongs to the UI thread; a call from elsewhere cannot hold its lock.
      state.imageLocked = std::this_thread::get_id() == uiThread && ImageElement()->Source() &&
                          Image()->LockCount() > 0;
      recorder.Mark(OpName(op));
      return state;
    });
  }
  void TearDown() override {
    renderer.SetCallProbe(nullptr);
    DX9ExTest::TearDown();
  }

  // The recorded steps of the presenter's image and image element, and the renderer calls.
  std::vector<std::string> Steps() {
    return ImageSteps(recorder.Calls(), {Image(), ImageElement()}, names_);
  }
  IDirect3DSurface9* NamedSurface(const char* name, std::uint32_t width, std::uint32_t height) {
    IDirect3DSurface9* s = NewSurface(width, height);
    names_[reinterpret_cast<std::intptr_t>(s)] = name;
    return s;
  }

  ImageCallRecorder recorder;

 private:
  std::map<std::intptr_t, std::string> names_;
};

}  // namespace dx9ex_test
