#pragma once
// Shared by the integration tests: per suite, an isolated environment, a
// certificate authority trusted through SSL_CERT_FILE, an https release
// server and a plain http server (also a forward proxy), and a signing key.
// Header only: it needs tests/support/https_server.cpp, which only the
// integration binaries link.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "https_server.hpp"
#include "release_kit.hpp"
#include "update/settings.hpp"
#include "update/updater.hpp"

namespace ostrel::test {

class ReleaseSuite : public ::testing::Test {
 protected:
  struct Shared {
    IsolatedEnvironment isolated;
    std::unique_ptr<Pki> pki;
    std::unique_ptr<TestServer> https;
    std::unique_ptr<TestServer> http;
    std::unique_ptr<MinisignKey> key;
  };

  // What went wrong setting the suite up. GoogleTest reports a suite whose
  // set-up failed as skipped, which CTest would count as no failure, so each
  // test fails on it instead.
  static inline std::string s_setup_error;

  static void SetUpTestSuite() {
    try {
      set_up_shared();
    } catch (const std::exception& e) {
      s_setup_error = e.what();
    }
  }
  void SetUp() override {
    if (!s_setup_error.empty()) FAIL() << "setting the suite up failed: " << s_setup_error;
  }

  static void set_up_shared() {
    s_shared = new Shared;
    const auto root = s_shared->isolated.root();
    std::filesystem::create_directories(root / "pki");
    s_shared->pki = std::make_unique<Pki>(root / "pki");
    s_shared->isolated.env().set("SSL_CERT_FILE", s_shared->pki->ca_cert.string());
    s_shared->isolated.env().set("SSL_CERT_DIR", s_shared->pki->dir.string());
    s_shared->https = std::make_unique<TestServer>(s_shared->pki.get());
    s_shared->http = std::make_unique<TestServer>(nullptr);
    s_shared->key = std::make_unique<MinisignKey>(root / "keys");
  }
  static void TearDownTestSuite() {
    delete s_shared;
    s_shared = nullptr;
  }

  TestServer& https() { return *s_shared->https; }
  TestServer& http() { return *s_shared->http; }
  const MinisignKey& key() { return *s_shared->key; }
  const std::filesystem::path& root() { return s_shared->isolated.root(); }
  EnvOverride& env() { return m_env; }

  // Settings for `endpoints`, with `extra` keys merged in.
  static update::Settings settings_for(const std::vector<std::string>& endpoints,
                                       const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json section{{"endpoints", endpoints}, {"pubkey", s_shared->key->pubkey_base64()}};
    section.update(extra);
    auto settings = update::register_updater(section);
    EXPECT_TRUE(settings) << settings.error().message;
    return *settings;
  }

  static update::Updater updater_for(const update::Settings& settings, const std::string& current = "1.27.1",
                                     std::optional<BundleType> bundle = BundleType::AppImage) {
    auto updater = update::Updater::obtain(
        settings, update::UpdaterContext{*SemVer::parse(current), bundle, std::string("/opt/Ostrel.AppImage"),
                                         std::filesystem::path("/opt/ostrel")});
    EXPECT_TRUE(updater) << updater.error().message;
    return *updater;
  }

  // Requests the server has seen for `path`.
  static std::vector<nlohmann::json> requests_for(const TestServer& server, const std::string& path) {
    std::vector<nlohmann::json> out;
    for (auto& r : server.requests()) {
      if (r["path"] == path) out.push_back(r);
    }
    return out;
  }

  // Writes `bytes` as an artifact file, serves it at `path` on `server` (the
  // suite's https server when none) and returns the record of a release of
  // it, signed with the suite's key.
  update::UpdateRecord publish(const std::string& path, const std::string& bytes, Route route = {}, bool legacy = false,
                               TestServer* server = nullptr) {
    TestServer& to = server ? *server : https();
    const auto file = root() / ("artifact" + std::to_string(++m_published));
    m_last_file = file;
    write_file(file, bytes);
    route.body_file = file;
    to.route(path, route);
    update::UpdateRecord record;
    record.version = "1.28.0";
    record.current_version = "1.27.1";
    record.download_url = to.url(path);
    record.signature = key().sign(file, legacy);
    record.pubkey = key().pubkey_base64();
    return record;
  }
  // The file behind the latest publish.
  [[nodiscard]] const std::filesystem::path& last_file() const { return m_last_file; }

  static Route json_route(const nlohmann::json& document) {
    Route route;
    route.body = document.dump();
    route.headers["Content-Type"] = "application/json";
    return route;
  }

 private:
  EnvOverride m_env;  // per-test changes, undone after each test
  int m_published = 0;
  std::filesystem::path m_last_file;
  static inline Shared* s_shared = nullptr;
};

}  // namespace ostrel::test
