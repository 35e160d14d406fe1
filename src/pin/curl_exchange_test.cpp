/*
 * Tests the header lines curl_header_lines builds for libcurl.
 */
#include "pin/curl_exchange.h"

#include <gtest/gtest.h>

namespace nuvra::pin {
namespace {

TEST(CurlHeaderLines, WritesEmptyValuesAndRemovesLibcurlDefaults) {
  const HeaderList headers = {{"Host", "api.test"}, {"X-Empty", ""}, {"Accept", "*/*"}};
  // An empty value is written as "Name;", which libcurl sends as an empty header, and empty
  // "Expect:" and, with a body, "Content-Type:" lines remove libcurl's own versions.
  EXPECT_EQ(curl_header_lines(headers, false),
            (std::vector<std::string>{"Host: api.test", "X-Empty;", "Accept: */*", "Expect:"}));
  EXPECT_EQ(curl_header_lines(headers, true),
            (std::vector<std::string>{"Host: api.test", "X-Empty;", "Accept: */*",
                                      "Content-Type:", "Expect:"}));
  // A header the caller already names, in any case, is not removed again.
  EXPECT_EQ(curl_header_lines({{"content-type", "application/json"}, {"EXPECT", "x"}}, true),
            (std::vector<std::string>{"content-type: application/json", "EXPECT: x"}));
}

}  // namespace
}  // namespace nuvra::pin
