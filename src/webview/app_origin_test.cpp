#include "webview/app_origin.h"

#include <gtest/gtest.h>

namespace nuvra::webview {
namespace {

TEST(AppOriginTest, PageUrlsLiveUnderTheOrigin) {
  EXPECT_EQ(app_page_url("index.html"), "nuvra://app/");
  EXPECT_EQ(app_page_url("/index.html"), "nuvra://app/");
  EXPECT_EQ(app_page_url("guide.html"), "nuvra://app/guide.html");
  EXPECT_EQ(app_page_url("(tabs)/index.html"), "nuvra://app/(tabs)/");
  EXPECT_EQ(app_page_url("notindex.html"), "nuvra://app/notindex.html");
  EXPECT_EQ(app_page_url(""), "nuvra://app/");
}

struct PathCase {
  const char* name;
  const char* uri;
  std::optional<std::string> path;
};

class RequestPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPathTest, KeepsThePathOfOwnRequestsOnly) {
  EXPECT_EQ(app_request_path(GetParam().uri), GetParam().path) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestPathTest,
    ::testing::Values(PathCase{"page", "nuvra://app/index.html", "/index.html"},
                      PathCase{"root", "nuvra://app/", "/"},
                      PathCase{"no_path", "nuvra://app", "/"},
                      PathCase{"query_and_fragment", "nuvra://app/live?x=1#top", "/live"},
                      PathCase{"query_without_path", "nuvra://app?x=1", "/"},
                      PathCase{"escapes_kept", "nuvra://app/(tabs)/search%20x",
                               "/(tabs)/search%20x"},
                      PathCase{"longer_host", "nuvra://application/index.html", std::nullopt},
                      PathCase{"host_with_suffix", "nuvra://app.evil/index.html", std::nullopt},
                      PathCase{"other_host", "nuvra://other/index.html", std::nullopt},
                      PathCase{"other_scheme", "https://app/index.html", std::nullopt},
                      PathCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvra::webview
