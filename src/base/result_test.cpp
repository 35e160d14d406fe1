#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nuvra {
namespace {

enum class Failure { refused, lost };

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

  const StatusOf<Failure> done = Ok{};
  EXPECT_TRUE(done.ok());
  const StatusOf<Failure> refused = Failure::refused;
  EXPECT_EQ(refused.error(), Failure::refused);

  const Status text = Error{"send: x"};
  EXPECT_EQ(text.error(), "send: x");  // an Error gives its text
}

}  // namespace
}  // namespace nuvra
