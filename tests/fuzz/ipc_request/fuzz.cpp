// The ipc scheme's request parser on any request. The input is read as a
// request on the wire: "METHOD URI" on the first line, then "Name: value"
// header lines up to an empty line, then the body. Whatever it answers, the
// command key is UTF-8 and a parsed request kept the headers it was given.
#include <glib.h>

#include <algorithm>

#include "bridge/ipc_request.hpp"
#include "core/ascii.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel;

namespace {

schemes::Request read_request(std::string_view text) {
  schemes::Request request;
  auto [start, rest] = fuzz::first_line(text);
  const auto space = start.find(' ');
  request.method = std::string(start.substr(0, space));
  if (space != std::string_view::npos) request.uri = std::string(start.substr(space + 1));
  while (!rest.empty()) {
    auto [line, after] = fuzz::first_line(rest);
    rest = after;
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());
  return request;
}

// UTF-8 in which NUL counts as a character: g_utf8_validate with a length
// refuses NUL bytes, so each run between them is checked on its own.
bool utf8_with_nul(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const auto nul = text.find('\0', start);
    const auto run = text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    start = nul + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = read_request(fuzz::as_text(data, size));
  (void)schemes::is_valid_request(request.method, request.uri, request.headers);
  const std::string command = bridge::command_from_uri(request.uri);
  OSTREL_FUZZ_CHECK(utf8_with_nul(command));
  if (auto type = schemes::find_header(request.headers, "Content-Type")) (void)bridge::parse_media_type(*type);

  auto parsed = bridge::parse_scheme_request(request);
  if (!parsed) return 0;
  OSTREL_FUZZ_CHECK(parsed->command == command);
  OSTREL_FUZZ_CHECK(parsed->headers == request.headers);
  OSTREL_FUZZ_CHECK(std::ranges::all_of(parsed->invoke_key, ascii::is_visible_or_blank) &&
                    std::ranges::all_of(parsed->origin, ascii::is_visible_or_blank));
  if (const auto* body = std::get_if<nlohmann::json>(&parsed->body)) (void)body->dump();
  return 0;
}
