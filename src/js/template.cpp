#include "js/template.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::js {

std::string fill_slots(std::string_view source, const SlotValues& values) {
  constexpr std::string_view k_slot_end = "__";
  std::string out;
  out.reserve(source.size());
  std::size_t done = 0;
  while (true) {
    const std::size_t start = source.find(k_slot_prefix, done);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t name_start = start + k_slot_prefix.size();
    const std::size_t name_end = source.find(k_slot_end, name_start);
    if (name_end == std::string_view::npos) {
      break;
    }
    const std::size_t after = name_end + k_slot_end.size();
    const auto value = values.find(source.substr(name_start, name_end - name_start));
    out.append(source.substr(done, start - done));
    if (value != values.end()) {
      out.append(value->second);
    } else {
      out.append(source.substr(start, after - start));
    }
    done = after;
  }
  out.append(source.substr(done));
  return out;
}

std::string json_literal(std::string_view text) {
  // Invalid UTF-8 is replaced rather than thrown on: script text must not fail.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string single_quoted(std::string_view text) {
  const std::string json = json_literal(text);
  std::string out = "'";
  // Between the double quotes: an escape is copied as a pair, so an escaped
  // backslash never makes the character after it look escaped.
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    const char c = json[i];
    if (c == '\\') {
      const char next = json[++i];
      if (next != '"') out.push_back(c);
      out.push_back(next);
    } else if (c == '\'') {
      out.append("\\'");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace ostrel::js
