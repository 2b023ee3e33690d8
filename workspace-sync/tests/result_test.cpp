/*
 * Tests Result. The stored tag, not the types, decides success or failure. value_or falls back
 * only on failure, a move-only value can be taken out of an rvalue Result, and Result<void, E>
 * carries only the error. Reading the wrong side aborts with a message. ok() and err() build the
 * two sides, and the tests rely on them converting to the declared Result type.
 */
#include "mivora/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mivora {
namespace {

// Same type on both sides: only the tag decides which one it is.
Result<std::string, std::string> lookup(bool found) {
  // The string literal converts to the std::string error type.
  if (!found) return err("no such entry");
  return ok(std::string("entry"));
}

TEST(Result, TagDecidesSuccessEvenWhenValueAndErrorShareAType) {
  const auto found = lookup(true);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found.ok());
  EXPECT_EQ(found.value(), "entry");

  const auto missing = lookup(false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such entry");
}

TEST(Result, ValueOrGivesTheFallbackOnlyOnFailure) {
  const Result<int, std::string> success = ok(7);
  const Result<int, std::string> failure = err(std::string("broken"));
  EXPECT_EQ(success.value_or(0), 7);
  EXPECT_EQ(failure.value_or(0), 0);
}

TEST(Result, MoveOnlyValueCanBeTakenOut) {
  Result<std::unique_ptr<int>, std::string> made = ok(std::make_unique<int>(42));
  // value() on an rvalue moves the unique_ptr out of made, which is not read afterwards.
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 42);

  Result<std::unique_ptr<int>, std::string> failed = err("no memory");
  EXPECT_EQ(std::move(failed).value_or(nullptr), nullptr);
}

TEST(Result, VoidResultCarriesOnlyTheFailure) {
  const Result<void, std::string> done = ok();
  EXPECT_TRUE(done);
  const Result<void, std::string> refused = err("read-only");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "read-only");
}

// The default build defines NDEBUG, so these fail there if the checks are
// ever turned back into asserts.
TEST(ResultDeathTest, ReadingTheWrongSideAborts) {
  using Number = Result<int, std::string>;
  const Number failure = err(std::string("broken"));
  EXPECT_DEATH((void)failure.value(), "value\\(\\) called on a failure");
  // A temporary failure read through the rvalue overload aborts the same way.
  EXPECT_DEATH((void)Number(err(std::string("x"))).value(), "on a failure");

  const Number success = ok(7);
  EXPECT_DEATH((void)success.error(), "error\\(\\) called on a success");
  const Result<void, std::string> done = ok();
  EXPECT_DEATH((void)done.error(), "on a success");
}

}  // namespace
}  // namespace mivora
