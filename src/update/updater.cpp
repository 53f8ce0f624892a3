/*
 * Asks the configured endpoints one after another for a release manifest and turns a newer release
 * into an UpdateRecord. Updater::obtain checks the preconditions and copies the context; check
 * then expands the placeholders of each endpoint and hands the URL to ask_endpoint, whose answer
 * kind says whether to stop or to try the next. The first usable manifest ends the search, and a
 * failure remembered from an earlier endpoint counts only when no manifest is found.
 */
#include "update/updater.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/diagnostic.hpp"
#include "core/error.hpp"
#include "core/json_depth.hpp"
#include "update/endpoint_url.hpp"
#include "update/http_client.hpp"
#include "update/manifest.hpp"

namespace ostrel::update {

namespace {

constexpr const char* k_manifest_accept = "application/json";

bool is_success(long status) { return status >= 200 && status <= 299; }

// The outcome of asking one endpoint.
// NOLINTNEXTLINE(bugprone-exception-escape): as for UpdateRecord, the json member's move.
struct EndpointAnswer {
  // Manifest, NoUpdate and Fatal each end the search in check; only TryNext goes on. It is the
  // default, so a return from ask_endpoint that sets no kind means that the next endpoint is
  // asked.
  enum class Kind { Manifest, NoUpdate, TryNext, Fatal } kind = Kind::TryNext;
  std::optional<UpdateError> error;  // TryNext: the new last error, if any; Fatal: the failure
  nlohmann::json document;
  std::optional<ReleaseManifest> manifest;
};

EndpointAnswer ask_endpoint(HttpClient& client, const std::string& url) {
  EndpointAnswer answer;
  std::string body;
  Handlers handlers;
  handlers.on_head = [](const ResponseHead& head) { return is_success(head.status); };
  handlers.on_data = [&body](std::span<const std::uint8_t> chunk) {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  };
  handlers.body_limit = k_max_manifest_bytes;
  auto exchange = client.get(url, k_manifest_accept, handlers);

  if (!exchange.head) {
    answer.error = exchange.error;  // transport failure before the response head
    return answer;
  }
  const long status = exchange.head->status;
  if (!is_success(status)) {
    diagnostic(LogLevel::Debug, "update endpoint did not respond with a successful status code");
    return answer;  // last error left as it was
  }
  // Tested before the stream error, so a 204 is final whatever happened to the body.
  if (status == 204) {
    diagnostic(LogLevel::Debug, "update endpoint returned 204 No Content");
    answer.kind = EndpointAnswer::Kind::NoUpdate;
    return answer;
  }
  // Fatal, unlike a failure before the head: this endpoint has answered with success, so the next
  // one is not asked.
  if (exchange.error) {  // the body stream broke after a 2xx head
    answer.kind = EndpointAnswer::Kind::Fatal;
    answer.error = exchange.error;
    return answer;
  }
  diagnostic(LogLevel::Debug, "update response: {}", excerpt(body));
  // Measured on the raw text, before a document tree is built from it.
  if (json_depth::exceeds(body, k_max_manifest_depth)) {
    answer.kind = EndpointAnswer::Kind::Fatal;
    answer.error = UpdateError{Failure::BadManifest,
                               fmt::format("the release manifest nests deeper than {} levels", k_max_manifest_depth)};
    return answer;
  }
  try {
    answer.document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    answer.kind = EndpointAnswer::Kind::Fatal;
    answer.error = UpdateError{Failure::BadManifest, e.what()};
    return answer;
  }
  // A document that is valid JSON but no valid manifest only moves the search to the next
  // endpoint, while text that is not JSON at all ends it.
  auto manifest = decode_manifest(answer.document);
  if (!manifest) {
    diagnostic(LogLevel::Error, "failed to deserialize update response: {}", manifest.error().message);
    answer.error = manifest.error();
    return answer;
  }
  diagnostic(LogLevel::Debug,
             [&] { return fmt::format("parsed release response {}", excerpt(answer.document.dump())); });
  answer.kind = EndpointAnswer::Kind::Manifest;
  answer.manifest = std::move(*manifest);
  return answer;
}

}  // namespace

UpdateResult<Updater> Updater::obtain(const Settings& settings, const UpdaterContext& context) {
  if (settings.endpoints.empty()) return update_fail(Failure::NoEndpoints, text::k_no_endpoints);
  // Required even when an AppImage path is given. It also guarantees that install_path_for below
  // returns a value, so the dereference is valid.
  if (!context.executable_path) {
    return update_fail(Failure::FileSystem, context.executable_path.error().message);
  }
  Updater updater;
  updater.m_settings = settings;
  updater.m_current = context.current_version;
  updater.m_bundle = context.bundle_type;
  updater.m_install_path = *install_path_for(context.appimage, context.executable_path);
  updater.m_install_identity = context.install_identity;
  updater.m_manifest_time_limit = context.manifest_time_limit;
  return updater;
}

// The AppImage path wins over the executable's own path; the result is empty only when there is
// neither.
std::optional<std::filesystem::path> install_path_for(const std::optional<std::string>& appimage,
                                                      const Result<std::filesystem::path>& executable_path) {
  if (appimage) return std::filesystem::path(*appimage);
  if (executable_path) return *executable_path;
  return std::nullopt;
}

UpdateResult<std::optional<UpdateRecord>> Updater::check() const {
  default_certificate_environment();

  const PlaceholderValues values{
      .current_version = m_current.to_string(),
      .target = k_target,
      .arch = k_arch,
      .bundle_type = m_bundle ? std::string(bundle_type_name(*m_bundle)) : "unknown",
  };
  const ClientOptions options{
      .accept_invalid_certs = m_settings.accept_invalid_certs,
      .accept_invalid_hostnames = m_settings.accept_invalid_hostnames,
      .insecure_transport = m_settings.insecure_transport,
      .time_limit = m_manifest_time_limit,
  };

  std::optional<UpdateError> last_error;
  std::optional<EndpointAnswer> found;
  // A URL that is bad after expansion, or a client that cannot be created, ends the whole check
  // instead of moving on to the next endpoint.
  for (const auto& endpoint : m_settings.endpoints) {
    auto url = parse_release_url(expand_placeholders(endpoint.web_text(), values));
    if (!url) return update_fail(Failure::BadUrl, url.error().message);
    // A fresh client per request, as each request is built on its own.
    auto client = OSTREL_TRY(HttpClient::create(options));

    const std::string request_url = url->web_text();
    diagnostic(LogLevel::Debug, "checking for updates {}", request_url);
    auto answer = ask_endpoint(client, request_url);
    using Kind = EndpointAnswer::Kind;
    if (answer.kind == Kind::NoUpdate) return std::optional<UpdateRecord>{};
    if (answer.kind == Kind::Fatal) return std::unexpected(*answer.error);
    if (answer.kind == Kind::Manifest) {
      // An error left by an earlier endpoint would otherwise be returned after the loop, where
      // last_error is tested before `found`.
      last_error.reset();
      found = std::move(answer);
      break;
    }
    // TryNext without an error keeps the earlier one: a refused connection followed by a 404
    // reports the connection failure, whereas 404 answers alone end in NoRelease.
    if (answer.error) {
      diagnostic(LogLevel::Error, "failed to check for updates: {}", answer.error->message);
      last_error = std::move(answer.error);
    }
  }
  if (last_error) return std::unexpected(*last_error);
  if (!found) return update_fail(Failure::NoRelease, text::k_no_release);

  const ReleaseManifest& manifest = *found->manifest;
  // The artifact is chosen before the version decides, so that a manifest
  // without this platform fails even when it offers nothing newer.
  const auto candidates = platform_candidates(m_bundle);
  auto entry = OSTREL_TRY(choose_platform(manifest, candidates));
  // Equal and older versions count as no update: with 1.4.0 running, 1.4.0 and 1.3.9 give an empty
  // result and 1.4.1 gives a record.
  if (!(manifest.version > m_current)) return std::optional<UpdateRecord>{};

  UpdateRecord record;
  record.version = manifest.version.to_string();
  record.current_version = m_current.to_string();
  record.date = manifest.pub_date;
  record.notes = manifest.notes;
  record.download_url = std::move(entry.url);
  record.signature = std::move(entry.signature);
  // `manifest` holds its own copies of the strings, so moving the document out does not disturb
  // it.
  record.raw_manifest = std::move(found->document);
  record.pubkey = m_settings.pubkey;
  record.accept_invalid_certs = m_settings.accept_invalid_certs;
  record.accept_invalid_hostnames = m_settings.accept_invalid_hostnames;
  record.insecure_transport = m_settings.insecure_transport;
  record.install_path = m_install_path;
  record.install_identity = m_install_identity;
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace ostrel::update
