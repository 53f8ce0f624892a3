/*
 * Gives the updater one shape for failure: a function returns an UpdateResult, which holds either
 * its value or an UpdateError with a kind to branch on and a message to show. Failures are made
 * with update_fail, either with one of the fixed texts below or with a message put together at the
 * call.
 */
#pragma once
// The updater's failure kinds. `message` is the text a failure displays.
#include <expected>
#include <string>
#include <utility>

namespace ostrel::update {

enum class Failure {
  NoEndpoints,
  InsecureEndpoint,
  FileSystem,
  BadManifest,
  NoRelease,
  BadUrl,
  Transport,
  PlatformsMissing,
  DownloadStatus,
  Signature,
  BadBase64,
  BadSignatureText,
  TempDirOnOtherMount,
  ArchiveWithoutBinary,
  NoTempDir,
  PackageFailed,
  UnknownArtifactFormat,
  InvalidSettings,  // the updater settings section is malformed (registration)
};

struct UpdateError {
  Failure kind;
  std::string message;
};

// With T = void a success carries nothing and is returned as `{}`.
template <class T>
using UpdateResult = std::expected<T, UpdateError>;

// The result has no T of its own, so the same call can be returned from a function with whichever
// UpdateResult<T>. The message is taken by value and moved on, so a literal or a formatted string
// both fit.
[[nodiscard]] inline std::unexpected<UpdateError> update_fail(Failure kind, std::string message) {
  return std::unexpected<UpdateError>(UpdateError{kind, std::move(message)});
}

// Fixed texts of the kinds that have one.
namespace text {
inline constexpr const char* no_endpoints = "Updater does not have any endpoints set.";
inline constexpr const char* insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* no_release = "Could not fetch a valid release JSON from the remote";
inline constexpr const char* url_not_set = "the `url` field was not set on the updater response";
inline constexpr const char* signature_not_set =
    "the `signature` field was not set on the updater response";
inline constexpr const char* temp_dir_other_mount =
    "temp directory is not on the same mount point as the AppImage";
inline constexpr const char* archive_without_binary =
    "binary for the current target not found in the archive";
inline constexpr const char* no_temp_dir = "failed to create temporary directory";
inline constexpr const char* package_failed = "Failed to install package";
inline constexpr const char* unknown_artifact_format = "invalid updater binary format";
}  // namespace text

}  // namespace ostrel::update
