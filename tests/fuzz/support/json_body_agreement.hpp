#pragma once
// The checked reading of a JSON request body (one validating pass, each
// argument parsed when a command reads it, pass-through values kept as the
// text they came as) against the general reading (the whole body parsed at
// once): where they differ in what a command or the page would get. Shared
// by the unit tests and the fuzz target.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/ipc_request.hpp"
#include "core/json_scan.hpp"

namespace ostrel::fuzz {

inline app::InvokeRequest request_with_body(app::InvokeBody body) {
  app::InvokeRequest request;
  request.command = "emit";
  request.body = std::move(body);
  return request;
}

// Nothing when both readings agree; otherwise what differs.
inline std::optional<std::string> json_body_disagreement(std::string_view text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto checked = bridge::parse_json_body(bytes, 0);
  auto general = bridge::parse_json_body(bytes, std::numeric_limits<std::size_t>::max());
  if (checked.has_value() != general.has_value()) return "only one reading takes the body";
  if (!general) {
    if (checked.error().message != general.error().message)
      return "messages differ: " + checked.error().message + " / " + general.error().message;
    return std::nullopt;
  }
  const auto* document = std::get_if<nlohmann::json>(&*general);
  if (!document) return "the general reading made no document";
  std::vector<std::string> keys{"no such key"};
  if (document->is_object())
    for (const auto& [key, value] : document->items()) keys.push_back(key);

  const auto checked_request = request_with_body(std::move(*checked));
  const auto general_request = request_with_body(std::move(*general));
  for (const auto& key : keys) {
    const bridge::Args fast(checked_request);
    const bridge::Args slow(general_request);
    auto a = fast.optional<nlohmann::json>(key);
    auto b = slow.optional<nlohmann::json>(key);
    if (!a || !b) return "argument " + key + " cannot be read";
    if (*a != *b) return "argument " + key + " differs";
    // A byte array read straight from the text holds the integers the
    // reader reads.
    if (const auto* members = std::get_if<app::JsonMembers>(&checked_request.body)) {
      const auto member = members->scan->is_object ? members->scan->members.find(key) : members->scan->members.end();
      if (member != members->scan->members.end()) {
        if (auto direct = json_scan::byte_array(members->slice(member->second))) {
          if (!*b || !(*b)->is_array() || (*b)->size() != direct->size()) return "the bytes of " + key + " differ";
          for (std::size_t i = 0; i < direct->size(); ++i) {
            const auto& element = (**b)[i];
            if (!element.is_number_integer() || element != (*direct)[i]) return "the bytes of " + key + " differ";
          }
        }
      }
    }
    std::string fast_storage;
    std::string slow_storage;
    auto fast_text = fast.json_text(key, fast_storage);
    auto slow_text = slow.json_text(key, slow_storage);
    if (!fast_text || !slow_text) return "the text of " + key + " cannot be read";
    if (fast_text->has_value() != slow_text->has_value()) return "only one reading has a text for " + key;
    if (!fast_text->has_value() || **fast_text == **slow_text) continue;
    // A value passed on as it came must hold what the writer writes, with
    // the keys in the writer's order (numbers may be spelt differently).
    const auto passed = nlohmann::ordered_json::parse(**fast_text, nullptr, false);
    if (passed.is_discarded() || passed.dump() != **slow_text) return "the text passed on for " + key + " differs";
  }
  return std::nullopt;
}

}  // namespace ostrel::fuzz
