#pragma once

#include <gtest/gtest.h>

#include <string>

#include "WindowBackEnd.h"

namespace player::testing {

// The live window's tests, one body for every back-end: each back-end's file instantiates them
// with its own, as INSTANTIATE_TEST_SUITE_P(Name, PlayerWindowTest, Values(&backEnd),
// BackEndName).
class PlayerWindowTest : public ::testing::TestWithParam<WindowBackEnd*> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

std::string BackEndName(const ::testing::TestParamInfo<WindowBackEnd*>& info);

}  // namespace player::testing
