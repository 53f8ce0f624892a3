#pragma once
// Filling the slots of a page script. A slot is the marker
// __OSTREL_SLOT_<name>__ where the script wants a value; values are inserted
// as they are, so a caller writes text as a JSON literal (json_literal) and
// code as code.
#include <map>
#include <string>
#include <string_view>

namespace ostrel::js {

inline constexpr std::string_view k_slot_prefix = "__OSTREL_SLOT_";

using SlotValues = std::map<std::string, std::string, std::less<>>;

// Replaces every slot whose name is in `values`, in one pass: inserted text is
// never searched for slots again. Slots without a value stay as they are.
[[nodiscard]] std::string fill_slots(std::string_view source, const SlotValues& values);

// `text` written as a JSON string literal, which is also a JavaScript one.
[[nodiscard]] std::string json_literal(std::string_view text);

// `text` as a single-quoted JavaScript string literal, the form the scripts
// write names in: the escapes of json_literal, with the double quote bare and
// the single quote escaped.
[[nodiscard]] std::string single_quoted(std::string_view text);

}  // namespace ostrel::js
