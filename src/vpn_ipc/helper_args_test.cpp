/*
 * Table tests of which port texts the parser accepts, and of how read_helper_args takes the port
 * and token by position.
 */
#include "vpn_ipc/helper_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::vpn_ipc {
namespace {

TEST(HelperArgs, PortIsDecimalOneTo65535WithAnOptionalPlus) {
  // Leading zeros are accepted (00080 is 80). Blanks, a second plus, a minus, hex, 0, and values
  // past 65535, even ones beyond 64 bits, all give 0.
  const struct {
    const char* text;
    std::uint16_t port;
  } rows[] = {
      {"443", 443},
      {"+443", 443},
      {"1", 1},
      {"65535", 65535},
      {"00080", 80},
      {"0", 0},
      {"65536", 0},
      {"-1", 0},
      {"abc", 0},
      {"", 0},
      {"+", 0},
      {" 443", 0},
      {"443 ", 0},
      {"4 43", 0},
      {"++443", 0},
      {"0x50", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_helper_port(row.text), row.port) << row.text;
}

TEST(HelperArgs, TokenIsTakenUnchangedAndMissingPartsAreEmpty) {
  const std::string token(64, 'a');
  using Args = std::vector<std::string>;
  // Extra arguments are dropped, the token keeps its blanks and newline, a short token is still
  // taken, and an out-of-range port gives 0 without losing the token.
  const struct {
    Args args;
    std::uint16_t port;
    std::string token;
  } rows[] = {
      {{"nuvra", "--vpn-helper", "+8080", token, "extra"}, 8080, token},
      {{"nuvra", "--vpn-helper", "8080", " " + token + "\n"}, 8080, " " + token + "\n"},
      {{"nuvra", "--vpn-helper", "8080", "short"}, 8080, "short"},
      {{"nuvra", "--vpn-helper", "8080"}, 8080, ""},
      {{"nuvra", "--vpn-helper"}, 0, ""},
      {{"nuvra", "--vpn-helper", "70000", token}, 0, token},
  };
  for (const auto& row : rows) {
    const HelperArgs read = read_helper_args(row.args);
    EXPECT_EQ(read.port, row.port);
    EXPECT_EQ(read.token, row.token);
  }
}

}  // namespace
}  // namespace nuvra::vpn_ipc
