/*
 * Turns recorded image calls and renderer operations into short text, so that a test can compare a
 * sequence of steps with a list of strings. ImageSteps keeps the recorded order, and OpName
 * supplies the names of renderer operations as literals that stay valid for the whole run.
 */
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/wpf/ImageCallRecorder.h"
#include "renderer/ScriptableRenderer.h"

namespace test_support {

inline const char* OpName(renderer::ScriptableRenderer::Op op) {
  using Op = renderer::ScriptableRenderer::Op;
  // Without a default, a compiler can warn when an enumerator is added but not named; the "?"
  // below covers values outside the enumeration.
  switch (op) {
    case Op::kSetScreenSize:
      return "setScreenSize";
    case Op::kSetWindow:
      return "setWindow";
    case Op::kRenderFrame:
      return "renderFrame";
    case Op::kLog:
      return "log";
  }
  return "?";
}

// The recorded calls on the objects in `ours`, and the test's own marks, as short readable steps
// ("Lock", "Width 40", "SetBackBuffer s", "AddDirtyRect 0 0 16 8", ...). Surfaces print by the
// names in `names`, others by address.
inline std::vector<std::string> ImageSteps(const std::vector<platform::wpf::ImageCall>& calls,
                                           const std::set<const void*>& ours,
                                           const std::map<std::intptr_t, std::string>& names) {
  using Kind = platform::wpf::ImageCall::Kind;
  std::vector<std::string> steps;
  for (const platform::wpf::ImageCall& call : calls) {
    // Marks are taken before the filter on `ours`, so they appear whatever object they carry.
    if (call.kind == Kind::kMark) {
      steps.push_back(call.mark);
      continue;
    }
    if (ours.count(call.object) == 0)
      continue;
    switch (call.kind) {
      case Kind::kLock:
        steps.push_back("Lock");
        break;
      case Kind::kTryLock:
        steps.push_back("TryLock");
        break;
      case Kind::kUnlock:
        steps.push_back("Unlock");
        break;
      case Kind::kSetWidth:
        // The cast drops the fraction, so 40.0 and 40.9 both read "Width 40".
        steps.push_back("Width " + std::to_string(static_cast<int>(call.value)));
        break;
      case Kind::kSetHeight:
        steps.push_back("Height " + std::to_string(static_cast<int>(call.value)));
        break;
      case Kind::kSetBackBuffer: {
        const auto found = names.find(call.surface);
        // A surface missing from `names` prints as a decimal number, so a null one reads
        // "SetBackBuffer 0".
        steps.push_back("SetBackBuffer " +
                        (found == names.end() ? std::to_string(call.surface) : found->second));
        break;
      }
      case Kind::kAddDirtyRect:
        steps.push_back("AddDirtyRect " + std::to_string(call.rect.X) + " " +
                        std::to_string(call.rect.Y) + " " + std::to_string(call.rect.Width) + " " +
                        std::to_string(call.rect.Height));
        break;
      // Already handled above; listed only to keep the switch complete.
      case Kind::kMark:
        break;
    }
  }
  return steps;
}

}  // namespace test_support
