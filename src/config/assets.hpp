#pragma once
// The embedded page files. This build embeds none: the front end is loaded
// over the network, so every lookup finds nothing and there are no
// content-security-policy hashes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::config {

// A page file built into the program: a view of its bytes, and its type.
struct EmbeddedAsset {
  std::span<const std::uint8_t> bytes;
  std::string_view mime_type;
};

class AssetTable {
 public:
  [[nodiscard]] std::optional<EmbeddedAsset> get(std::string_view /*path*/) const { return std::nullopt; }
  [[nodiscard]] bool empty() const { return true; }
  [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view /*path*/) const { return {}; }
};

}  // namespace ostrel::config
