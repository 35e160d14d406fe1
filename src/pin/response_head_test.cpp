/*
 * Feeds fixed line sequences into ResponseHead and checks completion, status and fields
 * afterwards. Together the cases cover order and case of names, interim heads, trailers, folding,
 * and lines the parser passes over.
 */
#include "pin/response_head.h"

#include <gtest/gtest.h>

namespace nuvra::pin {
namespace {

// Only the state after the last line is checked, not the state after each line.
ResponseHead feed(const std::vector<std::string>& lines) {
  ResponseHead head;
  for (const auto& line : lines) head.add_line(line);
  return head;
}

TEST(ResponseHead, CollectsFieldsInOrderWithTheirCase) {
  // Names differing only in case stay separate entries in received order; blanks around "b=2" go,
  // and "X-Empty:" keeps an empty value.
  const auto head = feed({"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n",
                          "set-cookie:a=1\r\n", "Set-Cookie:  b=2  \r\n", "X-Empty:\r\n", "\r\n"});
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.headers(), (HeaderList{{"Content-Type", "text/plain"},
                                        {"set-cookie", "a=1"},
                                        {"Set-Cookie", "b=2"},
                                        {"X-Empty", ""}}));
}

TEST(ResponseHead, InformationalHeadsAreDiscardedAndTrailersIgnored) {
  // The field of the 100 head is gone once the 404 status line arrives, and the trailer after the
  // final blank line is never added.
  const auto head =
      feed({"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n",
            "X-Final: 1\r\n", "\r\n", "X-Trailer: 1\r\n", "\r\n"});
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 404);
  EXPECT_EQ(head.headers(), (HeaderList{{"X-Final", "1"}}));
}

TEST(ResponseHead, IncompleteOrOddLinesByTable) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool complete;
    std::uint16_t status;
    HeaderList headers;
  };
  // A lone 103 head stays incomplete, and a bare "\n" still ends a head. An unparsable status
  // leaves status 0 and no completion. A control byte and a CR inside the value survive, because
  // only blanks and tabs are trimmed.
  const std::vector<Case> cases = {
      {"no blank line yet", {"HTTP/1.1 200 OK\r\n", "A: 1\r\n"}, false, 200, {{"A", "1"}}},
      {"only an interim head", {"HTTP/1.1 103 Early Hints\r\n", "\r\n"}, false, 103, {}},
      {"folded continuation",
       {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", " \t2\r\n", "\n"},
       true,
       200,
       {{"A", "1 2"}}},
      {"line without colon", {"HTTP/1.1 200 OK\r\n", "garbage\r\n", "\r\n"}, true, 200, {}},
      {"status without reason", {"HTTP/1.1 204\r\n", "\r\n"}, true, 204, {}},
      {"status not a number", {"HTTP/1.1 2x0 OK\r\n", "\r\n"}, false, 0, {}},
      {"name not a token, with its continuation",
       {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "Bad Name: x\r\n", " y\r\n", "\r\n"},
       true,
       200,
       {{"A", "1"}}},
      {"only blanks and tabs around a value are trimmed",
       {"HTTP/1.1 200 OK\r\n",
        "A: \t\x0b"
        "1\r \r\n",
        "\r\n"},
       true,
       200,
       {{"A",
         "\x0b"
         "1\r"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto head = feed(c.lines);
    EXPECT_EQ(head.complete(), c.complete);
    EXPECT_EQ(head.status(), c.status);
    EXPECT_EQ(head.headers(), c.headers);
  }
}

}  // namespace
}  // namespace nuvra::pin
