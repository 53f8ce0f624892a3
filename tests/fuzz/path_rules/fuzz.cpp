// The path group's text rules on any text, one path per line: none may
// crash, and a path rebuilt for the resource directory must stay below it.
#include <string>
#include <vector>

#include "commands/path/rules.hpp"
#include "support/fuzz_input.hpp"

using namespace ostrel::commands::path;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = ostrel::fuzz::split_lines(ostrel::fuzz::as_text(data, size));
  std::vector<std::string> pieces(lines.begin(), lines.end());
  for (std::string_view line : lines) {
    const std::string collapsed = collapse(line);
    OSTREL_FUZZ_CHECK(collapse(collapsed) == collapsed);
    (void)normalize(line);
    (void)dirname(line);
    (void)extname(line);
    const std::string ext(line.substr(line.size() / 2));
    (void)basename(line, nullptr);
    (void)basename(line, &ext);
    (void)is_absolute(line);
    (void)push(std::string(line), lines.front());

    // Placed below the resource directory, nothing may climb out of it.
    const std::string relative = resource_relative(line);
    for (const auto& part : components(relative)) {
      OSTREL_FUZZ_CHECK(part.kind != ComponentKind::Root);
      OSTREL_FUZZ_CHECK(part.kind != ComponentKind::Parent);
    }
  }
  (void)join(pieces);
  (void)resolve(lines.front(), pieces);
  return 0;
}
