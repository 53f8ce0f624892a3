#pragma once
// What Check returns when a newer release exists; Download and Install work on it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "update/file_identity.hpp"

namespace ostrel::update {

// clang-tidy 16 takes the implicit move of the nlohmann::json member, which is
// noexcept, for one that may throw.
struct UpdateRecord {               // NOLINT(bugprone-exception-escape)
  std::string version;              // canonical semantic version, leading "v" removed
  std::string current_version;      // the running version
  std::optional<std::string> date;  // "pub_date" as given (validated RFC 3339)
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;  // base64 text of the minisign .sig file
  nlohmann::json raw_manifest;
  std::string pubkey;  // base64 text of the minisign public-key file
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  bool insecure_transport = false;  // redirects may leave https only when set
  std::filesystem::path install_path;
  // The file at the install path when the process started: Install replaces
  // only that one. None: the file as Install finds it.
  std::optional<FileIdentity> install_identity;
};

}  // namespace ostrel::update
