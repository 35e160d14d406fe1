/*
 * Feeds ResponseHead lines, each paired with the status libcurl would report for its head, then
 * checks completeness, final status and the fields kept. feed can call finish to act as the client
 * going on to the body. It then checks that finish agrees with final_status. Cases cover field
 * order and case, interim heads, trailers, the 200-599 range, folding, skipped lines and the trim
 * rule.
 */
#include "http/response_head.h"

#include <gtest/gtest.h>

#include <optional>

namespace nuvra::http {
namespace {

// A line and the status the client had read for the head it belongs to.
struct Line {
  std::string text;
  // 200 by default, so most lines need no status; only the line ending a head reads it.
  long client_status = 200;
};

ResponseHead feed(const std::vector<Line>& lines, bool ended = false) {
  ResponseHead head;
  for (const auto& line : lines) head.add_line(line.text, line.client_status);
  if (ended) {
    const auto status = head.finish();
    // finish must report the same success or refusal as a later final_status.
    EXPECT_EQ(status.ok(), head.final_status().ok());
  }
  return head;
}

TEST(ResponseHead, CollectsFieldsInOrderWithTheirCase) {
  const auto head = feed({{"HTTP/1.1 200 OK\r\n"},
                          {"Content-Type: text/plain\r\n"},
                          {"set-cookie:a=1\r\n"},
                          {"Set-Cookie:  b=2  \r\n"},
                          {"X-Empty:\r\n"},
                          {"\r\n"}});
  EXPECT_TRUE(head.complete());
  ASSERT_TRUE(head.final_status());
  EXPECT_EQ(*head.final_status(), 200);
  EXPECT_EQ(head.headers(), (HeaderList{{"Content-Type", "text/plain"},
                                        {"set-cookie", "a=1"},
                                        {"Set-Cookie", "b=2"},
                                        {"X-Empty", ""}}));
}

TEST(ResponseHead, InterimHeadsAreDiscardedWhenTheClientReadsOnAndTrailersIgnored) {
  // The line after the 100 head's ending discards that head, so X-Interim is lost. The X-Trailer
  // line comes after the complete 404 head and changes nothing.
  const auto head = feed({{"HTTP/1.1 100 Continue\r\n", 100},
                          {"X-Interim: 1\r\n", 100},
                          {"\r\n", 100},
                          {"HTTP/1.1 404 Not Found\r\n", 404},
                          {"X-Final: 1\r\n", 404},
                          {"\r\n", 404},
                          {"X-Trailer: 1\r\n", 404},
                          {"\r\n", 404}},
                         true);
  EXPECT_TRUE(head.complete());
  ASSERT_TRUE(head.final_status());
  EXPECT_EQ(*head.final_status(), 404);
  EXPECT_EQ(head.headers(), (HeaderList{{"X-Final", "1"}}));
}

TEST(ResponseHead, LinesAndStatusesByTable) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    bool ended;  // the client went on to the body or ended the exchange
    bool complete;
    std::optional<std::uint16_t> status;  // nothing: the final status is refused
    HeaderList headers;
  };
  // A status line's own text is never parsed: "http/1.0 201 Made" yields 200, the Line default.
  // The 103 head stays incomplete without finish. The 101 head ended with finish is complete but
  // refused, being below 200.
  const std::vector<Case> cases = {
      {"no blank line yet",
       {{"HTTP/1.1 200 OK\r\n"}, {"A: 1\r\n"}},
       false,
       false,
       {},
       {{"A", "1"}}},
      {"an interim head the client has not read past",
       {{"HTTP/1.1 103 Early Hints\r\n", 103}, {"\r\n", 103}},
       false,
       false,
       {},
       {}},
      // libcurl takes a 101 it did not ask for as the final head and hands over its body.
      {"an informational head the client ended on",
       {{"HTTP/1.1 101 Switching Protocols\r\n", 101}, {"Upgrade: x\r\n", 101}, {"\r\n", 101}},
       true,
       true,
       {},
       {{"Upgrade", "x"}}},
      // The status line's own text is never read: libcurl's status is the one.
      {"status line as the client read it, two blanks",
       {{"HTTP/1.1  200 OK\r\n"}, {"\r\n"}},
       false,
       true,
       200,
       {}},
      {"status line in lower case", {{"http/1.0 201 Made\r\n"}, {"\r\n"}}, false, true, 200, {}},
      {"status without reason", {{"HTTP/1.1 204\r\n", 204}, {"\r\n", 204}}, false, true, 204, {}},
      {"highest page status", {{"HTTP/1.1 599 x\r\n", 599}, {"\r\n", 599}}, false, true, 599, {}},
      {"status above the page's range",
       {{"HTTP/1.1 600 x\r\n", 600}, {"\r\n", 600}},
       false,
       true,
       {},
       {}},
      {"no status at all", {{"HTTP/1.1 x\r\n", 0}, {"\r\n", 0}}, false, true, {}, {}},
      {"folded continuation",
       {{"HTTP/1.1 200 OK\r\n"}, {"A: 1\r\n"}, {" \t2\r\n"}, {"\n"}},
       false,
       true,
       200,
       {{"A", "1 2"}}},
      {"a line of blanks inside the head",
       {{"HTTP/1.1 200 OK\r\n"}, {"A: 1\r\n"}, {" \t \r\n"}, {"B: 2\r\n"}, {"\r\n"}},
       false,
       true,
       200,
       {{"A", "1"}, {"B", "2"}}},
      // As libcurl reads it: what follows the CR on that line is not looked at.
      {"a line beginning with CR ends the head",
       {{"HTTP/1.1 200 OK\r\n"}, {"A: 1\r\n"}, {"\rB: 2\n"}},
       false,
       true,
       200,
       {{"A", "1"}}},
      {"a line beginning with CR ends an interim head too",
       {{"HTTP/1.1 100 Continue\r\n", 100},
        {"X-Interim: 1\r\n", 100},
        {"\rX\n", 100},
        {"HTTP/1.1 200 OK\r\n"},
        {"A: 1\r\n"},
        {"\r\n"}},
       false,
       true,
       200,
       {{"A", "1"}}},
      {"line without colon",
       {{"HTTP/1.1 200 OK\r\n"}, {"garbage\r\n"}, {"\r\n"}},
       false,
       true,
       200,
       {}},
      {"name not a token, with its continuation",
       {{"HTTP/1.1 200 OK\r\n"}, {"A: 1\r\n"}, {"Bad Name: x\r\n"}, {" y\r\n"}, {"\r\n"}},
       false,
       true,
       200,
       {{"A", "1"}}},
      {"only blanks and tabs around a value are trimmed",
       {{"HTTP/1.1 200 OK\r\n"},
        {"A: \t\x0b"
         "1\r \r\n"},
        {"\r\n"}},
       false,
       true,
       200,
       {{"A",
         "\x0b"
         "1\r"}}},
  };
  // In the folding case, " \t2" trims to "2" and joins "1" with one space to give "1 2". A line of
  // only blanks trims to nothing and adds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto head = feed(c.lines, c.ended);
    EXPECT_EQ(head.complete(), c.complete);
    // The status is checked only for complete heads, since final_status refuses every incomplete
    // one alike.
    if (c.complete) {
      const auto status = head.final_status();
      EXPECT_EQ(status.ok(), c.status.has_value());
      if (status && c.status) {
        EXPECT_EQ(*status, *c.status);
      }
    }
    // Fields are checked even for open heads, so the first case keeps A: 1. In the trim case, "
    // \t\x0b1\r \r\n" loses its trailing CR LF, then the blank and tab in front and the blank at
    // the end, leaving "\x0b1\r".
    EXPECT_EQ(head.headers(), c.headers);
  }
}

TEST(ResponseHead, ARefusedStatusNamesItselfAndTheRange) {
  // The head is complete, so the refusal names 999 and the range rather than a missing head.
  const auto head = feed({{"HTTP/1.1 999 x\r\n", 999}, {"\r\n", 999}});
  ASSERT_FALSE(head.final_status());
  EXPECT_EQ(head.final_status().error(), "Response status 999 is outside 200-599");
  // A status line alone has no ending line, so it is refused as an incomplete head.
  EXPECT_FALSE(feed({{"HTTP/1.1 200 OK\r\n"}}).final_status());
}

}  // namespace
}  // namespace nuvra::http
