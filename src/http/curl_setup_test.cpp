/*
 * Runs the libcurl helpers on a real easy handle. It checks that CurlOptions keeps the first
 * refused option, and that append_curl_line and curl_list build one list in the order given. It
 * also checks that header lines use the empty-value form and drop libcurl's defaults unless the
 * caller set them.
 */
#include "http/curl_setup.h"

#include <gtest/gtest.h>

namespace nuvra::http {
namespace {

TEST(CurlSetup, OptionsKeepTheFirstRefusal) {
  // Global init must succeed before curl_easy_init; both calls return the one stored code.
  ASSERT_EQ(curl_global_ready(), CURLE_OK);
  ASSERT_EQ(curl_global_ready(), CURLE_OK);  // the second call only reports
  const CurlEasy easy(curl_easy_init());
  ASSERT_TRUE(easy);

  CurlOptions accepted(easy.get());
  accepted.set(CURLOPT_PROTOCOLS_STR, "https").set(CURLOPT_NOSIGNAL, 1L);
  EXPECT_EQ(accepted.result(), CURLE_OK);

  CurlOptions refused(easy.get());
  // NOSIGNAL is accepted and the unknown protocol name is refused. The SSLVERSION set is then
  // skipped, so the result stays CURLE_UNSUPPORTED_PROTOCOL.
  refused.set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "no-such-protocol")
      .set(CURLOPT_SSLVERSION, 1000L);  // refused too, but the first refusal is kept
  EXPECT_EQ(refused.result(), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST(CurlSetup, AppendedLinesFormOneList) {
  curl_slist* list = nullptr;
  ASSERT_TRUE(append_curl_line(list, "a: 1"));
  ASSERT_TRUE(append_curl_line(list, "b;"));
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "a: 1");
  ASSERT_NE(list->next, nullptr);
  EXPECT_STREQ(list->next->data, "b;");
  EXPECT_EQ(list->next->next, nullptr);
  // The raw list built with append_curl_line has no owner, so it is freed by hand; curl_list's
  // result frees itself.
  curl_slist_free_all(list);

  const std::vector<std::string> lines = {"x: 1", "y;"};
  const auto owned = curl_list(lines);
  ASSERT_TRUE(owned);
  ASSERT_NE(owned->get(), nullptr);
  EXPECT_STREQ(owned->get()->data, "x: 1");
  ASSERT_NE(owned->get()->next, nullptr);
  EXPECT_STREQ(owned->get()->next->data, "y;");
  EXPECT_EQ(owned->get()->next->next, nullptr);
}

TEST(CurlHeaderLines, WritesEmptyValuesAndRemovesLibcurlDefaults) {
  const HeaderList headers = {{"Host", "api.test"}, {"X-Empty", ""}, {"Accept", "*/*"}};
  EXPECT_EQ(curl_header_lines(headers, false),
            (std::vector<std::string>{"Host: api.test", "X-Empty;", "Accept: */*", "Expect:"}));
  EXPECT_EQ(curl_header_lines(headers, true),
            (std::vector<std::string>{"Host: api.test", "X-Empty;", "Accept: */*",
                                      "Content-Type:", "Expect:"}));
  // The names are compared ignoring case, so caller-given Content-Type and Expect suppress both
  // empty defaults and keep their received case.
  EXPECT_EQ(curl_header_lines({{"content-type", "application/json"}, {"EXPECT", "x"}}, true),
            (std::vector<std::string>{"content-type: application/json", "EXPECT: x"}));
}

}  // namespace
}  // namespace nuvra::http
