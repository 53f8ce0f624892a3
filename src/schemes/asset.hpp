#pragma once
// The asset scheme (page_contract::k_asset_scheme): files built into the
// program, served from shell://localhost/<path>.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schemes/request.hpp"
#include "schemes/scheme.hpp"

namespace ostrel::schemes {

// The bytes and MIME type the scheme answers a found asset with.
struct AssetContent {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

// Looks an asset up by its path; nothing when the table has no such entry.
using AssetLookup = std::function<std::optional<AssetContent>(std::string_view path)>;

// The asset path of a request URI: without query and fragment and without the
// "shell://localhost" prefix, one trailing "/" removed, percent-decoded, the
// leading "/" dropped; "index.html" when nothing is left.
[[nodiscard]] std::string asset_path(std::string_view uri);

// The answer for `uri`: the first asset found under the path, the path plus
// ".html", the path plus "/index.html", then "index.html", with status 200 and
// its MIME type; otherwise status 500 with "asset not found: <path>". Both
// carry Access-Control-Allow-Origin: `allow_origin`.
[[nodiscard]] Answer asset_answer(const AssetLookup& lookup, std::string_view uri, const std::string& allow_origin);

// The scheme handler answering every request with asset_answer. `lookup` may
// be empty: the table of this build has no entries.
[[nodiscard]] Handler asset_handler(AssetLookup lookup, std::string allow_origin);

}  // namespace ostrel::schemes
