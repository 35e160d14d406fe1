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
  const char* uri;
  std::optional<std::string> path;
};

class RequestPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(RequestPathTest, KeepsThePathOfOwnRequestsOnly) {
  EXPECT_EQ(app_request_path(GetParam().uri), GetParam().path) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequestPathTest,
    ::testing::Values(PathCase{"nuvra://app/index.html", "/index.html"},
                      PathCase{"nuvra://app/", "/"}, PathCase{"nuvra://app", "/"},
                      PathCase{"nuvra://app/live?x=1#top", "/live"},
                      PathCase{"nuvra://app?x=1", "/"},
                      PathCase{"nuvra://app/(tabs)/search%20x", "/(tabs)/search%20x"},
                      PathCase{"nuvra://application/index.html", std::nullopt},
                      PathCase{"nuvra://app.evil/index.html", std::nullopt},
                      PathCase{"nuvra://other/index.html", std::nullopt},
                      PathCase{"https://app/index.html", std::nullopt},
                      PathCase{"", std::nullopt}));

}  // namespace
}  // namespace nuvra::webview
