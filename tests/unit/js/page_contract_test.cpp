// The names of core/page_contract.hpp against the places that spell them: the
// page scripts, the page developers' reference (docs/bridge.md) and the C++
// sources, which must take them from the header.
#include "core/page_contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "js/bridge_scripts.hpp"
#include "js/embedded.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace pc = page_contract;

const fs::path k_source_dir = OSTREL_SOURCE_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every value the header defines, read from the header's text so that a name
// added there is checked without being listed here too.
const std::set<std::string>& contract_values() {
  static const std::set<std::string> k_values = [] {
    std::set<std::string> out;
    const std::string header = read_file(k_source_dir / "src/core/page_contract.hpp");
    const std::regex constant(R"re(inline constexpr std::string_view k_\w+ = "([^"]*)";)re");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator(); ++it)
      out.insert((*it)[1].str());
    return out;
  }();
  return k_values;
}

// Text that looks like a contract name: the double-underscore globals and
// fields, the bridge headers, the shell's event and scheme URLs and its
// element attributes.
std::vector<std::string> contract_like_names(const std::string& text) {
  static const std::regex k_shapes(
      R"re(__[A-Z][A-Z0-9_]*__:?|__internal_[a-z_]+__|\bShell-[A-Za-z]+(-[A-Za-z]+)*|\bshell://[a-z]+(-[a-z]+)*|\bdata-shell-[a-z]+(-[a-z]+)*)re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), k_shapes); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

// The names in `text` that the header does not define. "__CHANNEL__:" is one
// name; "__SHELL_INVOKE_KEY__:" is a field followed by its value.
std::set<std::string> unknown_names(const std::string& text) {
  std::set<std::string> unknown;
  for (const std::string& name : contract_like_names(text)) {
    const bool known = contract_values().contains(name) ||
                       (name.ends_with(':') && contract_values().contains(name.substr(0, name.size() - 1)));
    if (!known) unknown.insert(name);
  }
  return unknown;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += name + " ";
  return out;
}

struct NamedScript {
  std::string_view name;
  std::string source;
};

// Every script the shell injects, as injected (slots filled).
std::vector<NamedScript> injected_scripts() {
  js::BridgeScriptValues values;
  values.invoke_key = "0123456789abcdefghij";
  const std::vector<js::GeneratedScript> init = js::bridge_init_scripts(values);
  return {{"is_shell", init.at(0).source},
          {"sender", init.at(1).source},
          {"metadata", init.at(2).source},
          {"combined", init.at(3).source},
          {"path_group", js::path_group_script().source},
          {"event_group", js::event_group_script().source},
          {"window_group", js::window_group_script().source}};
}

TEST(PageContract, HeaderDefinesTheNames) {
  // A change to the header's layout that the reader above no longer sees
  // would make every other check pass vacuously.
  EXPECT_GE(contract_values().size(), 30U);
  for (std::string_view name : {pc::k_internals_global, pc::k_callback_header, pc::k_channel_fetch_command,
                                pc::k_listeners_object, pc::k_event_close_requested})
    EXPECT_TRUE(contract_values().contains(std::string(name))) << name;
}

TEST(PageContract, ScriptsUseOnlyTheHeadersNames) {
  for (const auto& script : injected_scripts())
    EXPECT_EQ(joined(unknown_names(script.source)), "") << "in the " << script.name << " script";
}

// The names a script spells literally, in the form it spells them. A script
// that stopped using the header's name (or the header that changed a name the
// script still spells the old way) fails here.
TEST(PageContract, ScriptsSpellTheHeadersNames) {
  const auto quoted = [](std::string_view name) { return "'" + std::string(name) + "'"; };
  const auto dotted = [](std::string_view name) { return "window." + std::string(name); };
  struct Expectation {
    std::string_view script;
    std::string text;
  };
  const std::vector<Expectation> expectations = {
      {"is_shell", quoted(pc::k_is_shell_global)},
      {"is_shell", quoted(pc::k_internals_global)},
      {"is_shell", dotted(pc::k_internals_global)},
      {"sender", dotted(pc::k_internals_global) + ", 'postMessage'"},
      {"sender", "handlers." + std::string(pc::k_message_handler)},
      {"sender", "convertFileSrc(cmd, " + quoted(pc::k_ipc_scheme) + ")"},
      {"sender", quoted(pc::k_response_header) + "]) === " + quoted(pc::k_response_ok)},
      {"sender", "[" + quoted(pc::k_callback_header) + ", callback]"},
      {"sender", "[" + quoted(pc::k_error_header) + ", error]"},
      {"sender", "[" + quoted(pc::k_invoke_key_header) + ", invokeKey]"},
      {"sender", std::string(pc::k_ipc_blocked_option) + ": schemeFailed"},
      {"sender", std::string(pc::k_invoke_key_field) + ": invokeKey"},
      {"sender", "window." + std::string(pc::k_ipc_global) + ".postMessage(text)"},
      {"sender", "const fetchChannelCommand = \"" + std::string(pc::k_channel_fetch_command) + "\""},
      {"sender", "value." + std::string(pc::k_to_ipc_key_method) + "()"},  // the payload encoder, filled in
      {"combined", quoted(pc::k_pattern_property)},
      {"combined", "const listenersObject = " + quoted(pc::k_listeners_object)},
      {"combined", "const dispatchFunction = " + quoted(pc::k_listeners_function)},
      {"event_group", "const listenersObject = " + quoted(pc::k_listeners_object)},
      {"event_group", "defineProperty(window, " + quoted(pc::k_event_plugin_internals)},
      {"window_group", "const attribute = " + quoted(pc::k_drag_region_attribute)},
  };
  const auto scripts = injected_scripts();
  for (const auto& expectation : expectations) {
    const auto script = std::find_if(scripts.begin(), scripts.end(),
                                     [&](const NamedScript& s) { return s.name == expectation.script; });
    ASSERT_NE(script, scripts.end()) << expectation.script;
    EXPECT_NE(script->source.find(expectation.text), std::string::npos)
        << expectation.script << " lacks " << expectation.text;
  }
}

TEST(PageContract, ReferenceUsesOnlyTheHeadersNames) {
  const std::string docs = read_file(k_source_dir / "docs/bridge.md");
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(joined(unknown_names(docs)), "");
  // Every name a page can meet is documented.
  for (const std::string& value : contract_values())
    EXPECT_NE(docs.find(value), std::string::npos) << value << " is not in docs/bridge.md";
}

// The string literals of a C++ source, comments skipped.
std::vector<std::string> string_literals(const std::string& code) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < code.size()) {
    if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
      if (i == std::string::npos) break;
    } else if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (code.compare(i, 2, "R\"") == 0) {
      const std::size_t open = code.find('(', i);
      const std::string close = ")" + code.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = code.find(close, open);
      out.push_back(code.substr(open + 1, end - open - 1));
      i = end + close.size();
      // A digit separator is stepped over like any other character, but it
      // must not be taken for the start of a character literal.
    } else if (code[i] == '\'' && i > 0 &&
               std::isxdigit(static_cast<unsigned char>(code[i - 1]))) {  // NOLINT(bugprone-branch-clone)
      ++i;                                                                // a digit separator
    } else if (code[i] == '\'') {
      i = code.find('\'', i + (code[i + 1] == '\\' ? 3 : 2)) + 1;
    } else if (code[i] == '"') {
      std::string literal;
      for (++i; i < code.size() && code[i] != '"'; ++i) {
        if (code[i] == '\\') literal.push_back(code[i++]);
        literal.push_back(code[i]);
      }
      out.push_back(literal);
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(PageContract, CppSourcesTakeTheNamesFromTheHeader) {
  // Short values ("ipc", "ok", "shell") are ordinary words; the test looks for
  // the distinctive ones.
  std::vector<std::string> distinctive;
  for (const std::string& value : contract_values())
    if (value.size() >= 8) distinctive.push_back(value);
  std::vector<std::string> offenders;
  for (const auto& entry : fs::recursive_directory_iterator(k_source_dir / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    // The header itself, and the page-facing texts, which quote header names
    // inside their messages.
    if (path.filename() == "page_contract.hpp" || path.filename().string().ends_with("messages.hpp")) continue;
    for (const std::string& literal : string_literals(read_file(path)))
      for (const std::string& value : distinctive)
        if (literal.find(value) != std::string::npos)
          offenders.push_back(fs::relative(path, k_source_dir).string() + ": \"" + literal + "\"");
  }
  std::string report;
  for (const auto& offender : offenders) report += offender + "\n";
  EXPECT_EQ(report, "");
}

TEST(PageContract, TheLiteralReaderFindsLiteralsOnly) {
  const std::string code =
      "// \"in a comment\"\n"
      "/* \"in a block\" */ f(\"one\", 'x', '\\'', 8'388'608, R\"(two \"quoted\")\", \"esc\\\"aped\");\n";
  EXPECT_EQ(string_literals(code), (std::vector<std::string>{"one", "two \"quoted\"", "esc\\\"aped"}));
}

}  // namespace
}  // namespace ostrel
