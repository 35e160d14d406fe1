#include "http/body_sink.h"

#include <gtest/gtest.h>

namespace nuvra::http {
namespace {

using namespace std::chrono_literals;

TEST(BodySink, PiecesUpToTheCapPassAndTheFirstThatWouldPassItStopsTheBodyForGood) {
  BodySink sink(10);
  EXPECT_TRUE(sink.admit(4));
  EXPECT_TRUE(sink.admit(6));  // exactly the cap
  EXPECT_FALSE(sink.over_cap());
  EXPECT_FALSE(sink.admit(1));
  EXPECT_TRUE(sink.over_cap());
  EXPECT_FALSE(sink.admit(0));  // nothing more after it
  EXPECT_EQ(sink.received(), 10u);

  BodySink lowered(100);
  ASSERT_TRUE(lowered.admit(20));
  lowered.lower_cap(20);
  EXPECT_FALSE(lowered.over_cap());
  lowered.lower_cap(19);
  EXPECT_TRUE(lowered.over_cap());
}

TEST(BodySink, IdleTimeCountsFromTheLastSignOfLife) {
  const auto start = Clock::now();
  BodySink sink(100);
  sink.note_activity(start);
  EXPECT_EQ(sink.idle_left(500ms, start + 200ms), Clock::duration(300ms));
  ASSERT_TRUE(sink.admit(1, start + 400ms));
  EXPECT_EQ(sink.idle_left(500ms, start + 600ms), Clock::duration(300ms));
  // A refused piece is a sign of life too: the transfer stops for the cap, not for time.
  EXPECT_FALSE(sink.admit(1000, start + 700ms));
  EXPECT_EQ(sink.idle_left(500ms, start + 1300ms), Clock::duration(-100ms));
}

TEST(BufferedBody, KeepsTheCapPlusOneProvingByteAndNoMore) {
  BufferedBody body(5);
  EXPECT_TRUE(body.take("abc"));
  EXPECT_FALSE(body.take("defghij"));
  EXPECT_TRUE(body.sink().over_cap());
  EXPECT_FALSE(body.take("more"));
  EXPECT_EQ(body.take_bytes(), "abcdef");

  BufferedBody exact(5);
  EXPECT_TRUE(exact.take("abcde"));
  EXPECT_EQ(exact.take_bytes(), "abcde");

  // Bytes taken under a higher cap are cut to the lower one plus the proving byte.
  BufferedBody lowered(100);
  ASSERT_TRUE(lowered.take("01234567890123456789"));
  lowered.lower_cap(10);
  EXPECT_TRUE(lowered.sink().over_cap());
  EXPECT_EQ(lowered.take_bytes(), "01234567890");
}

}  // namespace
}  // namespace nuvra::http
