/*
 * Implements the updater tests' scratch directories, environment overrides and minisign keys. The
 * process environment is shared state: `EnvOverride` records a variable before changing it and
 * restores it on destruction, and `IsolatedEnvironment` combines that with a scratch directory.
 * Keys and signatures come from running the `minisign` program through the shell, so it must be on
 * the PATH; the files it writes are then read back. Failures in set-up or signing become
 * exceptions, while clean-up ignores them.
 */
#include "release_kit.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/base64.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;

namespace {
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
}  // namespace

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one and falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

EnvOverride::~EnvOverride() {
  for (const auto& [name, value] : m_saved) {
    // A saved nullopt means that the variable did not exist before, so it is removed and not left
    // as empty text.
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void EnvOverride::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change to a name saves the old value. Setting a variable to 1 and then to 2
  // therefore restores what was there before the 1.
  if (!m_saved.contains(name)) {
    const char* old = std::getenv(name.c_str());
    // The text is copied because the pointer from `getenv` may become invalid once `setenv` runs.
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

// `m_root` is declared before `m_env`, so the scratch directory is created under the outer TMPDIR,
// and on destruction the variables are restored before the directory goes.
IsolatedEnvironment::IsolatedEnvironment() {
  const auto& root = m_root.path();
  for (const char* name : {"home", "config", "data", "cache", "state", "runtime", "tmp"}) {
    fs::create_directories(root / name);
  }
  m_env.set("HOME", (root / "home").string());
  m_env.set("XDG_CONFIG_HOME", (root / "config").string());
  m_env.set("XDG_DATA_HOME", (root / "data").string());
  m_env.set("XDG_CACHE_HOME", (root / "cache").string());
  m_env.set("XDG_STATE_HOME", (root / "state").string());
  m_env.set("XDG_RUNTIME_DIR", (root / "runtime").string());
  m_env.set("TMPDIR", (root / "tmp").string());
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
    m_env.set(name, std::nullopt);
  }
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream out;
  // An empty file makes this insertion set the fail bit on `out`, but `str()` still returns an
  // empty string.
  out << in.rdbuf();
  return out.str();
}

MinisignKey::MinisignKey(const fs::path& dir) : m_public(dir / "key.pub"), m_secret(dir / "key.sec") {
  fs::create_directories(dir);
  // `-W` avoids a password prompt, which would block a test, and `-f` lets an existing pair be
  // overwritten.
  run("minisign -G -W -f -p " + quoted(m_public) + " -s " + quoted(m_secret) + " >/dev/null 2>&1");
}

std::string MinisignKey::pubkey_base64() const { return base64::encode(read_file(m_public)); }

std::string MinisignKey::sign_text(const fs::path& file, bool legacy,
                                   std::optional<std::string> trusted_comment) const {
  // The signature is written beside the signed file and stays there: `artifact1` gets
  // `artifact1.minisig`.
  const fs::path sig = file.string() + ".minisig";
  std::string command = "minisign -S -s " + quoted(m_secret) + " -m " + quoted(file) + " -x " + quoted(sig);
  if (legacy) command += " -l";
  if (trusted_comment) command += " -t '" + *trusted_comment + "'";
  run(command + " >/dev/null 2>&1");
  return read_file(sig);
}

std::string MinisignKey::sign(const fs::path& file, bool legacy, std::optional<std::string> trusted_comment) const {
  return base64::encode(sign_text(file, legacy, std::move(trusted_comment)));
}

}  // namespace ostrel::test
