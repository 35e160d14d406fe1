/*
 * Tests header filtering, charset extraction, decoding with its UTF-8 fallback, and body reading
 * against FakeResponse, whose read_body returns a scripted outcome and records the limit it was
 * given.
 */
#include "net/response.h"

#include <gtest/gtest.h>

#include "net/error_texts.h"
#include "net/fetch_limits.h"

namespace nuvra::net {
namespace {

using namespace std::string_literals;

TEST(FilterResponseHeadersTest, GroupsByFirstAppearanceDropsCookiesEmptiesUnprintable) {
  // The cookie fields vanish, the values of b and of a gather under their first appearance, and
  // the 0xE9 byte in c empties its value while the tab in d is kept.
  HeaderList headers = {{"b", "1"},           {"set-cookie", "s=1"}, {"a", "x"},       {"b", "2"},
                        {"set-cookie2", "t"}, {"c", "caf\xe9"},      {"d", "tab\tok"}, {"a", "y"}};
  EXPECT_EQ(
      filter_response_headers(headers),
      (HeaderList{{"b", "1"}, {"b", "2"}, {"a", "x"}, {"a", "y"}, {"c", ""}, {"d", "tab\tok"}}));
}

TEST(CharsetLabelOfContentTypeTest, FirstCharsetParameterDecides) {
  // A value without a semicolon has no parameters, and an empty first charset ends the search with
  // "". Parameters without = are skipped, runs of quotes are stripped, and a non-printable byte
  // anywhere rejects the whole field.
  struct Row {
    std::string content_type;
    std::optional<std::string> label;
  } rows[] = {
      {"text/plain; charset=\"ISO-8859-1\"", "ISO-8859-1"},
      {"text/plain; CharSet = utf-8 ", "utf-8"},
      {"charset=windows-1251", std::nullopt},
      {"text/html; charset=; charset=windows-1251", ""},
      {"text/html; foo; x=1; charset=koi8-r", "koi8-r"},
      {"text/html;charset=\"\"latin1\"", "latin1"},
      {"text/html", std::nullopt},
      {"text/html; charset=caf\xe9", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(charset_label({{"content-type", row.content_type}}), row.label) << row.content_type;
  }
  // Only the first content-type field is read.
  EXPECT_EQ(charset_label({{"content-type", "text/plain; charset=koi8-r"},
                           {"content-type", "text/plain; charset=utf-8"}}),
            "koi8-r");
}

TEST(BuildFetchResponseTest, DecodesByCharsetWithUtf8Fallback) {
  struct Row {
    // The ISO-8859-1 label decodes 0x80 as the euro sign. Without a usable label, 0xCF is not
    // valid UTF-8 and becomes U+FFFD, and the FF FE byte order mark wins over the windows-1251
    // label.
    std::string content_type, body, text;
  } rows[] = {
      {"text/plain; charset=\"ISO-8859-1\"", "\x80", "\u20ac"},
      {"charset=windows-1251", "\xcf", "\ufffd"},
      {"text/html; charset=; charset=windows-1251", "\xcf", "\ufffd"},
      {"text/plain; charset=no-such-thing", "ol\xc3\xa1", "ol\u00e1"},
      {"text/plain; charset=windows-1251",
       "\xff\xfe"
       "a\0"s,
       "a"},
  };
  for (const auto& row : rows) {
    auto response = build_fetch_response(201, {{"content-type", row.content_type}}, row.body);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, row.text) << row.content_type;
  }
}

// A general-client response with a scripted body read.
class FakeResponse final : public GeneralResponse {
 public:
  // length feeds announced_length, outcome is what read_body returns, and limit_seen and read
  // record the call.
  std::optional<std::uint64_t> length;
  Result<std::string, ClientError> outcome = std::string();
  std::size_t limit_seen = 0;
  bool read = false;

  std::uint16_t status() const override { return 200; }
  const HeaderList& headers() const override { return headers_; }
  std::optional<std::uint64_t> announced_length() const override { return length; }
  Result<std::string, ClientError> read_body(std::size_t limit) override {
    read = true;
    limit_seen = limit;
    return outcome;
  }

 private:
  HeaderList headers_ = {{"content-type", "text/plain"}};
};

TEST(ReadResponseBodyTest, AnnouncedLengthIsCheckedExceptForHead) {
  FakeResponse over;
  over.length = MAX_RESPONSE_BYTES + 1;
  auto refused = read_response_body(over, "GET");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), BODY_TOO_LARGE);
  // One byte over the limit in the announced length is refused before any read.
  EXPECT_FALSE(over.read);

  FakeResponse at_limit;
  at_limit.length = MAX_RESPONSE_BYTES;
  at_limit.outcome = std::string("x");
  EXPECT_TRUE(read_response_body(at_limit, "GET"));
  // A length exactly at the limit is read, with the limit itself passed to read_body.
  EXPECT_EQ(at_limit.limit_seen, MAX_RESPONSE_BYTES);

  FakeResponse head;
  head.length = 200'000'000;
  // The 200000000-byte length is ignored for HEAD, and the default empty outcome gives an empty
  // body.
  auto empty = read_response_body(head, "HEAD");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, "");
}

TEST(ReadResponseBodyTest, ReadFailuresAndOverflow) {
  ClientError timeout;
  timeout.timeout = true;
  timeout.cause = "cause";
  ClientError reset;
  reset.kind = ClientError::Kind::body;
  reset.cause = "reset by peer at https://x.test/";
  // A timeout gives a fixed text without its cause. Another failure is prefixed and its URL
  // replaced by <url>, and a read of limit + 1 bytes is refused as too large.
  struct Row {
    Result<std::string, ClientError> outcome;
    std::string error;
  } rows[] = {
      {timeout, "body: tempo esgotado (timeout)"},
      {reset, "body: falha no corpo: reset by peer at <url>"},
      {std::string(MAX_RESPONSE_BYTES + 1, 'x'), std::string(BODY_TOO_LARGE)},
  };
  for (auto& row : rows) {
    FakeResponse response;
    response.outcome = std::move(row.outcome);
    auto result = read_response_body(response, "GET");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.error);
  }
}

TEST(FilterResponseHeadersTest, ManyDistinctNamesStayCheap) {
  HeaderList headers;
  for (int i = 0; i < 40'000; ++i) headers.emplace_back("x-" + std::to_string(i), "v");
  // Repeating x-0 at the end makes it join the first group, so it appears second in the output and
  // nothing is dropped.
  headers.emplace_back("x-0", "again");
  auto start = std::chrono::steady_clock::now();
  HeaderList filtered = filter_response_headers(headers);
  // The time bound checks that grouping stays cheap with 40001 fields.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(filtered.size(), headers.size());
  EXPECT_EQ(filtered[1], (std::pair<std::string, std::string>{"x-0", "again"}));
  EXPECT_EQ(filtered.back(), (std::pair<std::string, std::string>{"x-39999", "v"}));
}

}  // namespace
}  // namespace nuvra::net
