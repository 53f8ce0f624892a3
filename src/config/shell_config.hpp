#pragma once
// The configuration record: fixed when the program is built, read-only at
// run time. Members are the record's JSON names in snake case.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/window_config.hpp"
#include "core/error.hpp"
#include "core/url.hpp"

namespace ostrel::config {

// One policy text, or directive -> sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct LocalFileScheme {
  bool enable = false;
  std::vector<std::string> scope;  // path patterns
};

struct BrownfieldPattern {};
struct IsolationPattern {
  std::filesystem::path dir;
};
using SecurityPattern = std::variant<BrownfieldPattern, IsolationPattern>;

// A capability entry names a capability (its identifier) or holds a whole
// one, kept as JSON for the permission table to read.
struct CapabilityReference {
  std::string identifier;
};
using CapabilityEntry = std::variant<CapabilityReference, nlohmann::json>;

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> content_security_policy;
  std::optional<ContentSecurityPolicy> dev_content_security_policy;  // development builds only
  bool freeze_object_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  LocalFileScheme local_file_scheme;
  SecurityPattern pattern = BrownfieldPattern{};
  std::vector<CapabilityEntry> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<nlohmann::json> tray_icon_settings;
  bool inject_global_api = false;
  bool use_identifier_as_gtk_app_id = false;
};

// `frontendLocation`: a URL, or a local directory of page files.
using FrontendLocation = std::variant<Url, std::filesystem::path>;

struct BuildConfig {
  std::optional<Url> development_url;
  std::optional<FrontendLocation> frontend_location;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::optional<std::string> runner;
  std::vector<std::filesystem::path> additional_watch_folders;
};

struct BundleConfig {
  std::vector<std::string> icon;
};

struct ShellConfig {
  std::optional<std::string> product_title;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;
};

// The bundle icon list, in order.
[[nodiscard]] const std::vector<std::string>& bundle_icon_list();

// This build's configuration record, from the compiled-in values. Fails only
// when a compiled-in URL does not parse.
[[nodiscard]] Result<ShellConfig> build_shell_config();

// True in a development build: the development server is loaded instead of
// the front end.
[[nodiscard]] bool is_development_build();

// The front end's URL: `frontendLocation` when it is a URL, else the shell's
// own asset URL "shell://localhost".
[[nodiscard]] Result<Url> frontend_url(const ShellConfig& config);

// The URL the application's pages come from: the development server in a
// development build, else frontend_url().
[[nodiscard]] Result<Url> app_url(const ShellConfig& config, bool development = is_development_build());

// The page a window record loads: an absolute `url` as it is; the relative
// "index.html" is the application URL unchanged; any other relative path is
// joined to the application URL.
[[nodiscard]] Result<Url> page_url(const ShellConfig& config, const WindowUrl& url,
                                   bool development = is_development_build());

}  // namespace ostrel::config
