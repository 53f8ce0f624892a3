#include "bridge/args.hpp"

#include "bridge/bridge_messages.hpp"

namespace ostrel::bridge {

Error Args::invalid(std::string_view key, std::string_view message) const {
  return Error{fmt::format(fmt::runtime(messages::k_invalid_args), key, command(), message)};
}

Result<const nlohmann::json*> Args::lookup(std::string_view key) const {
  if (const auto* text = std::get_if<app::JsonMembers>(&m_request.body)) {
    if (!text->scan->is_object) return nullptr;
    auto member = text->scan->members.find(key);
    if (member == text->scan->members.end()) return nullptr;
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
      if (slice == "null") return std::optional<std::string_view>{};
      return std::optional<std::string_view>{slice};
    }
  }
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::string_view>{};
  storage = (*value)->dump();
  return std::optional<std::string_view>{storage};
}

}  // namespace ostrel::bridge
