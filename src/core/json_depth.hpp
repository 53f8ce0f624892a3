#pragma once
// nlohmann::json copies, compares and writes nested values recursively, so a
// value nested hundreds of thousands of levels deep (a few megabytes of
// text) overflows the stack of whichever thread handles it next. Texts from
// outside are measured before they are parsed.
#include <cstddef>
#include <string_view>

namespace ostrel::json_depth {

// Whether arrays and objects in the JSON text `text` nest deeper than
// `limit` levels (the outermost container is level 1). Brackets inside
// strings do not count. The text need not be valid JSON; the parser judges
// that afterwards.
[[nodiscard]] inline bool exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace ostrel::json_depth
