#pragma once
// Semantic versions (SemVer 2.0.0) with a total order: precedence as the
// standard defines it, then build metadata compared last so that two
// different versions never compare equal.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ostrel {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers

  // Strict: exactly three numeric parts without leading zeros, no "v" prefix,
  // no surrounding white space, no empty identifiers.
  [[nodiscard]] static Result<SemVer> parse(std::string_view text);
  // Canonical text, e.g. "1.27.1-rc.1+build.5".
  [[nodiscard]] std::string to_string() const;

  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b);
};

}  // namespace ostrel
