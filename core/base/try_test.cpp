/*
 * Exercises the try macros in plain functions, lambdas and a coroutine. `number` and `check`
 * supply a value, a void success or a string error; `sum_text` and `doubled` pass that error on as
 * a `Wrapped`, which works because `Wrapped` converts from a string. The coroutine is driven to
 * its result by `block_on`.
 */
#include "core/base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/testing/block_on.h"
#include "core/testing/kit.h"

namespace vellicor {
namespace {

// An error type of a higher layer that takes a lower one's text.
struct Wrapped {
  Wrapped(std::string text) : text(std::move(text)) {}  // NOLINT: converts on purpose
  std::string text;
};

std::expected<int, std::string> number(int n) {
  if (n < 0) return std::unexpected("negative: " + std::to_string(n));
  return n;
}

std::expected<void, std::string> check(bool ok) {
  if (!ok) return std::unexpected(std::string("check failed"));
  return {};
}

// Records how far it got, so a test sees that an error leaves at once.
std::expected<std::string, Wrapped> sum_text(int a, int b, bool checked, int& reached) {
  const int x = VELLICOR_TRY(number(a));
  reached = 1;
  const int y = VELLICOR_TRY(number(b));
  reached = 2;
  // A void success has no value to give, so the macro stands as a statement and matters only for
  // leaving on an error.
  VELLICOR_TRY(check(checked));
  reached = 3;
  return std::to_string(x + y);
}

TEST(Try, GivesTheValueOrLeavesWithTheErrorAtOnce) {
  struct Case {
    int a, b;
    bool checked;
    std::expected<std::string, std::string> result;
    // How many of the three checked steps passed: with -7 as `b` only the first did, so it stays
    // 1.
    int reached;
  };
  const Case cases[] = {
      {2, 3, true, "5", 3},
      {-1, 3, true, std::unexpected("negative: -1"), 0},
      {2, -7, true, std::unexpected("negative: -7"), 1},
      {2, 3, false, std::unexpected("check failed"), 2},
  };
  for (const Case& c : cases) {
    int reached = 0;
    auto got = sum_text(c.a, c.b, c.checked, reached);
    EXPECT_EQ(got.has_value(), c.result.has_value()) << c.a << " " << c.b;
    if (got && c.result) {
      EXPECT_EQ(*got, *c.result);
    } else if (!got && !c.result) {
      EXPECT_EQ(got.error().text, c.result.error());
    }
    EXPECT_EQ(reached, c.reached) << c.a << " " << c.b;
  }
}

TEST(Try, EvaluatesItsOperandOnceAndMovesOnlyATemporary) {
  int calls = 0;
  auto counted = [&]() -> std::expected<std::unique_ptr<int>, std::string> {
    ++calls;
    return std::make_unique<int>(7);
  };
  auto take = [&]() -> std::expected<int, std::string> {
    // A `unique_ptr` cannot be copied, so this compiles only if the macro moves the value out of
    // the temporary. `calls` would pass 1 if the operand were evaluated again for the test or the
    // value.
    std::unique_ptr<int> p = VELLICOR_TRY(counted());
    return *p;
  };
  EXPECT_EQ(take(), 7);
  EXPECT_EQ(calls, 1);

  // A named result is copied from, not emptied.
  const std::expected<std::string, std::string> named = std::string("kept");
  auto copy = [&]() -> std::expected<std::string, std::string> { return VELLICOR_TRY(named) + "!"; };
  EXPECT_EQ(copy(), "kept!");
  EXPECT_EQ(*named, "kept");
}

TEST(Try, WithMapsTheErrorIntoWhatTheFunctionReturns) {
  auto answer = [](int n) -> std::string {
    // On an error this becomes `return std::string(error)`, so the failure leaves as plain text
    // instead of an `expected`.
    const int v = VELLICOR_TRY_WITH(return, std::string, number(n));
    return "ok " + std::to_string(v);
  };
  EXPECT_EQ(answer(4), "ok 4");
  EXPECT_EQ(answer(-2), "negative: -2");
}

asio::awaitable<std::expected<int, Wrapped>> doubled(int n) {
  // The inner coroutine takes `n` as a parameter, which is copied into its own frame, rather than
  // capturing it.
  auto awaited = co_await [](int n) -> asio::awaitable<std::expected<int, std::string>> { co_return number(n); }(n);
  const int v = VELLICOR_CO_TRY(std::move(awaited));
  VELLICOR_CO_TRY(check(v != 5));
  co_return v * 2;
}

TEST(Try, CoTryLeavesACoroutineWithTheError) {
  async::Runtime rt;
  // The first `value()` opens what `block_on` returns, the second the coroutine's own result.
  EXPECT_EQ(testing::block_on(rt, doubled(4)).value().value(), 8);
  EXPECT_EQ(testing::block_on(rt, doubled(-3)).value().error().text, "negative: -3");
  EXPECT_EQ(testing::block_on(rt, doubled(5)).value().error().text, "check failed");
}

}  // namespace
}  // namespace vellicor
