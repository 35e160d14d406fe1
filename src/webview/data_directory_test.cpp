/*
 * Checks that the folder is the user folder joined with the identifier and "webview", and that
 * relative user folders and identifiers that could leave the folder are refused.
 */
#include "webview/data_directory.h"

#include <gtest/gtest.h>

namespace nuvra::webview {
namespace {

TEST(DataDirectoryTest, DependsOnlyOnTheUserFolderAndIdentifier) {
  Result<std::filesystem::path> path =
      webview_data_directory("/home/ana/.local/share", "one.nuvratv.desktop");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, "/home/ana/.local/share/one.nuvratv.desktop/webview");
}

TEST(DataDirectoryTest, RefusesIdentifiersThatLeaveTheFolder) {
  for (const char* identifier : {"", ".", "..", "a/b", "../x", "a\\b"}) {
    EXPECT_FALSE(webview_data_directory("/home/ana/.local/share", identifier).ok()) << identifier;
  }
  // The explicit length keeps the embedded NUL, which a plain C string would cut off after "one".
  EXPECT_FALSE(webview_data_directory("/home/ana", std::string_view("one\0two", 7)).ok());
}

TEST(DataDirectoryTest, RefusesARelativeUserFolder) {
  EXPECT_FALSE(webview_data_directory("relative/share", "one.nuvratv.desktop").ok());
}

}  // namespace
}  // namespace nuvra::webview
