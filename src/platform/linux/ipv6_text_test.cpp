// Base's IPv6 reader against the C library's inet_pton: the tunnel's configuration and the
// URL parser read addresses through it, and both must take the texts the system takes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "base/ip_address.h"

namespace nuvra {
namespace {

void expect_same_as_inet_pton(const std::string& text) {
  std::array<std::uint8_t, 16> bytes{};
  const bool system_accepts = inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1;
  const auto parsed = parse_ipv6(text);
  ASSERT_EQ(parsed.has_value(), system_accepts) << testing::PrintToString(text);
  if (parsed) {
    EXPECT_EQ(parsed->bytes, bytes) << text;
  }
}

TEST(Ipv6TextAgainstInetPton, EveryShortTextOfColonsDotsAndDigits) {
  constexpr std::string_view ALPHABET = ":.1f0";
  std::string text;
  // Each length in turn, every text of that length over the alphabet.
  for (std::size_t length = 1; length <= 7; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      text.clear();
      for (std::size_t d : digits) text += ALPHABET[d];
      expect_same_as_inet_pton(text);
      if (testing::Test::HasFatalFailure()) return;
      std::size_t i = 0;
      while (i < length && ++digits[i] == ALPHABET.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
}

TEST(Ipv6TextAgainstInetPton, LongTextsBuiltFromGroupsAndSeparators) {
  const std::string_view pieces[] = {
      "0",       "1",         "fF",        "0000",     "ffff",  "12345",     "1.2.3.4",
      "0.0.0.0", "255.1.0.9", "256.1.1.1", "01.2.3.4", "1.2.3", "1.2.3.4.5", ":",
      "::",      ":::",       ".",         "g",        " ",     "%1",
  };
  std::mt19937 random(20240613);
  std::uniform_int_distribution<std::size_t> count(1, 17);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> separator(0, 3);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) {
      text += pieces[pick(random)];
      // Mostly one colon between pieces, so that many texts come close to valid.
      if (n > 1 && separator(random) != 0) text += ':';
    }
    expect_same_as_inet_pton(text);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace nuvra
