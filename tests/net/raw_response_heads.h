// Response heads at the edges of what libcurl accepts, and what each path of `http_fetch`
// must make of them: the general client (tests/net, through the guard) and the pinned API
// transport (tests/pin). A test server sends a row's reply bytes as they stand when asked
// for "/raw/<hex of the reply>", then holds the connection open until the client leaves, so
// a client that waits for a body it should never read runs into its deadline instead; a
// row that closes asks for "/raw/<hex>/close", and the server closes once the bytes are out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nuvra::test {

struct RawHeadCase {
  const char* name;
  std::string reply;
  // What the page receives: the status and the fields (names in the reply are lower case,
  // so both paths report them alike); status 0 when the call fails instead.
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  // The failure texts when status is 0.
  std::string general_error;
  std::string api_error;
  // The body the page receives when the call succeeds.
  std::string body = "hi";
  // The server closes the connection once the reply is out.
  bool then_close = false;
};

// Far more than any body the page may receive, announced by a response that has none.
inline constexpr const char* HUGE_LENGTH = "999999999999";

inline const std::vector<RawHeadCase>& raw_head_cases() {
  static const std::vector<RawHeadCase> cases = {
      {"two blanks before the code",
       "HTTP/1.1  200 OK\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      {"no reason phrase",
       "HTTP/1.1 200\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      {"HTTP/1.0",
       "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      {"a line of blanks inside the head",
       "HTTP/1.1 200 OK\r\na: 1\r\n \t \r\nb: 2\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"a", "1"}, {"b", "2"}, {"content-length", "2"}},
       "",
       ""},
      {"a folded field line",
       "HTTP/1.1 200 OK\r\na: 1\r\n  2\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"a", "1 2"}, {"content-length", "2"}},
       "",
       ""},
      {"a field name with a blank",
       "HTTP/1.1 200 OK\r\nbad name: x\r\nb: 2\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"b", "2"}, {"content-length", "2"}},
       "",
       ""},
      // libcurl ends the head at a line whose first byte is CR or LF, whatever follows on it.
      {"a head line that begins with CR",
       "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\rX\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      {"lines ended by LF alone",
       "HTTP/1.1 200 OK\ncontent-length: 2\n\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      {"status 99, which libcurl refuses",
       "HTTP/1.1 99 Low\r\ncontent-length: 2\r\n\r\nhi",
       0,
       {},
       "send: falha no envio: Unsupported response code in HTTP response",
       "send: Unsupported response code in HTTP response"},
      // The body is announced but never comes: reading it would wait for the deadline.
      {"status 600, whose body is never read",
       "HTTP/1.1 600 High\r\ncontent-length: 100\r\n\r\nhi",
       0,
       {},
       "send: falha no envio: Response status 600 is outside 200-599",
       "send: Response status 600 is outside 200-599"},
      // libcurl takes a 101 nobody asked for as the final head and would read on.
      {"an unasked-for 101 with bytes after it",
       "HTTP/1.1 101 Switching Protocols\r\nupgrade: x\r\n\r\nhi",
       0,
       {},
       "send: falha no envio: Response status 101 is outside 200-599",
       "send: Response status 101 is outside 200-599"},
      {"an interim 103 with a field, then the final head",
       "HTTP/1.1 103 Early Hints\r\nlink: </a.css>\r\n\r\n"
       "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhi",
       200,
       {{"content-length", "2"}},
       "",
       ""},
      // Neither status has a body whatever its head says: the client reads none, waits for
      // none (the held connection would bring the deadline) and refuses none as too large.
      {"a 204 announcing a huge length",
       std::string("HTTP/1.1 204 No Content\r\ncontent-length: ") + HUGE_LENGTH + "\r\n\r\n",
       204,
       {{"content-length", HUGE_LENGTH}},
       "",
       "",
       ""},
      {"a 304 announcing a huge length",
       std::string("HTTP/1.1 304 Not Modified\r\ncontent-length: ") + HUGE_LENGTH + "\r\n\r\n",
       304,
       {{"content-length", HUGE_LENGTH}},
       "",
       "",
       ""},
      // libcurl ends such an exchange without an error of its own (a Content-Length in the
      // cut head would make it one: the body's bytes missing).
      {"a head without its blank line, then the connection closes",
       "HTTP/1.1 200 OK\r\na: 1\r\n",
       0,
       {},
       "send: falha no envio: Server returned no complete response head",
       "send: Server returned no complete response head",
       "",
       true},
  };
  return cases;
}

inline std::string raw_reply_path(const RawHeadCase& row) {
  static const char* const DIGITS = "0123456789abcdef";
  std::string path = "/raw/";
  for (const unsigned char byte : row.reply) {
    path += DIGITS[byte >> 4];
    path += DIGITS[byte & 0x0F];
  }
  if (row.then_close) path += "/close";
  return path;
}

}  // namespace nuvra::test
