#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "renderer/ScriptableRenderer.h"

namespace fuzz {

// One call that the model says the presenter makes on the renderer interface.
struct ExpectedCall {
  renderer::ScriptableRenderer::Op op = renderer::ScriptableRenderer::Op::kLog;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::intptr_t window = 0;
  std::int32_t level = 0;
  std::string text;

  friend bool operator==(const ExpectedCall& a, const ExpectedCall& b) {
    return a.op == b.op && a.width == b.width && a.height == b.height && a.window == b.window &&
           a.level == b.level && a.text == b.text;
  }
  friend std::ostream& operator<<(std::ostream& out, const ExpectedCall& c) {
    using Op = renderer::ScriptableRenderer::Op;
    switch (c.op) {
      case Op::kSetScreenSize:
        return out << "setScreenSize(" << c.width << ", " << c.height << ")";
      case Op::kSetWindow:
        return out << "setWindow(" << c.window << ")";
      case Op::kRenderFrame:
        return out << "renderFrame(" << c.width << ", " << c.height << ")";
      case Op::kLog:
        return out << "log(" << c.level << ", \"" << c.text << "\")";
    }
    return out << "?";
  }
};

inline std::ostream& operator<<(std::ostream& out, const std::vector<ExpectedCall>& calls) {
  out << "[";
  for (std::size_t i = 0; i < calls.size(); ++i)
    out << (i ? ", " : "") << calls[i];
  return out << "]";
}

// What the harness has scripted for one kind of renderer call: results in turn, then 0. The
// model answers from this mirror as the renderer answers from its script.
class ScriptMirror {
 public:
  void Set(std::int32_t next) { results_ = {next}; }
  std::int32_t Answer() {
    if (results_.empty())
      return 0;
    const std::int32_t result = results_.front();
    results_.pop_front();
    return result;
  }

 private:
  std::deque<std::int32_t> results_;
};

inline ExpectedCall CallOf(renderer::ScriptableRenderer::Op op) {
  ExpectedCall call;
  call.op = op;
  return call;
}

inline ExpectedCall LogCall(std::int32_t level, std::string text) {
  ExpectedCall call = CallOf(renderer::ScriptableRenderer::Op::kLog);
  call.level = level;
  call.text = std::move(text);
  return call;
}

// The renderer's calls since the last step, as the model's form.
inline std::vector<ExpectedCall> ObservedCalls(const renderer::ScriptableRenderer& r) {
  std::vector<ExpectedCall> calls;
  for (const auto& c : r.Calls()) {
    ExpectedCall e = CallOf(c.op);
    e.width = c.width;
    e.height = c.height;
    e.window = c.window;
    e.level = c.level;
    e.text = c.text;
    calls.push_back(std::move(e));
  }
  return calls;
}

}  // namespace fuzz
