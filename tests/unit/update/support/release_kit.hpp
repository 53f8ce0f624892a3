#pragma once
// Test helpers for the updater: scratch directories, an isolated process
// environment, and release keys and signatures made by the real minisign.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::test {

// A fresh directory under TMPDIR (or /tmp), removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Sets or unsets variables for the life of the object, then puts back what
// was there.
class EnvOverride {
 public:
  EnvOverride() = default;
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// HOME, XDG_* and TMPDIR in a scratch directory of its own, and no proxy
// variables, for the life of the object.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment();
  [[nodiscard]] EnvOverride& env() { return m_env; }
  [[nodiscard]] const std::filesystem::path& root() const { return m_root.path(); }

 private:
  ScratchDir m_root;
  EnvOverride m_env;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// A minisign key pair without a password, made with `minisign -G -W`.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& dir);
  // base64 of the public-key file, as the pubkey setting holds it.
  [[nodiscard]] std::string pubkey_base64() const;
  // Signs `file` and returns base64 of the signature file, as a manifest
  // holds it. `legacy` signs the data itself ("Ed") instead of its hash.
  [[nodiscard]] std::string sign(const std::filesystem::path& file, bool legacy = false,
                                 std::optional<std::string> trusted_comment = {}) const;
  // The signature file text itself.
  [[nodiscard]] std::string sign_text(const std::filesystem::path& file, bool legacy = false,
                                      std::optional<std::string> trusted_comment = {}) const;

 private:
  std::filesystem::path m_public;
  std::filesystem::path m_secret;
};

}  // namespace ostrel::test
