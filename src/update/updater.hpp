#pragma once
// An updater instance and Check: ask the release endpoints for the manifest,
// decide whether it is newer than the running version, pick this platform's
// artifact.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bundle_type.hpp"
#include "core/error.hpp"
#include "core/semver.hpp"
#include "update/errors.hpp"
#include "update/file_identity.hpp"
#include "update/settings.hpp"
#include "update/update_record.hpp"

namespace ostrel::update {

inline constexpr const char* k_target = "linux";
inline constexpr const char* k_arch = "x86_64";
// Check reads the manifest body whole before parsing it, so without a cap an
// endpoint that never ends its body would grow the task's memory without
// bound. A real manifest is a few kilobytes.
inline constexpr std::uint64_t k_max_manifest_bytes = std::uint64_t{16} << 20;
// How long one manifest request may take, from connecting to the body's last
// byte (redirects included): an endpoint that trickles its manifest, or never
// answers, would otherwise hold the check for the life of the process. A
// manifest of a few kilobytes takes seconds on the slowest honest link; five
// minutes leave room for a server that is slow to answer at all.
inline constexpr std::chrono::seconds k_manifest_time_limit{300};
// A manifest nested a few hundred thousand levels deep (well within the size
// cap) would overflow the task's stack once parsed. A real manifest nests
// three levels; arrays and objects nested deeper than this (the manifest
// object counted) make the manifest unreadable.
inline constexpr std::size_t k_max_manifest_depth = 64;

// What the application supplies when it obtains an updater.
struct UpdaterContext {
  SemVer current_version;
  std::optional<BundleType> bundle_type;
  // APPIMAGE as read at process start, when it was set.
  std::optional<std::string> appimage;
  // The canonical path of the running executable, taken at process start, or
  // the file-system error that prevented it.
  Result<std::filesystem::path> executable_path;
  // The file at the install path when the process started, when it could
  // be read: Install replaces only that one.
  std::optional<FileIdentity> install_identity = std::nullopt;
  // The bound of each manifest request (see k_manifest_time_limit).
  std::chrono::seconds manifest_time_limit = k_manifest_time_limit;
};

// The install path for `appimage` (APPIMAGE as read at start) and the
// executable's path: APPIMAGE when it was set, else the executable.
[[nodiscard]] std::optional<std::filesystem::path> install_path_for(
    const std::optional<std::string>& appimage, const Result<std::filesystem::path>& executable_path);

class Updater {
 public:
  // Fails with NoEndpoints, or FileSystem when the executable path could not
  // be determined (even when APPIMAGE is set).
  [[nodiscard]] static UpdateResult<Updater> obtain(const Settings& settings, const UpdaterContext& context);

  // Blocking: runs on a worker thread of the async runtime. Nothing (no
  // record) means no newer release.
  [[nodiscard]] UpdateResult<std::optional<UpdateRecord>> check() const;

  [[nodiscard]] const Settings& settings() const { return m_settings; }
  [[nodiscard]] const std::filesystem::path& install_path() const { return m_install_path; }

 private:
  Updater() = default;
  Settings m_settings;
  SemVer m_current;
  std::optional<BundleType> m_bundle;
  std::filesystem::path m_install_path;
  std::optional<FileIdentity> m_install_identity;
  std::chrono::seconds m_manifest_time_limit = k_manifest_time_limit;
};

}  // namespace ostrel::update
