#pragma once
// Texts the page sees when a scheme request fails, word for word.
#include <string_view>

namespace ostrel::schemes::messages {

inline constexpr std::string_view k_no_uri = "Could not get uri.";
inline constexpr std::string_view k_bad_request = "Internal server error: could not create request.";
// Placeholder: the asset path.
inline constexpr std::string_view k_asset_not_found = "asset not found: {}";

}  // namespace ostrel::schemes::messages
