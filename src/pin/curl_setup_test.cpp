/*
 * Tests the libcurl set-up helpers: repeated global initialisation reports the same success,
 * CurlOptions keeps the first refused option, and appended lines chain in order into one list.
 */
#include "pin/curl_setup.h"

#include <gtest/gtest.h>

#include <memory>

namespace nuvra::pin {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

TEST(CurlSetup, OptionsKeepTheFirstRefusal) {
  ASSERT_EQ(curl_global_ready(), CURLE_OK);
  ASSERT_EQ(curl_global_ready(), CURLE_OK);  // the second call only reports
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  ASSERT_TRUE(easy);

  CurlOptions accepted(easy.get());
  accepted.set(CURLOPT_PROTOCOLS_STR, "https").set(CURLOPT_NOSIGNAL, 1L);
  EXPECT_EQ(accepted.result(), CURLE_OK);

  CurlOptions refused(easy.get());
  refused.set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "no-such-protocol")
      .set(CURLOPT_SSLVERSION, 1000L);  // refused too, but the first refusal is kept
  // The unknown protocol name is the first refusal, so the SSL version after it is never passed to
  // libcurl.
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
  // The test owns the list and frees every node itself.
  curl_slist_free_all(list);
}

}  // namespace
}  // namespace nuvra::pin
