#pragma once
// Reading a command's arguments from its request body by name. Every failure
// reaches the page as "invalid args `KEY` for command `COMMAND`: MESSAGE".
//
//   Args args(request);
//   auto event = args.required<EventName>("event");
//   auto payload = args.optional<nlohmann::json>("payload");
//
// A type reads through ArgReader<T>; specialise it for a type of your own.
#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke.hpp"
#include "bridge/bridge_messages.hpp"
#include "core/error.hpp"

namespace ostrel::bridge {

// Reads a T from one JSON value. The error's message is the unwrapped text.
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
    } else {
      try {
        return value.get<T>();
      } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
      }
    }
  }
};

class Args {
 public:
  explicit Args(const app::InvokeRequest& request) : m_request(request) {}

  // The argument `key`; missing (or a bytes body) fails.
  template <class T>
  [[nodiscard]] Result<T> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value)
      return std::unexpected(invalid(key, fmt::format(fmt::runtime(messages::k_missing_key), command(), key)));
    return read<T>(key, **value);
  }

  // The argument `key`, absent when missing or null.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(value.error());
    if (!*value || (*value)->is_null()) return std::optional<T>{};
    auto read_value = read<T>(key, **value);
    if (!read_value) return std::unexpected(read_value.error());
    return std::optional<T>{std::move(*read_value)};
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
