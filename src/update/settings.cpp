/*
 * Validates the updater section and copies it into a Settings value, stopping at the first
 * problem. Null counts as absent for each setting: flags become false, `windows` and `endpoints`
 * stay empty, and only `pubkey` is required. The transport rule runs last, when the flag and the
 * full endpoint list are known.
 */
#include "update/settings.hpp"

#include "core/error.hpp"

#include <fmt/format.h>

#include <initializer_list>

namespace ostrel::update {

namespace {

using nlohmann::json;

auto invalid(std::string message) { return update_fail(Failure::InvalidSettings, std::move(message)); }

// The value under the first of `names` that the section has (the camelCase
// key before its kebab-case alias).
const json* lookup(const json& section, std::initializer_list<const char*> names) {
  // Presence decides, not the value: a null under the first name hides the alias. The result
  // points into `section`.
  for (const char* name : names) {
    if (const auto it = section.find(name); it != section.end()) return &*it;
  }
  return nullptr;
}

UpdateResult<bool> flag(const json& section, const char* key, const char* alias) {
  const json* value = lookup(section, {key, alias});
  if (!value || value->is_null()) return false;
  if (!value->is_boolean()) {
    return invalid(fmt::format("invalid type: {}, expected a boolean for `{}`", value->type_name(), key));
  }
  return value->get<bool>();
}

}  // namespace

UpdateResult<Settings> register_updater(const json& section) {
  if (!section.is_object()) {
    return invalid(fmt::format("invalid type: {}, expected the updater settings object", section.type_name()));
  }
  Settings settings;
  // Each row ties a key and its alias to the address of the field it fills, so a further flag
  // needs only another row.
  for (const auto& [key, alias, out] :
       {std::tuple{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
                   &settings.insecure_transport},
        std::tuple{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs", &settings.accept_invalid_certs},
        std::tuple{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                   &settings.accept_invalid_hostnames}}) {
    auto value = OSTREL_TRY(flag(section, key, alias));
    *out = value;
  }

  const json* pubkey = lookup(section, {"pubkey"});
  if (!pubkey || pubkey->is_null()) return invalid("missing field `pubkey`");
  if (!pubkey->is_string()) {
    return invalid(fmt::format("invalid type: {}, expected a string for `pubkey`", pubkey->type_name()));
  }
  settings.pubkey = pubkey->get<std::string>();

  if (const json* windows = lookup(section, {"windows"}); windows && !windows->is_null()) {
    if (!windows->is_object()) {
      return invalid(fmt::format("invalid type: {}, expected an object for `windows`", windows->type_name()));
    }
    settings.windows = *windows;
  }

  if (const json* endpoints = lookup(section, {"endpoints"}); endpoints && !endpoints->is_null()) {
    if (!endpoints->is_array()) {
      return invalid(
          fmt::format("invalid type: {}, expected an array of URLs for `endpoints`", endpoints->type_name()));
    }
    for (const auto& item : *endpoints) {
      if (!item.is_string()) {
        return invalid(fmt::format("invalid type: {}, expected a URL string in `endpoints`", item.type_name()));
      }
      // The text may still hold placeholders; Updater::check expands them for each request and
      // parses the result again.
      auto url = parse_release_url(item.get_ref<const std::string&>());
      if (!url) return update_fail(Failure::BadUrl, url.error().message);
      settings.endpoints.push_back(std::move(*url));
    }
  }

  // Runs after the whole list has parsed, so a malformed URL is reported even when an earlier
  // endpoint is insecure. One non-https endpoint rejects the settings; an empty list passes here
  // and is refused by Updater::obtain.
  if (!settings.insecure_transport) {
    for (const auto& endpoint : settings.endpoints) {
      if (endpoint.scheme() != "https") {
        return update_fail(Failure::InsecureEndpoint, text::k_insecure_endpoint);
      }
    }
  }
  return settings;
}

}  // namespace ostrel::update
