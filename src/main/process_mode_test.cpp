/*
 * Table-driven test of process_mode: each ModeCase pairs a command line with the mode it must
 * give. The near misses (upper case, an attached value, a trailing blank, an embedded NUL, the
 * option as argument zero or two) must all give the window process.
 */
#include "main/process_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::main {
namespace {

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  ProcessMode expected;
};

class ProcessModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ProcessModeTest, OnlyTheExactOptionAsArgumentOneSelectsTheHelper) {
  EXPECT_EQ(process_mode(GetParam().args), GetParam().expected);
}

// The name generator makes each case's name its test name; the nul_inside case passes length 14 so
// the NUL and the x after it stay in the string.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessModeTest,
    ::testing::Values(
        ModeCase{"program_only", {"nuvra"}, ProcessMode::window},
        ModeCase{"no_arguments", {}, ProcessMode::window},
        ModeCase{"option_port_and_token",
                 {"nuvra", "--vpn-helper", "50123", "tok"},
                 ProcessMode::vpn_helper},
        ModeCase{"option_alone", {"nuvra", "--vpn-helper"}, ProcessMode::vpn_helper},
        ModeCase{"upper_case", {"nuvra", "--VPN-HELPER", "50123", "tok"}, ProcessMode::window},
        ModeCase{"with_equals_sign", {"nuvra", "--vpn-helper=50123", "tok"}, ProcessMode::window},
        ModeCase{
            "as_argument_two", {"nuvra", "--other", "--vpn-helper", "50123"}, ProcessMode::window},
        ModeCase{"trailing_blank", {"nuvra", "--vpn-helper "}, ProcessMode::window},
        ModeCase{"nul_inside", {"nuvra", std::string("--vpn-helper\0x", 14)}, ProcessMode::window},
        ModeCase{"as_argument_zero", {"--vpn-helper"}, ProcessMode::window}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvra::main
