/*
 * Table-driven checks of URL redaction, of the code-point cut, and of the choice of detail word
 * and cause.
 */
#include "net/client_error.h"

#include <gtest/gtest.h>

namespace nuvra::net {
namespace {

// The scheme match ignores case and may start inside a word, as the last row shows; a URL runs up
// to Unicode white space such as a no-break space, while an accented letter stays part of it.
TEST(RedactErrorTextTest, UrlsAreReplacedUpToWhiteSpace) {
  struct Row {
    std::string input, expected;
  } rows[] = {
      {"no urls here", "no urls here"},
      {"HTTPS://Host.test/path?token=1: refused", "<url> refused"},
      {"a http://x.test/ b https://y.test/ c", "a <url> b <url> c"},
      {"https://one.test http://two.test", "<url> <url>"},
      {"see http://x.test/\u00a0then", "see <url>\u00a0then"},
      {"see http://x.test/\u3000then", "see <url>\u3000then"},
      {"tail http://x.test/a\u00e9b", "tail <url>"},
      {"httpx://not-a-url http:/ also-not", "httpx://not-a-url http:/ also-not"},
      {"xhttp://x.test/y", "x<url>"},
  };
  for (const auto& row : rows) EXPECT_EQ(redact_error_text(row.input), row.expected) << row.input;
}

// The limit counts code points, not bytes: 300 two-byte letters pass whole, and the cut comes
// after replacement, so 298 letters plus a URL keep only the first two characters of the marker.
TEST(RedactErrorTextTest, CutsAtThreeHundredCodePoints) {
  EXPECT_EQ(redact_error_text(std::string(500, 'a')), std::string(300, 'a'));
  std::string two_byte;
  for (int i = 0; i < 300; ++i) two_byte += "\u00e9";
  EXPECT_EQ(redact_error_text(two_byte), two_byte);
  EXPECT_EQ(redact_error_text(two_byte + "x"), two_byte);
  std::string long_url = "https://" + std::string(400, 'u');
  EXPECT_EQ(redact_error_text(std::string(298, 'a') + long_url), std::string(298, 'a') + "<u");
}

TEST(DescribeRequestErrorTest, WordsAndCauses) {
  using Kind = ClientError::Kind;
  auto error = [](Kind kind, bool timeout, bool connect, std::string cause) {
    ClientError e;
    e.kind = kind;
    e.timeout = timeout;
    e.connect_failure = connect;
    e.cause = std::move(cause);
    return e;
  };
  struct Row {
    ClientError error;
    std::string expected;
  } rows[] = {
      {error(Kind::body, true, true, "ignored"), "tempo esgotado (timeout)"},
      {error(Kind::builder, false, true, "bad"), "pedido inválido: bad"},
      {error(Kind::body, false, true, "refused"), "falha de conexão: refused"},
      {error(Kind::body, false, false, ""), "falha no corpo"},
      {error(Kind::request, false, false, "io at http://x.test/"), "falha no envio: io at <url>"},
      {error(Kind::request, false, false, ""), "falha no envio"},
  };
  // A time-out returns its text alone and drops the cause; an empty cause adds no colon.
  for (const auto& row : rows) EXPECT_EQ(describe_request_error(row.error), row.expected);
}

}  // namespace
}  // namespace nuvra::net
