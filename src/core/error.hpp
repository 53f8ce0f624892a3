#pragma once
// The error type every fallible operation returns. `message` is the text the
// page or the caller sees, word for word.
#include <expected>
#include <string>
#include <utility>

namespace ostrel {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& result) {
  return std::move(*result);
}
template <class E>
void take_value(std::expected<void, E>&& /*result*/) {}
}  // namespace detail

}  // namespace ostrel

// OSTREL_TRY(expr) passes a failure on: when the Result `expr` failed, the
// enclosing function returns its error; otherwise the expression is the
// value (nothing for a Result<void>):
//
//   auto text = OSTREL_TRY(read_file(path));
//   OSTREL_TRY(write_file(path, text));
//
// One idiom for the one case of handing a failure up as it is. The standard
// library's and_then/transform would nest a lambda per step and cannot return
// from the function in the middle of a sequence; the hand-written
// `if (!x) return std::unexpected(x.error());` keeps a Result around whose
// every later use needs a `*`. A failure that is changed on its way (another
// message, a fallback) is written out where it happens. The macro relies on
// GCC's and Clang's statement expressions, which the tree's two compilers
// have; __extension__ keeps -Wpedantic quiet about them.
#define OSTREL_TRY(...)                                                                   \
  __extension__({                                                                         \
    auto ostrel_try_result = (__VA_ARGS__);                                               \
    if (!ostrel_try_result) return std::unexpected(std::move(ostrel_try_result).error()); \
    ::ostrel::detail::take_value(std::move(ostrel_try_result));                           \
  })
