#pragma once
// The diagnostic log: GLib structured records in the one log domain
// "ostrel". The shell installs no writer of its own, so GLib's default writer
// drops every record unless G_MESSAGES_DEBUG names the domain (or "all"); a
// deployer turns them on with G_MESSAGES_DEBUG=ostrel. Every level maps to
// G_LOG_LEVEL_DEBUG or G_LOG_LEVEL_INFO, which the default writer drops when
// not asked: the program's own level travels in the OSTREL_LEVEL field.
//
//   diagnostic(LogLevel::Debug, "checking for updates {}", url);
//   diagnostic(LogLevel::Debug, [&] { return document.dump(); });
//
// Nothing is formatted, and a callable is not called, while the domain is
// off: the cost is GLib's look at G_MESSAGES_DEBUG.
#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

enum class LogLevel { Debug, Info, Warn, Error };

inline constexpr const char* k_log_domain = "ostrel";

// The GLib level a record of `level` is written at.
[[nodiscard]] constexpr GLogLevelFlags glib_log_level(LogLevel level) noexcept {
  return level == LogLevel::Debug ? G_LOG_LEVEL_DEBUG : G_LOG_LEVEL_INFO;
}

[[nodiscard]] constexpr const char* log_level_name(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "debug";
}

// Whether a record of `level` would be written at all.
[[nodiscard]] inline bool diagnostics_enabled(LogLevel level) noexcept {
  return !g_log_writer_default_would_drop(glib_log_level(level), k_log_domain);
}

namespace detail {

inline void write_diagnostic(LogLevel level, const std::string& message) noexcept {
  // syslog priorities, as GLib gives them to its own records.
  const char* priority = level == LogLevel::Debug ? "7" : "6";
  const std::array<GLogField, 4> fields{{
      {"GLIB_DOMAIN", k_log_domain, -1},
      {"PRIORITY", priority, -1},
      {"OSTREL_LEVEL", log_level_name(level), -1},
      {"MESSAGE", message.c_str(), -1},
  }};
  g_log_structured_array(glib_log_level(level), fields.data(), fields.size());
}

}  // namespace detail

template <class... Args>
void diagnostic(LogLevel level, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!diagnostics_enabled(level)) return;
  try {
    detail::write_diagnostic(level, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {  // a record that cannot be made is dropped
  }
}

// For a message whose parts cost something to produce.
template <std::invocable Message>
  requires std::convertible_to<std::invoke_result_t<Message>, std::string>
void diagnostic(LogLevel level, Message&& message) noexcept {
  if (!diagnostics_enabled(level)) return;
  try {
    detail::write_diagnostic(level, std::string(std::forward<Message>(message)()));
  } catch (...) {
  }
}

// At most `limit` bytes of a text that may be megabytes long (a response
// body), cut at a character boundary; formatting it notes what was left out.
// Making one costs nothing; the text is read only when it is formatted.
struct Excerpt {
  std::string_view text;
  std::size_t limit = 512;
};

[[nodiscard]] constexpr Excerpt excerpt(std::string_view text, std::size_t limit = 512) noexcept {
  return {text, limit};
}

}  // namespace ostrel

template <>
struct fmt::formatter<ostrel::Excerpt> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const ostrel::Excerpt& e, Context& context) const -> decltype(context.out()) {
    if (e.text.size() <= e.limit) return fmt::formatter<std::string_view>::format(e.text, context);
    std::size_t end = e.limit;
    // Back over UTF-8 continuation bytes (three at most) so no character is
    // split; binary data is cut where it is.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(e.text[end]) & 0xC0) == 0x80; ++i) --end;
    auto out = fmt::formatter<std::string_view>::format(e.text.substr(0, end), context);
    return fmt::format_to(out, "… ({} bytes in all)", e.text.size());
  }
};
