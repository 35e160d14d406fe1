#include "main/process_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::main {
namespace {

struct ModeCase {
  std::vector<std::string> args;
  ProcessMode expected;
};

class ProcessModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProcessModeTest, OnlyTheExactOptionAsArgumentOneSelectsTheHelper) {
  EXPECT_EQ(process_mode(GetParam().args), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessModeTest,
    ::testing::Values(ModeCase{{"nuvra"}, ProcessMode::window}, ModeCase{{}, ProcessMode::window},
                      ModeCase{{"nuvra", "--vpn-helper", "50123", "tok"}, ProcessMode::vpn_helper},
                      ModeCase{{"nuvra", "--vpn-helper"}, ProcessMode::vpn_helper},
                      ModeCase{{"nuvra", "--VPN-HELPER", "50123", "tok"}, ProcessMode::window},
                      ModeCase{{"nuvra", "--vpn-helper=50123", "tok"}, ProcessMode::window},
                      ModeCase{{"nuvra", "--other", "--vpn-helper", "50123"}, ProcessMode::window},
                      ModeCase{{"nuvra", "--vpn-helper "}, ProcessMode::window},
                      ModeCase{{"nuvra", std::string("--vpn-helper\0x", 14)}, ProcessMode::window},
                      ModeCase{{"--vpn-helper"}, ProcessMode::window}));

}  // namespace
}  // namespace nuvra::main
