/*
 * Translates accelerator texts into a GDK key value with a modifier mask, and item texts into
 * GTK's underline markup. An accelerator is cut into tokens at its separators; all but the last
 * must name modifiers, and the last must name a key. Key value 0 stands for "no such key" between
 * the lookup and the parser, which turns it into the error for the whole text.
 */
#include "commands/menu/accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "commands/menu/messages.hpp"
#include "core/ascii.hpp"

namespace ostrel::commands {
namespace {

// Expects the token in lower case already; both callers lower it first.
std::optional<GdkModifierType> modifier(const std::string& token) {
  if (token == "ctrl" || token == "control" || token == "cmdorctrl" || token == "commandorcontrol" ||
      token == "cmdorcontrol" || token == "commandorctrl")
    return GDK_CONTROL_MASK;
  if (token == "cmd" || token == "command" || token == "super" || token == "meta") return GDK_SUPER_MASK;
  if (token == "alt" || token == "option") return GDK_MOD1_MASK;
  if (token == "shift") return GDK_SHIFT_MASK;
  return std::nullopt;
}

guint key(std::string_view token) {
  if (token.size() == 1) return gdk_unicode_to_keyval(static_cast<guint32>(ascii::lower(token[0])));
  const std::string name = ascii::lower(token);
  if (name.size() == 4 && name.starts_with("key") && ascii::is_alpha(name[3]))
    return gdk_unicode_to_keyval(static_cast<guint32>(name[3]));
  if (name.size() == 6 && name.starts_with("digit") && ascii::is_digit(name[5]))
    return gdk_unicode_to_keyval(static_cast<guint32>(name[5]));
  static constexpr std::array<std::pair<std::string_view, guint>, 24> k_named{{
      {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},
      {"space", GDK_KEY_space},
      {"tab", GDK_KEY_Tab},
      {"escape", GDK_KEY_Escape},
      {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace},
      {"delete", GDK_KEY_Delete},
      {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},
      {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},
      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},
      {"arrowup", GDK_KEY_Up},
      {"down", GDK_KEY_Down},
      {"arrowdown", GDK_KEY_Down},
      {"left", GDK_KEY_Left},
      {"arrowleft", GDK_KEY_Left},
      {"right", GDK_KEY_Right},
      {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},
      {"comma", GDK_KEY_comma},
  }};
  for (const auto& [n, k] : k_named)
    if (n == name) return k;
  if (name == "period") return GDK_KEY_period;
  // "F5" becomes GDK_KEY_F1 + 4, which works because the function key values are consecutive. The
  // digit test is needed as atoi stops at the first other character and would read "f1a" as 1.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    const int number = std::atoi(name.c_str() + 1);
    if (number >= 1 && number <= 24 && std::ranges::all_of(name.substr(1), ascii::is_digit))
      return GDK_KEY_F1 + static_cast<guint>(number - 1);
  }
  // GDK's key names are case-sensitive, so the token goes in as written and not in its lowered
  // form.
  const guint keyval = gdk_keyval_from_name(std::string(token).c_str());
  return keyval == GDK_KEY_VoidSymbol ? 0 : keyval;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const auto bad = [&] { return fail(fmt::format(fmt::runtime(menu_messages::k_bad_accelerator), text)); };
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // Runs one step past the end so the last token is pushed too. In "Ctrl++" the first '+' closes
  // "Ctrl" and moves `start` to the second, which is then no separator and becomes the key.
  // "Ctrl+" and an empty text both leave an empty last token and are refused below.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // A separator right after another one is the key itself ("Ctrl++").
    if (i == text.size() || ((text[i] == '+' || text[i] == '-') && i > start)) {
      tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (tokens.empty() || tokens.back().empty()) return bad();
  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    auto mod = modifier(ascii::lower(tokens[i]));
    if (!mod) return bad();
    accelerator.modifiers = GdkModifierType(accelerator.modifiers | *mod);
  }
  accelerator.key = key(tokens.back());
  // The last token may not be a modifier, so "Ctrl+Shift" fails for want of a key.
  if (accelerator.key == 0 || modifier(ascii::lower(tokens.back()))) return bad();
  return accelerator;
}

std::string mnemonic_label(std::string_view text) {
  std::string out;
  bool marked = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool marker = c == '_' || c == '&';
    // Pairs are tested first, or the first half of "&&" would be taken for the mnemonic. "__"
    // stays doubled because GTK reads a single underscore as markup, while '&' has no meaning
    // there and shrinks to one.
    if (marker && i + 1 < text.size() && text[i + 1] == c) {
      out += c == '_' ? "__" : "&";
      ++i;
    } else if (marker && !marked && i + 1 < text.size()) {
      out += '_';
      marked = true;
    } else if (c == '_') {
      // A literal underscore has to be doubled: "&Save_As" comes out as "_Save__As".
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ostrel::commands
