/*
 * Serves files of an in-memory table as answers to scheme requests. Each request runs through one
 * chain: the handler passes its URI to asset_answer, which reduces it to a table path and tries a
 * few spellings of that path. The handler answers before it returns and keeps its own copies of
 * the lookup and the allowed origin.
 */
#include "schemes/asset.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/page_contract.hpp"
#include "core/url.hpp"
#include "schemes/messages.hpp"

namespace ostrel::schemes {
namespace {

[[nodiscard]] std::optional<AssetContent> find_asset(const AssetLookup& lookup, const std::string& path) {
  if (!lookup) return std::nullopt;
  // Tried in order, so an exact match wins: "docs" tries "docs", "docs.html", "docs/index.html",
  // then "index.html". The last one lets an unknown path open the start page.
  const std::array candidates{path, path + ".html", path + "/index.html", std::string("index.html")};
  for (const auto& candidate : candidates) {
    if (auto asset = lookup(candidate)) return asset;
  }
  return std::nullopt;
}

}  // namespace

std::string asset_path(std::string_view uri) {
  // Cut before decoding, so an encoded "%3F" stays part of the path instead of starting a query.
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
  answer.body = to_bytes(fmt::format(fmt::runtime(messages::k_asset_not_found), path));
  return answer;
}

Handler asset_handler(AssetLookup lookup, std::string allow_origin) {
  return [lookup = std::move(lookup), allow_origin = std::move(allow_origin)](
             const std::string&, const Request& request, Responder responder) {
    responder.respond(asset_answer(lookup, request.uri, allow_origin));
  };
}

}  // namespace ostrel::schemes
