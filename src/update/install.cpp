/*
 * Picks the install routine from the build's bundle type and turns away package builds whose bytes
 * do not begin like the expected package. The content never selects between package and AppImage;
 * it can only veto the package branches, before their install routine is called.
 */
#include "update/install.hpp"

#include <algorithm>
#include <array>

#include "core/diagnostic.hpp"
#include "update/install_detail.hpp"

namespace ostrel::update {
namespace {

// N comes from the array, and the size test must stay first: std::equal would otherwise read past
// the end of a shorter artifact.
template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> data, const std::array<std::uint8_t, N>& prefix) {
  return data.size() >= N && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

InstallEnvironment InstallEnvironment::system() { return InstallEnvironment{xdg::EnvironmentLookup::system(), {}}; }

bool is_deb_package(std::span<const std::uint8_t> artifact) {
  // The ar magic followed by the name of a Debian package's first member.
  static constexpr std::array<std::uint8_t, 21> k_magic{'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b',
                                                        'i', 'a', 'n', '-', 'b', 'i', 'n', 'a',  'r', 'y'};
  // Eight bytes of magic and thirteen of "debian-binary" make the 21 compared; nothing after them
  // is examined.
  return starts_with(artifact, k_magic);
}

bool is_rpm_package(std::span<const std::uint8_t> artifact) {
  // The lead alone is 96 bytes; a package is always longer.
  static constexpr std::array<std::uint8_t, 4> k_magic{0xED, 0xAB, 0xEE, 0xDB};
  // Exactly 96 bytes is refused, 97 with the right start passes.
  return artifact.size() > 96 && starts_with(artifact, k_magic);
}

// Looks at the first three bytes only, so true does not promise that the rest decompresses.
bool is_gzip_data(std::span<const std::uint8_t> artifact) {
  static constexpr std::array<std::uint8_t, 3> k_magic{0x1F, 0x8B, 0x08};
  return starts_with(artifact, k_magic);
}

UpdateResult<void> install(const UpdateRecord& record, std::span<const std::uint8_t> artifact,
                           std::optional<BundleType> bundle_type, const InstallEnvironment& environment) {
  // An empty optional equals neither Deb nor Rpm, so a build without a type falls through both
  // tests to the AppImage routine.
  if (bundle_type == BundleType::Deb) {
    if (!is_deb_package(artifact)) {
      diagnostic(LogLevel::Warn, "update is not a valid deb package");
      return update_fail(Failure::UnknownArtifactFormat, text::k_unknown_artifact_format);
    }
    return detail::install_package(record.install_path, record.install_identity, artifact, "dpkg", "-i", environment);
  }
  if (bundle_type == BundleType::Rpm) {
    if (!is_rpm_package(artifact)) return update_fail(Failure::UnknownArtifactFormat, text::k_unknown_artifact_format);
    return detail::install_package(record.install_path, record.install_identity, artifact, "rpm", "-U", environment);
  }
  return detail::install_appimage(record.install_path, record.install_identity, artifact, environment);
}

}  // namespace ostrel::update
