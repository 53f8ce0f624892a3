#include "schemes/asset.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/page_contract.hpp"
#include "schemes/messages.hpp"

namespace ostrel::schemes {
namespace {

[[nodiscard]] int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[nodiscard]] std::optional<AssetContent> find_asset(const AssetLookup& lookup, const std::string& path) {
  if (!lookup) return std::nullopt;
  const std::array candidates{path, path + ".html", path + "/index.html", std::string("index.html")};
  for (const auto& candidate : candidates) {
    if (auto asset = lookup(candidate)) return asset;
  }
  return std::nullopt;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string asset_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (uri.starts_with(page_contract::k_asset_origin)) uri.remove_prefix(page_contract::k_asset_origin.size());
  if (uri.ends_with('/')) uri.remove_suffix(1);
  std::string path = percent_decode(uri);
  if (path.starts_with('/')) path.erase(0, 1);
  return path.empty() ? std::string("index.html") : path;
}

Answer asset_answer(const AssetLookup& lookup, std::string_view uri, const std::string& allow_origin) {
  const std::string path = asset_path(uri);
  Answer answer;
  if (auto asset = find_asset(lookup, path)) {
    answer.headers = {{"Content-Type", std::move(asset->mime)}, {"Access-Control-Allow-Origin", allow_origin}};
    answer.body = std::move(asset->bytes);
    return answer;
  }
  answer.status = 500;
  answer.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", allow_origin}};
  answer.body = to_bytes(fmt::format(fmt::runtime(messages::asset_not_found), path));
  return answer;
}

Handler asset_handler(AssetLookup lookup, std::string allow_origin) {
  return [lookup = std::move(lookup), allow_origin = std::move(allow_origin)](const std::string&, Request request,
                                                                              Responder responder) {
    responder.respond(asset_answer(lookup, request.uri, allow_origin));
  };
}

}  // namespace ostrel::schemes
