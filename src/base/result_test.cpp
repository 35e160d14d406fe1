/*
 * Tests Result with both failure kinds: a typed enum failure and the default Error text. It checks
 * the implicit constructors, the two pass-up macros used repeatedly in one scope, that each macro
 * evaluates its argument once, and that NUVRA_RETURN_IF_ERROR inside an unbraced if keeps the
 * caller's else.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nuvra {
namespace {

enum class Failure { refused, lost };

// Failure::lost goes through the E constructor. unique_ptr is move-only and is taken in by the
// converting template constructor.
Result<std::unique_ptr<int>, Failure> take(bool ok) {
  if (!ok) return Failure::lost;
  return std::make_unique<int>(7);  // built from a related type, moved in
}

TEST(Result, TypedFailuresTravelAsThemselves) {
  auto good = take(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, 7);
  auto bad = take(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Failure::lost);
  EXPECT_EQ(std::move(bad).take_error(), Failure::lost);

  // Ok{} goes through the T constructor of StatusOf<Failure>.
  const StatusOf<Failure> done = Ok{};
  EXPECT_TRUE(done.ok());
  const StatusOf<Failure> refused = Failure::refused;
  EXPECT_EQ(refused.error(), Failure::refused);

  // error() on an Error-based Result gives the string text, not the Error struct.
  const Status text = Error{"send: x"};
  EXPECT_EQ(text.error(), "send: x");  // an Error gives its text
}

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error{std::string("not a digit: ") + c};
  return c - '0';
}

// Two digits into a number: two uses of each statement in one scope, and a failure
// passed up into a Result of another value type.
Result<std::string> two_digits(const char* text, int& checked) {
  // The Error from a Result<int> moves into this Result<std::string> because both use Error as the
  // failure type.
  NUVRA_RETURN_IF_ERROR(parse_digit(text[0]));
  ++checked;
  NUVRA_RETURN_IF_ERROR(parse_digit(text[1]));
  ++checked;
  // Each use names its temporary from __COUNTER__, so these two declarations sit in one scope
  // without clashing.
  NUVRA_ASSIGN_OR_RETURN(const int tens, parse_digit(text[0]));
  int ones = -1;
  // Here lhs names an existing variable instead of declaring one.
  NUVRA_ASSIGN_OR_RETURN(ones, parse_digit(text[1]));
  return std::to_string(tens * 10 + ones);
}

TEST(Result, PassingFailuresUp) {
  struct Row {
    const char* text;
    const char* outcome;  // the number, or the failure's text
    int checked;          // how many digits were checked before the function ended
  } rows[] = {{"42", "42", 2}, {"x2", "not a digit: x", 0}, {"4y", "not a digit: y", 1}};
  for (const auto& row : rows) {
    int checked = 0;
    auto number = two_digits(row.text, checked);
    EXPECT_EQ(number ? *number : number.error(), row.outcome) << row.text;
    EXPECT_EQ(checked, row.checked) << row.text;
  }
}

StatusOf<Failure> hand_over(bool ok, std::unique_ptr<int>& out, int& calls) {
  // The comma expression runs once in the macro's temporary, so calls grows by exactly one per
  // hand_over call.
  NUVRA_ASSIGN_OR_RETURN(out, (++calls, take(ok)));
  NUVRA_RETURN_IF_ERROR(StatusOf<Failure>(Ok{}));
  return Ok{};
}

TEST(Result, PassingTypedFailuresUpEvaluatesOnce) {
  std::unique_ptr<int> out;
  int calls = 0;
  EXPECT_TRUE(hand_over(true, out, calls));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*out, 7);
  EXPECT_EQ(calls, 1);
  auto failed = hand_over(false, out, calls);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Failure::lost);
  EXPECT_EQ(calls, 2);
}

// The macro ends in an if that already has an else. The else below therefore pairs with if
// (wanted) and not with the macro's if.
Status checked_when(bool wanted, bool fails, int& reached) {
  if (wanted)
    NUVRA_RETURN_IF_ERROR(fails ? Status(Error{"failed"}) : Status(Ok{}));
  else
    reached = -1;
  ++reached;
  return Ok{};
}

// On a failure the function returns before ++reached, so reached stays 1. With wanted false,
// reached is set to -1 and then raised to 0.
TEST(Result, ReturnIfErrorKeepsTheCallersElse) {
  int reached = 0;
  EXPECT_TRUE(checked_when(true, false, reached));
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(checked_when(true, true, reached).error(), "failed");
  EXPECT_EQ(reached, 1);
  EXPECT_TRUE(checked_when(false, true, reached));
  EXPECT_EQ(reached, 0);
}

}  // namespace
}  // namespace nuvra
