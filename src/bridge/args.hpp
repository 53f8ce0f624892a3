#pragma once
// Reading a command's arguments from its request body by name. Every failure
// reaches the page as "invalid args `KEY` for command `COMMAND`: MESSAGE".
//
//   Args args(request);
//   auto event = args.required<EventName>("event");
//   auto payload = args.optional<nlohmann::json>("payload");
//
// A type reads through ArgReader<T>; specialise it for a type of your own.
// A specialisation may also offer `static std::optional<T> read_text(
// std::string_view)`, which reads the value straight from the request's text
// when the body came as checked text; when it answers nothing, the value is
// parsed and read as usual.
#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/invoke.hpp"
#include "bridge/bridge_messages.hpp"
#include "core/error.hpp"

namespace ostrel::bridge {

// What a value of the wrong shape is called in a message: its JSON type.
[[nodiscard]] inline std::string_view json_type_name(const nlohmann::json& value) { return value.type_name(); }

// A value as a message names it: short scalars as JSON text, a long string
// by its start, an array by its length, an object by its keys.
[[nodiscard]] std::string describe_value(const nlohmann::json& value);

// "invalid type: FOUND, expected EXPECTED", FOUND being the value's JSON type.
[[nodiscard]] inline Error wrong_type(const nlohmann::json& value, std::string_view expected) {
  return Error{fmt::format(fmt::runtime(messages::k_wrong_type), json_type_name(value), expected)};
}

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {
  using Element = E;
};

// Reads a T from one JSON value. The error's message is the unwrapped text,
// in the shell's own words: what was expected and what came.
template <class T>
struct ArgReader {
  static Result<T> read(const nlohmann::json& value) {
    if constexpr (std::integral<T> && !std::same_as<T, bool>) {
      // nlohmann converts numbers with a plain cast; an argument out of range
      // must fail instead of wrapping around.
      using Limits = std::numeric_limits<T>;
      if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(u);
      } else if (value.is_number_integer()) {
        const auto s = value.get<std::int64_t>();
        if (s >= static_cast<std::int64_t>(Limits::min()) &&
            (s < 0 || static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(Limits::max())))
          return static_cast<T>(s);
      }
      return fail(
          fmt::format(fmt::runtime(messages::k_integer_out_of_range), value.dump(), Limits::min(), Limits::max()));
    } else if constexpr (std::same_as<T, bool>) {
      if (value.is_boolean()) return value.get<bool>();
      return std::unexpected(wrong_type(value, "a boolean"));
    } else if constexpr (std::floating_point<T>) {
      if (value.is_number()) return value.get<T>();
      return std::unexpected(wrong_type(value, "a number"));
    } else if constexpr (std::same_as<T, std::string>) {
      if (value.is_string()) return value.get<std::string>();
      return std::unexpected(wrong_type(value, "a string"));
    } else if constexpr (std::same_as<T, nlohmann::json>) {
      return value;
    } else if constexpr (IsVector<T>::value) {
      using Element = typename IsVector<T>::Element;
      if (!value.is_array())
        return std::unexpected(
            wrong_type(value, std::same_as<Element, std::string> ? "an array of strings" : "an array"));
      T out;
      out.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto element = ArgReader<Element>::read(value[i]);
        if (!element) return fail(fmt::format(fmt::runtime(messages::k_at_index), i, element.error().message));
        out.push_back(std::move(*element));
      }
      return out;
    } else {
      static_assert(IsVector<T>::value, "ArgReader needs a specialisation for this type");
    }
  }
};

class Args {
 public:
  explicit Args(const app::InvokeRequest& request) : m_request(request) {}

  // The argument `key`; missing (or a bytes body) fails.
  template <class T>
  [[nodiscard]] Result<T> required(std::string_view key) const {
    if (auto fast = read_text<T>(key)) return std::move(*fast);
    auto value = OSTREL_TRY(lookup(key));
    if (!value)
      return std::unexpected(invalid(key, fmt::format(fmt::runtime(messages::k_missing_key), command(), key)));
    return read<T>(key, *value);
  }

  // The argument `key`, absent when missing or null.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> optional(std::string_view key) const {
    if (auto fast = read_text<T>(key)) return std::optional<T>{std::move(*fast)};
    auto value = OSTREL_TRY(lookup(key));
    if (!value || value->is_null()) return std::optional<T>{};
    auto read_value = OSTREL_TRY(read<T>(key, *value));
    return std::optional<T>{std::move(read_value)};
  }

  // The argument `key` as JSON text that gives the page the same value as
  // writing the parsed argument would; absent when missing or null. A value
  // that came as it can be written is not parsed: the text is then the
  // request's own, otherwise it is written into `storage`.
  [[nodiscard]] Result<std::optional<std::string_view>> json_text(std::string_view key, std::string& storage) const;

  // The wrapped failure for `key`, for checks a command makes itself.
  [[nodiscard]] Error invalid(std::string_view key, std::string_view message) const;
  [[nodiscard]] const std::string& command() const { return m_request.command; }

 private:
  // The value under `key`, nullptr when missing (JSON null counts as present
  // here); fails for a bytes body.
  [[nodiscard]] Result<const nlohmann::json*> lookup(std::string_view key) const;

  // The text of the argument `key` in a body that came as checked text.
  [[nodiscard]] std::optional<std::string_view> member_text(std::string_view key) const;

  template <class T>
  [[nodiscard]] std::optional<T> read_text(std::string_view key) const {
    if constexpr (requires(std::string_view text) {
                    { ArgReader<T>::read_text(text) } -> std::same_as<std::optional<T>>;
                  }) {
      if (auto text = member_text(key)) return ArgReader<T>::read_text(*text);
    }
    return std::nullopt;
  }

  template <class T>
  [[nodiscard]] Result<T> read(std::string_view key, const nlohmann::json& value) const {
    auto out = ArgReader<T>::read(value);
    if (!out) return std::unexpected(invalid(key, out.error().message));
    return out;
  }

  const app::InvokeRequest& m_request;
  // Arguments parsed from a checked JSON text, by key.
  mutable std::map<std::string, nlohmann::json, std::less<>> m_parsed;
};

}  // namespace ostrel::bridge
