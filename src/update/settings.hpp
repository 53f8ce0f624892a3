#pragma once
// The updater's settings, read from the "updater" section of the plug-in
// configuration when the component is registered.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "update/endpoint_url.hpp"
#include "update/errors.hpp"

namespace ostrel::update {

struct Settings {
  std::vector<Url> endpoints;             // tried in order; may hold placeholders
  std::string pubkey;                     // base64 of a minisign public-key file
  bool insecure_transport = false;        // dangerousInsecureTransportProtocol
  bool accept_invalid_certs = false;      // dangerousAcceptInvalidCerts
  bool accept_invalid_hostnames = false;  // dangerousAcceptInvalidHostnames
  std::optional<nlohmann::json> windows;  // Windows installer options, unused here
};

// Reads the section (camelCase keys or their kebab-case aliases; unknown keys
// are skipped) and applies the transport rule to every endpoint. Failures:
// InvalidSettings for a malformed section, BadUrl for an endpoint that is not
// a URL, InsecureEndpoint for a non-https endpoint without the insecure flag.
[[nodiscard]] UpdateResult<Settings> register_updater(const nlohmann::json& section);

}  // namespace ostrel::update
