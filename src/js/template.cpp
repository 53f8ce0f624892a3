#include "js/template.hpp"

#include <nlohmann/json.hpp>

namespace ostrel::js {

std::string fill_slots(std::string_view source, const SlotValues& values) {
  constexpr std::string_view slot_end = "__";
  std::string out;
  out.reserve(source.size());
  std::size_t done = 0;
  while (true) {
    const std::size_t start = source.find(slot_prefix, done);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t name_start = start + slot_prefix.size();
    const std::size_t name_end = source.find(slot_end, name_start);
    if (name_end == std::string_view::npos) {
      break;
    }
    const std::size_t after = name_end + slot_end.size();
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

}  // namespace ostrel::js
