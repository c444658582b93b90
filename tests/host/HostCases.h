#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "tests/host/HostFixture.h"

namespace host_test {

enum class Presenter { kNone, kDX9Ex, kDXVA };

inline Presenter KindOf(const DX9VideoControl& host) {
  if (DX9VideoControlTestAccess::DX9ExPresenter(host))
    return Presenter::kDX9Ex;
  if (DX9VideoControlTestAccess::DXVAPresenter(host))
    return Presenter::kDXVA;
  return Presenter::kNone;
}

// The first load of two hosts in turn, from the mode each finds.
struct TwoHostsCase {
  const char* name;
  std::int32_t modeBefore;
  bool capableAdapter;  // auto mode only: whether the scripted adapter offers DXVA-HD
  Presenter first, second;
  std::intptr_t firstHandle, secondHandle;
  std::size_t probesOnFirst, probesOnSecond;
  std::int32_t modeAfter;
};
// Test names show the case, not its bytes (which hold an address).
inline void PrintTo(const TwoHostsCase& c, std::ostream* os) {
  *os << c.name;
}

// Modes fixed before the first load: no probe runs, so every platform answers alike.
inline constexpr TwoHostsCase kFixedModeCases[] = {
    {"FixedDX9", DX9VideoControl::kDX9Mode, true, Presenter::kDX9Ex, Presenter::kDX9Ex, 1, 2, 0, 0,
     DX9VideoControl::kDX9Mode},
    {"FixedDXVAHD", DX9VideoControl::kDXVAHDMode, true, Presenter::kDXVA, Presenter::kDXVA, 1, 2, 0,
     0, DX9VideoControl::kDXVAHDMode},
    {"UnknownMode", 7, true, Presenter::kNone, Presenter::kNone, -1, -1, 0, 0, 7},
    {"NegativeMode", -1, true, Presenter::kNone, Presenter::kNone, -1, -1, 0, 0, -1},
};

// What two hosts got from their first loads: kinds, handles, the mode; a presenter is the host's
// only child, registered under the host's handle.
inline void ExpectTwoHostsOutcome(const TwoHostsCase& c, const DX9VideoControl& first,
                                  const DX9VideoControl& second) {
  EXPECT_EQ(KindOf(first), c.first);
  EXPECT_EQ(KindOf(second), c.second);
  EXPECT_EQ(first.Handle(), c.firstHandle);
  EXPECT_EQ(second.Handle(), c.secondHandle);
  EXPECT_EQ(DX9VideoControlTestAccess::Mode(), c.modeAfter);
  EXPECT_EQ(DX9VideoControl::Mode(), c.modeAfter);
  for (const DX9VideoControl* host : {&first, &second}) {
    const bool has = KindOf(*host) != Presenter::kNone;
    EXPECT_EQ(host->Children().Count(), has ? 1u : 0u);
    if (has) {
      EXPECT_NE(renderer::Registrations::Find(static_cast<std::uint32_t>(host->Handle())), nullptr);
    }
  }
}

}  // namespace host_test
