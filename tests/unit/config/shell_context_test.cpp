/*
 * Pins the values compiled into the shell: its configuration, permission table, package details,
 * default icon, assets and bundle marker, and the way page URLs are worked out from them. Most
 * tests call context(), which builds a fresh ShellContext, and then examine one member of it. The
 * URL test also edits copies of the configuration to try other front end locations. Many
 * expectations are exact texts or counts, so a deliberate change to the compiled values has to be
 * made here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "config/bundle_marker.hpp"
#include "config/compiled_values.hpp"
#include "config/shell_context.hpp"

namespace ostrel::config {
namespace {

// A failed build is reported here and replaced by an empty context, so the calling test goes on to
// its own expectations instead of dereferencing an error.
ShellContext context() {
  auto built = build_shell_context();
  EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
  return built.value_or(ShellContext{});
}

TEST(ShellConfig, TopLevelAndAppRecord) {
  // Held by value, since the context returned by context() is a temporary that ends with this
  // statement.
  const auto c = context().config;
  EXPECT_EQ(c.product_title, "Ostrel");
  EXPECT_EQ(c.version, "1.27.1");
  EXPECT_EQ(c.identifier, compiled::k_identifier);
  EXPECT_EQ(c.identifier.size(), 20u);
  ASSERT_EQ(c.app.windows.size(), 1u);
  EXPECT_EQ(c.app.windows[0], main_window_config());
  EXPECT_FALSE(c.app.inject_global_api);
  EXPECT_FALSE(c.app.use_identifier_as_gtk_app_id);
  EXPECT_FALSE(c.app.tray_icon_settings.has_value());
  const auto& security = c.app.security;
  ASSERT_EQ(security.capabilities.size(), 1u);
  // The capability is listed by name, not written out in place. The check is fatal because
  // std::get on the next line would throw for the other alternative.
  ASSERT_TRUE(std::holds_alternative<CapabilityReference>(security.capabilities[0]));
  EXPECT_EQ(std::get<CapabilityReference>(security.capabilities[0]).identifier, "default");
  EXPECT_TRUE(std::holds_alternative<BrownfieldPattern>(security.pattern));
  // One expectation covers three settings: it fails as soon as one of them is set.
  EXPECT_FALSE(security.content_security_policy || security.headers || security.freeze_object_prototype);
  EXPECT_FALSE(security.local_file_scheme.enable);
}

TEST(ShellContext, CarriesTheCompiledInPermissionTable) {
  const auto table = context().permissions;
  // Exact sizes, so adding or removing a compiled permission or definition shows up here.
  EXPECT_EQ(table.allowed.size(), 88u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_commands_governed);
  EXPECT_EQ(table.definitions.size(), 11u);
}

TEST(ShellConfig, BuildRecordUrls) {
  const auto c = context().config;
  ASSERT_TRUE(c.build.development_url.has_value());
  EXPECT_EQ(c.build.development_url->scheme(), "http");
  EXPECT_EQ(c.build.development_url->port(), 3000);
  EXPECT_EQ(c.build.development_url->path(), "/");
  // Both conditions must hold before the next line can take the Url out: the location has to be
  // present, and it has to be a URL rather than a directory path.
  ASSERT_TRUE(c.build.frontend_location && std::holds_alternative<Url>(*c.build.frontend_location));
  const auto& frontend = std::get<Url>(*c.build.frontend_location);
  EXPECT_EQ(frontend.text(), compiled::k_frontend_url);
  EXPECT_EQ(frontend.scheme(), "https");
  EXPECT_EQ(frontend.path(), "/");
  EXPECT_EQ(frontend.port_or_default(), 443);
}

TEST(ShellConfig, UpdaterSettingsKeysInSortedOrder) {
  const auto c = context().config;
  ASSERT_EQ(c.plugins.size(), 1u);
  const auto& updater = c.plugins.at("updater");
  std::vector<std::string> keys;
  // The JSON object keeps its keys sorted, so this loop yields them alphabetically whatever order
  // they were written in.
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "dialog", "endpoints", "pubkey"}));
  EXPECT_EQ(updater["active"], true);
  EXPECT_EQ(updater["dialog"], true);
  EXPECT_EQ(updater["endpoints"], nlohmann::json::array({compiled::k_updater_endpoint}));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // test on the serialized text. It stops before the endpoint itself, which is compared above.
  EXPECT_EQ(updater.dump().rfind(R"({"active":true,"dialog":true,"endpoints":[")", 0), 0u);
}

TEST(ShellConfig, BundleIconList) {
  EXPECT_EQ(context().config.bundle.icon,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico", "icons/icon.png"}));
}

TEST(PackageInfo, ValuesAndVersionOrder) {
  const auto p = context().package_info;
  EXPECT_EQ(p.name, "Ostrel");
  EXPECT_EQ(p.authors, "Ostrel Team");
  EXPECT_EQ(p.description, "Desktop shell for Ostrel");
  EXPECT_EQ(p.package_name, "ostrel-desktop");
  EXPECT_EQ(p.version.to_string(), "1.27.1");
  EXPECT_TRUE(p.version.pre.empty() && p.version.build.empty());
  EXPECT_LT(p.version, SemVer::parse("1.27.10").value());
  // A pre-release ranks below the release it leads up to.
  EXPECT_GT(p.version, SemVer::parse("1.27.1-beta").value());
  // Build metadata takes part in this ordering, although Semantic Versioning gives it no
  // precedence: 1.27.1 sorts below 1.27.1+1.
  EXPECT_LT(p.version, SemVer::parse("1.27.1+1").value());
}

TEST(DefaultIcon, ThirtyTwoSquareOpaqueRgba) {
  const auto icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 x 32 pixels of four bytes each make 4096. The loops below rely on this size when they step
  // through the pixels.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Alpha is the fourth byte of each pixel, hence the start at 3, and i / 4 turns the byte index
  // back into a pixel number.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
  // A real picture, not a flat fill.
  std::set<std::uint32_t> colours;
  // Packs red, green and blue into one number per pixel, so the set counts distinct colours. Alpha
  // is left out, as it was found constant above.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4)
    colours.insert(std::uint32_t{icon.rgba[i]} << 16 | std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2]);
  EXPECT_GT(colours.size(), 16u);
}

TEST(Assets, LookupFindsNothing) {
  const auto assets = context().assets;
  EXPECT_TRUE(assets.empty());
  for (const char* path : {"index.html", "/index.html", "", "assets/app.js"}) {
    EXPECT_FALSE(assets.get(path).has_value()) << path;
    // An unknown path gives an empty list of hashes, not an error.
    EXPECT_TRUE(assets.csp_hashes(path).empty()) << path;
  }
}

TEST(BundleMarker, AsBuiltItIsAppImage) {
  EXPECT_EQ(current_bundle_marker(), "__SHELL_BUNDLE_TYPE_VAR_APP");
  EXPECT_EQ(current_bundle_type(), BundleType::AppImage);
}

struct PageUrlCase {
  const char* url;
  bool development;
  // Null stands for the front end URL with `url` appended. Plain concatenation matches real
  // joining here only because the front end's path is "/".
  const char* expected;
};

TEST(PageUrl, RelativeIndexIsTheAppUrlOthersAreJoined) {
  const auto c = context().config;
  const std::string frontend(compiled::k_frontend_url);
  const std::string dev(compiled::k_development_url);
  // The data() pointers are read later as C strings, so the compiled URL constants have to be
  // null-terminated.
  const auto cases = std::to_array<PageUrlCase>({
      {"index.html", false, compiled::k_frontend_url.data()},
      {"settings/a.html", false, nullptr},
      {"index.html", true, compiled::k_development_url.data()},
      {"https://example.com/x?y=1", false, "https://example.com/x?y=1"},
  });
  for (const auto& pc : cases) {
    // Going through the JSON reader lets it sort the text into a relative page or a full URL, just
    // as for a configured window.
    auto record = window_config_from_json({{"url", pc.url}});
    ASSERT_TRUE(record.has_value());
    const auto url = page_url(c, record->url, pc.development);
    ASSERT_TRUE(url.has_value()) << pc.url;
    EXPECT_EQ(url->text(), pc.expected ? std::string(pc.expected) : frontend + pc.url) << pc.url;
  }
  // A front end at a sub-path: joining follows RFC 3986.
  auto sub = c;
  sub.build.frontend_location = Url::parse("https://h.example/app/main.html").value();
  // "index.html" means the front end URL itself, so the answer keeps main.html and does not become
  // /app/index.html.
  EXPECT_EQ(page_url(sub, WindowUrl{WindowUrl::Kind::App, "index.html"}, false)->text(),
            "https://h.example/app/main.html");
  // Joining replaces the last segment, main.html, and keeps the directory /app/. The page with a
  // leading slash below replaces the whole path.
  EXPECT_EQ(page_url(sub, WindowUrl{WindowUrl::Kind::App, "b/c.html"}, false)->text(),
            "https://h.example/app/b/c.html");
  EXPECT_EQ(page_url(sub, WindowUrl{WindowUrl::Kind::App, "/root.html"}, false)->text(), "https://h.example/root.html");
  // A front end that is a directory: pages come from the shell's own scheme.
  auto local = c;
  local.build.frontend_location = std::filesystem::path("dist");
  EXPECT_EQ(frontend_url(local)->text(), "shell://localhost");
  EXPECT_EQ(is_development_build(), compiled::k_development);
}

}  // namespace
}  // namespace ostrel::config
