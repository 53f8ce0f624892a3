#pragma once
// The release manifest: decoding from JSON (object or positional array form),
// the RFC 3339 date check, and the choice of this platform's artifact.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bundle_type.hpp"
#include "core/error.hpp"
#include "core/semver.hpp"
#include "update/errors.hpp"

namespace ostrel::update {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present (possibly empty) in the static form; then url/signature are unset.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Failures are BadManifest with the decoder's text.
[[nodiscard]] UpdateResult<ReleaseManifest> decode_manifest(const nlohmann::json& document);

// Strict RFC 3339 date-time with offset: "2024-02-29T23:59:60.5+05:30".
[[nodiscard]] bool is_rfc3339(std::string_view text);

// "linux-x86_64-<bundle>" (when there is a bundle type), then "linux-x86_64".
[[nodiscard]] std::vector<std::string> platform_candidates(std::optional<BundleType> bundle);

// The first candidate with both a URL and a signature, or PlatformsMissing.
[[nodiscard]] UpdateResult<PlatformEntry> choose_platform(const ReleaseManifest& manifest,
                                                          std::span<const std::string> candidates);

}  // namespace ostrel::update
