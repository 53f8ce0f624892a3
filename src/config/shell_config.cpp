/*
 * Builds the configuration record from compiled-in values and works out which URL a window loads.
 * The URL functions form a chain: page_url settles absolute addresses itself and asks app_url for
 * the base of relative ones, and app_url falls back to frontend_url outside development. They read
 * only the record and flag passed to them.
 */
#include "config/shell_config.hpp"

#include "config/compiled_values.hpp"
#include "core/error.hpp"
#include "core/page_contract.hpp"

namespace ostrel::config {
// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<std::string>& bundle_icon_list() {
  static const std::vector<std::string> k_icons = {
      "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
      "icons/icon.icns", "icons/icon.ico",    "icons/icon.png",
  };
  return k_icons;
}

bool is_development_build() { return compiled::k_development; }

Result<ShellConfig> build_shell_config() {
  ShellConfig config;
  config.product_title = "Ostrel";
  config.version = std::string(compiled::k_version);
  config.identifier = std::string(compiled::k_identifier);
  config.app.windows = {main_window_config()};

  config.app.security.capabilities = {CapabilityReference{"default"}};
  // Both URLs are parsed in every build, so a malformed development URL makes a release build fail
  // here too.
  auto development = OSTREL_TRY(Url::parse(compiled::k_development_url));
  config.build.development_url = std::move(development);
  auto frontend = OSTREL_TRY(Url::parse(compiled::k_frontend_url));
  config.build.frontend_location = std::move(frontend);

  config.bundle.icon = bundle_icon_list();

  // nlohmann::json keeps object keys sorted: active, dialog, endpoints, pubkey.
  config.plugins.emplace("updater", nlohmann::json{
                                        {"active", true},
                                        {"dialog", true},
                                        {"endpoints", nlohmann::json::array({compiled::k_updater_endpoint})},
                                        {"pubkey", compiled::k_updater_pubkey},
                                    });
  return config;
}

Result<Url> frontend_url(const ShellConfig& config) {
  const auto& location = config.build.frontend_location;
  // A missing location or a local directory falls through to the asset origin.
  if (location && std::holds_alternative<Url>(*location)) return std::get<Url>(*location);
  return Url::parse(page_contract::k_asset_origin);
}

// A development build without a development URL uses the front end.
Result<Url> app_url(const ShellConfig& config, bool development) {
  if (development && config.build.development_url) return *config.build.development_url;
  return frontend_url(config);
}

Result<Url> page_url(const ShellConfig& config, const WindowUrl& url, bool development) {
  if (url.kind == WindowUrl::Kind::External) return Url::parse(url.value);
  auto base = app_url(config, development);
  // A failed base is returned with its own error before anything is joined to it.
  if (!base || url.value == "index.html") return base;
  return base->join(url.value);
}

}  // namespace ostrel::config
