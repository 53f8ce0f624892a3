#pragma once
// The bundle-type marker of this program: 27 writable bytes, built as
// "__SHELL_BUNDLE_TYPE_VAR_APP", that tools/bundle-marker rewrites in place
// in the finished binary to record how it was packaged.
#include <optional>
#include <string>

#include "core/bundle_type.hpp"

namespace ostrel::config {

// Reads the marker as it is in the running binary.
[[nodiscard]] std::optional<BundleType> current_bundle_type();

// The marker's 27 bytes as they are now.
[[nodiscard]] std::string current_bundle_marker();

}  // namespace ostrel::config
