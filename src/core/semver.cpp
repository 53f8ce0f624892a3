/*
 * Turns version text into a SemVer, writes it back and orders versions. parse peels off the build
 * part, then the pre-release part, and checks what is left as three numbers; the first fault ends
 * it with an error that quotes the whole input. Comparison goes field by field from major to
 * patch, then pre-release, then build, and stops at the first difference. Equality is derived from
 * that ordering, so the two cannot disagree.
 */
#include "core/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace ostrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// The empty check matters because all_of is true for an empty range; without it, "" would count as
// a number.
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

Result<std::uint64_t> parse_core_number(std::string_view part, std::string_view text) {
  if (!all_digits(part)) return fail(fmt::format("invalid version \"{}\": expected a number", text));
  if (part.size() > 1 && part.front() == '0')
    return fail(fmt::format("invalid version \"{}\": leading zero in a number", text));
  std::uint64_t value = 0;
  // The digits were checked above, so only overflow can fail here: 18446744073709551615 is
  // accepted, one more is not.
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size())
    return fail(fmt::format("invalid version \"{}\": number out of range", text));
  return value;
}

// Returns one more part than there are separators, empty ones included: "1..2" gives "1", "" and
// "2", and "" gives one empty part. Callers rely on this to reject empty numbers and identifiers.
// The parts are views into the characters behind `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

// Pre-release identifiers must not be numeric with a leading zero; build
// identifiers may be.
Result<std::vector<std::string>> parse_identifiers(std::string_view list, bool pre_release, std::string_view text) {
  std::vector<std::string> out;
  for (const auto id : split(list, '.')) {
    if (id.empty()) return fail(fmt::format("invalid version \"{}\": empty identifier", text));
    if (!std::ranges::all_of(id, is_identifier_char))
      return fail(fmt::format(R"(invalid version "{}": invalid character in "{}")", text, id));
    if (pre_release && all_digits(id) && id.size() > 1 && id.front() == '0')
      return fail(fmt::format(R"(invalid version "{}": leading zero in "{}")", text, id));
    out.emplace_back(id);
  }
  return out;
}

// All-digit identifiers of any length compare by value: strip leading zeros
// (build metadata may carry them), then the longer number is the larger.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const auto sa = strip(a), sb = strip(b);
  // Without leading zeros, more digits means a larger value ("10" against "9"); equal lengths
  // compare digit by digit as text. Nothing is converted to an integer, so long identifiers cannot
  // overflow.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  return sa.compare(sb) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (const auto c = compare_numeric(a, b); std::is_neq(c)) return c;
    return a.compare(b) <=> 0;  // "01" and "1": keep the order total
  }
  // Numeric identifiers sort before alphanumeric ones: "9" before "alpha".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); std::is_neq(c)) return c;
  }
  // All shared positions are equal, so the shorter list comes first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  std::string_view rest = text;
  std::string_view build_text, pre_text;
  bool has_build = false, has_pre = false;
  // The "+" must be cut first: build identifiers may hold "-", and "1.0.0+a-b" would otherwise be
  // read as having a pre-release part.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // The flag tells "1.0.0+" from "1.0.0": the first reaches parse_identifiers with empty text
    // and fails there, the second has no build part.
    has_build = true;
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return fail(fmt::format("invalid version \"{}\": expected major.minor.patch", text));

  SemVer v;
  const std::array<std::uint64_t*, 3> fields{&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_core_number(core[i], text);
    if (!n) return std::unexpected(std::move(n.error()));
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true, text);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false, text);
    if (!ids) return std::unexpected(std::move(ids.error()));
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += fmt::format("-{}", fmt::join(pre, "."));
  if (!build.empty()) out += fmt::format("+{}", fmt::join(build, "."));
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (const auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (const auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  // A pre-release sorts before the release itself.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Here both lists are empty or both are not; two empty ones are equal and leave the decision to
  // the build metadata.
  if (const auto c = compare_lists(a.pre, b.pre); std::is_neq(c)) return c;
  // Build metadata last; no metadata is an empty list and so sorts first.
  return compare_lists(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b) { return std::is_eq(a <=> b); }

}  // namespace ostrel
