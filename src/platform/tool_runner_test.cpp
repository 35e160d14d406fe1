#include "platform/tool_runner.h"

#include <gtest/gtest.h>

namespace nuvra::platform {
namespace {

TEST(DecodeToolOutput, ReplacesInvalidUtf8AndTrims) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  ok\r\n", "ok"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},  // a byte-order mark is no white space
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3(", "\xEF\xBF\xBD("},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE3\x80\x80 Ethernet 2\xC2\xA0\n", "Ethernet 2"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(decode_tool_output(raw), text) << raw;
}

}  // namespace
}  // namespace nuvra::platform
