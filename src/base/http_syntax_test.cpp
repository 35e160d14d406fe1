/*
 * Checks the token, field-value, blank-trimming and header-lookup helpers on separators, control
 * bytes and bytes from 0x80 up.
 */
#include "base/http_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvra {
namespace {

TEST(HttpToken, AcceptsOnlyTchar) {
  for (std::string_view good : {"GET", "x-custom_1", "!#$%&'*+-.^_`|~", "A9z"}) {
    EXPECT_TRUE(is_http_token(good)) << good;
  }
  // Separators such as ":", "@" or "/", blanks, tabs and bytes from 0x80 up are not token
  // characters.
  for (std::string_view bad : {"", "a b", "a:b", "a\tb", "caf\xC3\xA9", "(x)", "a/b", "\"q\"",
                               "a@b", "[x]", "{x}", "a,b", "a;b", "a=b", "a?b", "a\\b"}) {
    EXPECT_FALSE(is_http_token(bad)) << bad;
  }
  // The length is given so the NUL stays inside the view instead of ending the literal.
  EXPECT_FALSE(is_http_token(std::string_view("a\0b", 3)));
  EXPECT_FALSE(is_http_token("a\x7F"));
}

TEST(HttpFieldValue, RefusesControlsThatCouldSplitALine) {
  // Tabs and bytes from 0x80 up are allowed in a value though refused in a token.
  for (std::string_view good : {"", "text/html; q=0.9", "a\tb", "caf\xC3\xA9", "\x80\xFF", " ~"}) {
    EXPECT_TRUE(is_http_field_value(good)) << good;
  }
  // CR or LF, alone or together, DEL and any control below 0x20 but tab are refused.
  for (std::string_view bad : {"a\r\nX-Injected: 1", "a\nb", "a\rb", "\x7F", "\x1F", "\x0B"}) {
    EXPECT_FALSE(is_http_field_value(bad)) << bad;
  }
  EXPECT_FALSE(is_http_field_value(std::string_view("a\0b", 3)));
}

TEST(HttpBlanks, OnlyBlanksAndTabsAreTrimmed) {
  EXPECT_EQ(trim_http_blanks(" \t a b \t "), "a b");
  EXPECT_EQ(trim_http_blanks(" \t "), "");
  EXPECT_EQ(trim_http_blanks("\ra\v"), "\ra\v");  // control bytes stay for the caller to judge
}

TEST(HasHeader, NamesMatchIgnoringAsciiCase) {
  const HeaderList headers = {{"Content-Type", "text/plain"}, {"x-a", ""}};
  EXPECT_TRUE(has_header(headers, "content-type"));
  EXPECT_TRUE(has_header(headers, "X-A"));
  EXPECT_FALSE(has_header(headers, "content"));
  // An empty list holds no field.
  EXPECT_FALSE(has_header({}, "accept"));
}

}  // namespace
}  // namespace nuvra
