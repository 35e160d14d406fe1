#include "url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

namespace nuvra::url {
namespace {

// The data holds a few lone UTF-16 surrogates, which a JSON reader cannot turn into UTF-8;
// the URL Standard takes its input as scalar values, where they become U+FFFD.
std::string replace_lone_surrogates(const std::string& text) {
  static const std::regex pair(R"(\\u[dD][89abAB][0-9a-fA-F]{2}\\u[dD][c-fC-F][0-9a-fA-F]{2})");
  static const std::regex lone(R"(\\u[dD][89a-fA-F][0-9a-fA-F]{2})");
  std::string out;
  std::size_t last = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), lone), end; it != end; ++it) {
    auto position = static_cast<std::size_t>(it->position());
    if (position < last) continue;
    std::string candidate = text.substr(position, 12);
    out += text.substr(last, position - last);
    if (std::regex_match(candidate, pair)) {
      out += candidate;
      last = position + 12;
    } else {
      out += "\\uFFFD";
      last = position + 6;
    }
  }
  return out + text.substr(last);
}

nlohmann::json load_cases() {
  std::ifstream in(std::string(NUVRA_SOURCE_DIR) + "/tests/data/urltestdata.json");
  EXPECT_TRUE(in) << "tests/data/urltestdata.json not found";
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// Rows that a later revision of the standard changed after this snapshot was taken: "^"
// joined the path percent-encode set, so "^" in a path is now written as "%5E". The
// reference implementation fails these two rows as well.
const char CARET_ROW_SUFFIX[] = "/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~";
const std::map<std::string, std::string> SKIPPED = {
    {std::string("foo://host") + CARET_ROW_SUFFIX, "path percent-encode set gained ^"},
    {std::string("wss://host") + CARET_ROW_SUFFIX, "path percent-encode set gained ^"},
};

// Every row, not only http and https: the others show that this is the standard's parser
// and not one merely close to it.
TEST(UrlStandardTest, RowsOfTheStandardsTestData) {
  int checked = 0;
  for (const auto& row : load_cases()) {
    if (!row.is_object()) continue;
    const std::string input = row["input"];
    if (SKIPPED.contains(input)) continue;
    SCOPED_TRACE("input " + row["input"].dump() + " base " + row["base"].dump());
    std::optional<Url> base;
    if (row["base"].is_string()) {
      base = parse_url(row["base"].get<std::string>());
      ASSERT_TRUE(base);
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    ++checked;
    if (row.contains("failure")) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), row["href"]);
    EXPECT_EQ(url->scheme + ":", row["protocol"]);
    EXPECT_EQ(url->username, row["username"]);
    EXPECT_EQ(url->password, row["password"]);
    std::string host = url->host.value_or("");
    EXPECT_EQ(host, row["hostname"]);
    EXPECT_EQ(url->port ? host + ":" + std::to_string(*url->port) : host, row["host"]);
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", row["port"]);
    EXPECT_EQ(url->pathname(), row["pathname"]);
    EXPECT_EQ(url->search(), row["search"]);
    EXPECT_EQ(url->hash(), row["hash"]);
  }
  EXPECT_EQ(checked, 601 - static_cast<int>(SKIPPED.size()));
}

TEST(UrlTest, EffectivePortFallsBackToTheSchemeDefault) {
  EXPECT_EQ(parse_url("http://a.test/")->effective_port(), 80);
  EXPECT_EQ(parse_url("https://a.test:443/")->port, std::nullopt);
  EXPECT_EQ(parse_url("https://a.test:8443/")->effective_port(), 8443);
  EXPECT_EQ(parse_url("mailto:x")->effective_port(), std::nullopt);
}

TEST(UrlTest, HostKnowsWhetherItIsAnAddress) {
  struct Row {
    std::string input;
    std::optional<std::string> base;
    std::string host;
    std::optional<std::string> address;  // ip_text of host_address
  };
  const Row rows[] = {
      {"http://198.18.0.7/", std::nullopt, "198.18.0.7", "198.18.0.7"},
      {"http://0x7f.1/", std::nullopt, "127.0.0.1", "127.0.0.1"},
      {"http://4294967295/", std::nullopt, "255.255.255.255", "255.255.255.255"},
      {"https://[2001:DB8::1]:8443/", std::nullopt, "[2001:db8::1]", "2001:db8::1"},
      {"http://[::ffff:1.2.3.4]/", std::nullopt, "[::ffff:102:304]", "::ffff:1.2.3.4"},
      {"http://example.test/", std::nullopt, "example.test", std::nullopt},
      {"http://1.2.3.4.example/", std::nullopt, "1.2.3.4.example", std::nullopt},
      {"foo://1.2.3.4/", std::nullopt, "1.2.3.4", std::nullopt},  // opaque host
      {"/next", "http://198.18.0.9/a", "198.18.0.9", "198.18.0.9"},
      {"//example.test/", "http://198.18.0.9/a", "example.test", std::nullopt},
      {"file://localhost/x", std::nullopt, "", std::nullopt},
      {"file://[::1]/x", std::nullopt, "[::1]", "::1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    std::optional<Url> base;
    if (row.base) base = parse_url(*row.base);
    const auto url = parse_url(row.input, base ? &*base : nullptr);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->host, row.host);
    ASSERT_EQ(url->host_address.has_value(), row.address.has_value());
    if (row.address) {
      EXPECT_EQ(ip_text(*url->host_address), *row.address);
    }
  }
}

}  // namespace
}  // namespace nuvra::url
