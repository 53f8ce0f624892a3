/*
 * Gives the Install tests a throwaway directory tree, an environment built from a map, and ways to
 * write files and inspect the results. A test would hold a `Sandbox` for as long as it uses paths
 * below it, because the destructor deletes the tree. Archives are described as a list of
 * `TarEntry` values, which `make_tar_gz` turns into bytes in memory. Set-up helpers such as
 * `Sandbox` and `make_tar_gz` throw when they fail, while the inspecting helpers report a missing
 * path as an empty or zero result.
 */
#pragma once
// Helpers for the Install tests: a private sandbox directory, an injected
// environment, small files and tar.gz archives built with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "update/install.hpp"

namespace ostrel::update::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A fresh directory below the test's temporary directory, removed afterwards.
class Sandbox {
 public:
  Sandbox() {
    // `mkdtemp` replaces the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "ostrel-install-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
  }
  // A copy would remove the same directory a second time, possibly while the other object still
  // uses it.
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  [[nodiscard]] const fs::path& root() const { return m_root; }
  [[nodiscard]] fs::path dir(const std::string& name) const {
    // An existing directory is no error here, so asking for the same name twice gives the same
    // path.
    fs::create_directories(m_root / name);
    return m_root / name;
  }

 private:
  fs::path m_root;
};

// An environment that holds exactly `variables` and no password-entry home.
inline InstallEnvironment environment_of(std::map<std::string, std::string> variables) {
  InstallEnvironment env;
  // The lambda owns the map, so the lookup stays valid after this function returns. A variable
  // that is absent gives nullopt, which differs from one set to empty text.
  env.variables.lookup = [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  env.variables.password_home = [] { return std::optional<std::string>(); };
  return env;
}

inline void write_file(const fs::path& path, const Bytes& content, mode_t mode = 0755) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  // The mode is set by path after closing. The umask limits the mode of a newly created file,
  // whereas `chmod` applies the exact bits, and to a file that already existed as well.
  out.close();
  ::chmod(path.c_str(), mode);
}

inline Bytes read_file(const fs::path& path) {
  // Opening at the end makes `tellg` return the file size; the read then starts again from offset
  // 0. A file that cannot be opened gives the same empty result as an empty one.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes content(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return content;
}

inline mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // `lstat` describes a link itself and not its target. The result keeps the file type bits beside
  // the permissions, so mask it before comparing with a value like 0755; 0 means that the path
  // could not be examined.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

// Every path below `dir`, relative to it, links included (not followed).
inline std::set<std::string> tree_of(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    names.insert(fs::relative(it->path(), dir).string());
  return names;
}

// Names in `dir` that begin with `prefix`: leftover temporary directories.
inline std::vector<std::string> entries_with_prefix(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  // Looks at direct children only. If `dir` cannot be opened, the range is empty and so is the
  // result.
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    auto name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

struct TarEntry {
  enum class Kind { File, Symlink, Hardlink, Directory };
  std::string name;
  Kind kind = Kind::File;
  std::string content;  // file data, or the link target
  mode_t mode = 0644;
  std::int64_t mtime = 1'600'000'000;
};

inline Bytes make_tar_gz(const std::vector<TarEntry>& entries) {
  // Gzip can grow incompressible data a little; headers take 512 bytes each.
  std::size_t capacity = std::size_t{64} * 1024;
  // The memory writer cannot grow its buffer, so the bound must be generous. One entry of 6400
  // bytes reserves 6400 + 100 + 2048 = 8548 bytes on top of the 65536 above.
  for (const auto& e : entries) capacity += e.content.size() + e.content.size() / 64 + 2048;
  Bytes out(capacity);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  bool ok = archive_write_open_memory(a, out.data(), out.size(), &used) == ARCHIVE_OK;
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_mtime(entry, e.mtime, 0);
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header precedes the data and states its length, so the size must be known before
        // the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        // A hard link is a regular-file entry that names an earlier path; no data follows it.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
    }
    // After the first failure `ok` stays false and later writes are skipped, but each entry is
    // still freed.
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && e.kind == TarEntry::Kind::File && !e.content.empty())
      ok = archive_write_data(a, e.content.data(), e.content.size()) == static_cast<la_ssize_t>(e.content.size());
    archive_entry_free(entry);
  }
  // Close stands on the left of `&&` so that it runs even after a failure. It flushes the
  // compressed tail, and `used` is final only afterwards.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  if (!ok) throw std::runtime_error("building the test archive failed");
  out.resize(used);
  return out;
}

}  // namespace ostrel::update::testing
