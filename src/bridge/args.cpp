/*
 * Finds a command's arguments in a request body that is checked JSON text, a parsed JSON value or
 * neither, which counts as bytes. lookup is the general path and parses a text member on its first
 * use; member_text and json_text can hand out the request's own text unparsed. A missing key is
 * reported as null or empty rather than as an error, so the caller decides whether absence is a
 * failure.
 */
#include "bridge/args.hpp"

#include "bridge/bridge_messages.hpp"
#include "core/error.hpp"

namespace ostrel::bridge {

std::string describe_value(const nlohmann::json& value) {
  constexpr std::size_t k_shown_keys = 6;
  constexpr std::size_t k_shown_bytes = 40;
  if (value.is_object()) {
    if (value.empty()) return "an empty object";
    std::string keys;
    std::size_t shown = 0;
    for (const auto& [key, member] : value.items()) {
      // Reached at the seventh member: an object with eight keys shows six and then the ellipsis.
      if (shown == k_shown_keys) {
        keys += ", ...";
        break;
      }
      keys += fmt::format("{}`{}`", shown == 0 ? "" : ", ", key);
      ++shown;
    }
    return fmt::format("an object with the key{} {}", value.size() == 1 ? "" : "s", keys);
  }
  if (value.is_array()) {
    if (value.empty()) return "an empty array";
    return fmt::format("an array of {} element{}", value.size(), value.size() == 1 ? "" : "s");
  }
  // Bytes that are not UTF-8 are replaced, because a strict dump would throw while an error
  // message is being built.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > k_shown_bytes) {
    // Cut on a character boundary.
    std::size_t end = k_shown_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // If a two-byte character fills bytes 39 and 40, the cut steps back from 40 to 39 and drops
    // the whole character.
    text = text.substr(0, end) + "...";
  }
  return text;
}

Error Args::invalid(std::string_view key, std::string_view message) const {
  return Error{fmt::format(fmt::runtime(messages::k_invalid_args), key, command(), message)};
}

std::optional<std::string_view> Args::member_text(std::string_view key) const {
  const auto* text = std::get_if<app::JsonMembers>(&m_request.body);
  if (!text || !text->scan->is_object) return std::nullopt;
  auto member = text->scan->members.find(key);
  if (member == text->scan->members.end()) return std::nullopt;
  return text->slice(member->second);
}

Result<const nlohmann::json*> Args::lookup(std::string_view key) const {
  if (const auto* text = std::get_if<app::JsonMembers>(&m_request.body)) {
    if (!text->scan->is_object) return nullptr;
    auto member = text->scan->members.find(key);
    if (member == text->scan->members.end()) return nullptr;
    // Map nodes stay in place when others are inserted, so pointers returned for earlier keys
    // remain valid as long as this Args does.
    auto parsed = m_parsed.find(key);
    if (parsed == m_parsed.end()) {
      // The scan has checked the text, so the reader takes it.
      const auto slice = text->slice(member->second);
      parsed = m_parsed.emplace(std::string(key), nlohmann::json::parse(slice.begin(), slice.end())).first;
    }
    return &parsed->second;
  }
  const auto* body = std::get_if<nlohmann::json>(&m_request.body);
  if (!body) return std::unexpected(invalid(key, fmt::format(fmt::runtime(messages::k_bytes_payload), command(), key)));
  if (!body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

Result<std::optional<std::string_view>> Args::json_text(std::string_view key, std::string& storage) const {
  if (const auto* text = std::get_if<app::JsonMembers>(&m_request.body); text && text->scan->is_object) {
    auto member = text->scan->members.find(key);
    if (member != text->scan->members.end() && member->second.verbatim) {
      const auto slice = text->slice(member->second);
      // A null is reported as absent, as on the parsed path below.
      if (slice == "null") return std::optional<std::string_view>{};
      return std::optional<std::string_view>{slice};
    }
  }
  auto value = OSTREL_TRY(lookup(key));
  if (!value || value->is_null()) return std::optional<std::string_view>{};
  // The returned view points into the caller's storage, which must outlive it and stay unchanged.
  // This dump is strict and throws on a string that is not UTF-8.
  storage = value->dump();
  return std::optional<std::string_view>{storage};
}

}  // namespace ostrel::bridge
