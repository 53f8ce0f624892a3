#pragma once
// One validating pass over a JSON text that finds where each member of the
// top-level object starts and ends, so a value that only passes through (an
// event payload) can be handed on as the text it came as instead of being
// parsed into a document and written out again. Pure code.
//
// The scan vouches only for texts that nlohmann::json::parse accepts; when it
// cannot vouch (invalid text, too deep, escaped top-level keys) it answers
// nothing and the caller takes the general path, which gives the reader's own
// message. So it may refuse more than the reader does, never less.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::json_scan {

struct Slice {
  std::size_t offset = 0;
  std::size_t size = 0;
  // True when the text gives the page the same value as the reader's own
  // writing of it: every object's keys are unescaped and strictly ascending
  // (the reader sorts them and keeps the last of equal keys) and no integer
  // is written "-0" (the reader makes it 0). Strings and other numbers give
  // the same value either way.
  bool verbatim = true;
};

struct Scan {
  bool is_object = false;
  // For a top-level object: each key's value; a repeated key keeps the last,
  // as the reader does.
  std::map<std::string, Slice, std::less<>> members;
  Slice whole;
};

// Scans `text` as one JSON value nesting at most `max_depth` levels (the
// outermost container is level 1). Nothing when the text is not valid JSON as
// the reader sees it, nests deeper, or a top-level key holds an escape.
[[nodiscard]] std::optional<Scan> scan(std::string_view text, std::size_t max_depth);

// The bytes of a JSON array whose elements are all integers from 0 to 255
// written in plain decimal digits ([1,2,255]; whitespace is allowed), read
// straight from the text: an image of a few megabytes would otherwise become
// a document of one value per byte first. Nothing for any other text (a
// sign, a fraction, an exponent, another value, text that is not JSON): the
// caller then reads it the general way, which gives the reader's own answer.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> byte_array(std::string_view text);

}  // namespace ostrel::json_scan
