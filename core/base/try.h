#pragma once
// Passing the error of a `std::expected` on to the caller, in one line:
//
//   std::expected<Row, SqlError> read(...) {
//     Statement stmt = VELLICOR_TRY(db.prepare(sql));  // returns std::unexpected(error) on failure
//     VELLICOR_TRY(stmt.bind_text(1, key));            // an expected<void, E> yields nothing
//     ...
//
// `VELLICOR_TRY(expr)` evaluates `expr` once; when it holds an error, the enclosing function returns
// `std::unexpected(error)`, which its own `expected` must accept (the same error type or one it
// converts to); otherwise the whole expression is the value, moved out when `expr` is a temporary.
// `VELLICOR_CO_TRY` is the same inside a coroutine (`co_return`). `VELLICOR_TRY_WITH(return_keyword,
// on_error, expr)` is the general form: on an error, `return_keyword on_error(error)`. A site that
// changes the error on its way up (adds a prefix, wraps it in another kind) writes that out instead.
//
// These are statement expressions, which g++ and clang accept. g++ 12 cannot compile a `co_await`
// inside one, so a coroutine awaits into a variable first:
//   auto started = co_await start(...);
//   Handle handle = VELLICOR_CO_TRY(std::move(started));

#include <expected>
#include <utility>

#define VELLICOR_TRY_WITH(return_keyword, on_error, ...)                                                   \
  ({                                                                                                       \
    auto&& vellicor_try_result_ = (__VA_ARGS__);                                                           \
    if (!vellicor_try_result_)                                                                             \
      return_keyword on_error(std::forward<decltype(vellicor_try_result_)>(vellicor_try_result_).error()); \
    *std::forward<decltype(vellicor_try_result_)>(vellicor_try_result_);                                   \
  })

#define VELLICOR_TRY(...) VELLICOR_TRY_WITH(return, ::std::unexpected, __VA_ARGS__)
#define VELLICOR_CO_TRY(...) VELLICOR_TRY_WITH(co_return, ::std::unexpected, __VA_ARGS__)
