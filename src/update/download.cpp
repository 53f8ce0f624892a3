#include "update/download.hpp"

#include "update/artifact_buffer.hpp"
#include "update/http_client.hpp"
#include "update/http_rules.hpp"
#include "update/minisign.hpp"

namespace ostrel::update {

namespace {
constexpr const char* k_artifact_accept = "application/octet-stream";
// A Content-Length above this is not trusted at all: the buffer then grows
// as without one. Below it, the buffer still grows only with what arrives.
constexpr std::uint64_t k_max_reserve = std::uint64_t{4} << 30;
}  // namespace

UpdateResult<std::vector<std::uint8_t>> download(const UpdateRecord& record, const ChunkCallback& on_chunk,
                                                 const FinishCallback& on_finish) {
  auto client = HttpClient::create(ClientOptions{
      .accept_invalid_certs = record.accept_invalid_certs,
      .accept_invalid_hostnames = record.accept_invalid_hostnames,
      .insecure_transport = record.insecure_transport,
      .tolerate_bad_content_length = true,
      // No bound: a large artifact over a slow but honest link may take
      // hours, and a server that trickles it holds only this task's own
      // thread and what arrived, never the window or the process's end.
      .time_limit = std::nullopt,
  });
  if (!client) return std::unexpected(client.error());

  // Key and signature are read before the body arrives so that the prehash
  // can run chunk by chunk. Their failures are reported only after the body,
  // in the place verification has.
  auto verifier = minisign::Verifier::create(record.pubkey, record.signature);

  ArtifactBuffer buffer(verifier ? &*verifier : nullptr);
  std::optional<std::uint64_t> total;
  Handlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    if (head.status < 200 || head.status > 299) return false;
    total = head.content_length;
    if (total && *total <= k_max_reserve) buffer.expect(static_cast<std::size_t>(*total));
    return true;
  };
  handlers.on_data = [&](std::span<const std::uint8_t> chunk) {
    if (on_chunk) on_chunk(chunk.size(), total);
    buffer.append(chunk);
  };

  auto exchange = client->get(record.download_url, k_artifact_accept, handlers);
  if (exchange.head && (exchange.head->status < 200 || exchange.head->status > 299)) {
    return update_fail(Failure::DownloadStatus, text::download_status(status_display(exchange.head->status)));
  }
  if (exchange.error) return std::unexpected(std::move(*exchange.error));

  if (on_finish) on_finish();

  auto bytes = buffer.take();
  if (!verifier) return std::unexpected(verifier.error());
  if (auto verified = verifier->finish(bytes); !verified) {
    return std::unexpected(verified.error());
  }
  // The bytes alone are signed; the comment says which release they are.
  if (auto same = minisign::check_signed_version(verifier->trusted_comment(), record.version); !same) {
    return std::unexpected(same.error());
  }
  return bytes;
}

}  // namespace ostrel::update
