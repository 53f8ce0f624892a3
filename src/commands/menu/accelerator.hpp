#pragma once
// Keyboard accelerators ("CmdOrCtrl+Shift+S") and item texts ("&File") as
// GTK wants them. Needs no display.
#include <gdk/gdk.h>

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ostrel::commands {

struct Accelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifiers and one key joined by "+" (or "-"), case-insensitive: Ctrl,
// Control, CmdOrCtrl, CommandOrControl, Cmd, Command, Super, Meta, Alt,
// Option, Shift; the key a character, a key name (F5, Enter, ArrowUp,
// PageDown, ...) or a key code name (KeyA, Digit1).
[[nodiscard]] Result<Accelerator> parse_accelerator(std::string_view text);

// An item text in GTK's underline form. The first "_" or "&" before a
// character marks the mnemonic ("_File" and "&File" underline the F); "__"
// and "&&" stand for a plain "_" and "&"; a later marker, or one at the end,
// is shown as it is.
[[nodiscard]] std::string mnemonic_label(std::string_view text);

}  // namespace ostrel::commands
