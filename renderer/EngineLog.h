#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace renderer {

// A line that a control wrote through the sample engine's log, formatted, with its level as the
// control passed it.
struct EngineLogLine {
  std::uint32_t stream = 0;
  std::int32_t controlType = 0;
  std::uint32_t controlId = 0;
  std::int32_t level = 0;
  std::string text;
};

// Where the sample engine's log lines go. Called on whichever thread the control logged from
// (the UI thread, an engine thread, the finaliser thread), with no engine lock held; it must be
// safe to call from several threads at once.
using EngineLogSink = std::function<void(const EngineLogLine&)>;

}  // namespace renderer
