/*
 * Turns a parsed JSON release document into a ReleaseManifest and picks this platform's artifact
 * from it. decode_manifest first brings the object and the positional array form to one array of
 * six pointers, then checks the values in a fixed order and stops at the first that does not fit.
 * The result holds either a platforms map or a top-level URL and signature, and choose_platform
 * relies on that split when it walks the keys from platform_candidates.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "core/error.hpp"
#include "update/endpoint_url.hpp"

namespace ostrel::update {

namespace {

using nlohmann::json;

// The order of the positional (array) form.
constexpr std::array<std::string_view, 6> k_fields{"version", "notes", "pub_date", "platforms", "url", "signature"};

auto bad(std::string message) { return update_fail(Failure::BadManifest, std::move(message)); }

std::string_view type_of(const json& value) { return value.type_name(); }

// A null pointer (field absent) and an explicit JSON null both give an empty optional, while an
// empty string stays a value.
UpdateResult<std::optional<std::string>> optional_string(const json* value, std::string_view key) {
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) {
    return bad(fmt::format("invalid type: {}, expected a string for `{}`", type_of(*value), key));
  }
  return std::optional<std::string>(value->get<std::string>());
}

UpdateResult<std::string> absolute_url(const std::string& text, std::string_view key) {
  auto parsed = parse_release_url(text);
  if (!parsed) return bad(fmt::format("invalid `{}`: {}", key, parsed.error().message));
  return parsed->web_text();
}

// Null counts as missing here and is an error, where optional_string would accept it.
UpdateResult<std::string> platform_string(const json& entry, const char* key, const std::string& platform) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) {
    return bad(fmt::format("missing field `{}` in platform `{}`", key, platform));
  }
  if (!it->is_string()) {
    return bad(
        fmt::format("invalid type: {}, expected a string for `{}` in platform `{}`", type_of(*it), key, platform));
  }
  return it->get<std::string>();
}

UpdateResult<PlatformEntry> decode_platform(const std::string& name, const json& value) {
  if (!value.is_object()) {
    return bad(fmt::format("invalid type: {}, expected an object for platform `{}`", type_of(value), name));
  }
  auto url = OSTREL_TRY(platform_string(value, "url", name));
  auto absolute = OSTREL_TRY(absolute_url(url, "url"));
  auto signature = OSTREL_TRY(platform_string(value, "signature", name));
  return PlatformEntry{std::move(absolute), std::move(signature)};
}

// The six values in field order, each null when absent, whichever form the
// document has.
UpdateResult<std::array<const json*, 6>> fields_of(const json& document) {
  // The pointers refer into `document`, so the result is valid only while the document lives
  // unchanged.
  std::array<const json*, 6> fields{};
  if (document.is_array()) {
    if (document.size() > fields.size()) {
      return bad(
          fmt::format("invalid length {}, expected at most {} elements in the array", document.size(), fields.size()));
    }
    // A short array leaves the remaining pointers null: ["1.2.0", null] sets the first two, the
    // second to a JSON null value rather than to nullptr.
    for (std::size_t i = 0; i < document.size(); ++i) fields[i] = &document[i];
    return fields;
  }
  if (!document.is_object()) {
    return bad(fmt::format("invalid type: {}, expected a release manifest object", type_of(document)));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (const auto it = document.find(std::string(k_fields[i])); it != document.end()) {
      fields[i] = &*it;
    }
  }
  // `name` is an alias of `version` in the object form only. Presence alone counts, so a null
  // `version` next to a `name` is still a duplicate.
  if (const auto name = document.find("name"); name != document.end()) {
    if (fields[0]) return bad("duplicate field `version` (both `version` and `name` are set)");
    fields[0] = &*name;
  }
  return fields;
}

// Reads exactly `count` decimal digits from `at`; signs and spaces are refused, and so is a range
// past the end. After a failure `value` may hold a partial number.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12, since it indexes the table; is_rfc3339 tests that before it calls.
// February has 29 days in 2024 and 2000 but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> k_days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : k_days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  // full-date "T" partial-time time-offset
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The first digits call checks its own bounds, and the size test right after it makes the fixed
  // indexes that follow valid. Twenty characters is the shortest form, such as
  // "2024-02-29T23:59:59Z".
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  // Second 60 is allowed for leap seconds, whatever the minute.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  // Index 19 follows the seconds. In "2024-02-29T23:59:60.5+05:30" the fraction moves `at` to 21,
  // and 21 + 6 equals the length of 27, so nothing may follow the offset.
  std::size_t at = 19;
  if (s[at] == '.') {
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  if (at >= s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  if (s[at] != '+' && s[at] != '-') return false;
  int offset_hour = 0, offset_minute = 0;
  return at + 6 == s.size() && digits(s, at + 1, 2, offset_hour) && s[at + 3] == ':' &&
         digits(s, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

UpdateResult<ReleaseManifest> decode_manifest(const json& document) {
  auto found = OSTREL_TRY(fields_of(document));
  const auto& [version, notes, pub_date, platforms, url, signature] = found;

  ReleaseManifest manifest;
  if (!version) return bad("missing field `version`");
  if (!version->is_string()) {
    return bad(fmt::format("invalid type: {}, expected a string for `version`", type_of(*version)));
  }
  // The view points into `document`. Repeated leading "v" characters all go, so "v1.4.0" parses as
  // 1.4.0.
  std::string_view text = version->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = SemVer::parse(text);
  if (!parsed) return bad(parsed.error().message);
  manifest.version = std::move(*parsed);

  auto notes_text = OSTREL_TRY(optional_string(notes, "notes"));
  manifest.notes = std::move(notes_text);

  auto date = OSTREL_TRY(optional_string(pub_date, "pub_date"));
  if (date && !is_rfc3339(*date)) {
    return bad(fmt::format("invalid `pub_date` \"{}\": not an RFC 3339 date-time", *date));
  }
  manifest.pub_date = std::move(date);

  // An empty object still selects the static form, and choose_platform then finds no key in it.
  // Null is treated like an absent field and leads on to the top-level URL and signature.
  if (platforms && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return bad(fmt::format("invalid type: {}, expected an object for `platforms`", type_of(*platforms)));
    }
    std::map<std::string, PlatformEntry> entries;
    // Each entry is decoded, not just the one for this platform, so one malformed entry rejects
    // the whole manifest.
    for (const auto& [name, value] : platforms->items()) {
      auto entry = OSTREL_TRY(decode_platform(name, value));
      entries.emplace(name, std::move(entry));
    }
    manifest.platforms = std::move(entries);
    return manifest;  // static form: the top-level url and signature are ignored
  }

  auto url_text = OSTREL_TRY(optional_string(url, "url"));
  if (!url_text) return bad(text::k_url_not_set);
  auto absolute = OSTREL_TRY(absolute_url(*url_text, "url"));
  manifest.url = std::move(absolute);

  auto signature_text = OSTREL_TRY(optional_string(signature, "signature"));
  if (!signature_text) return bad(text::k_signature_not_set);
  manifest.signature = std::move(signature_text);
  return manifest;
}

// The more specific key comes first because choose_platform takes the first match.
std::vector<std::string> platform_candidates(std::optional<BundleType> bundle) {
  std::vector<std::string> out;
  if (bundle) out.push_back(fmt::format("linux-x86_64-{}", bundle_type_name(*bundle)));
  out.emplace_back("linux-x86_64");
  return out;
}

UpdateResult<PlatformEntry> choose_platform(const ReleaseManifest& manifest, std::span<const std::string> candidates) {
  for (const auto& key : candidates) {
    // Without a platforms map the key plays no part: the top-level pair is returned on the first
    // pass.
    if (!manifest.platforms) {
      if (manifest.url && manifest.signature) return PlatformEntry{*manifest.url, *manifest.signature};
      continue;
    }
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
      return it->second;
    }
  }
  std::string listed;
  for (const auto& key : candidates) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format("\"{}\"", key);
  }
  return update_fail(Failure::PlatformsMissing, text::platforms_missing(listed));
}

}  // namespace ostrel::update
