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

}  // namespace ostrel
