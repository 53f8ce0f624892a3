// minisign key and signature files on any text, parsed raw and as the
// base64 the settings and manifests carry; a trusted comment's version
// fields read against a release version. A signature verifies the
// fixture artifact only with the fixture's signature, trusted comment and
// global signature in it.
#include <array>
#include <string>

#include "core/base64.hpp"
#include "support/fuzz_input.hpp"
#include "update/minisign.hpp"

using namespace ostrel;
namespace minisign = update::minisign;

namespace {

// The fixture key and artifact (tests/fixtures/update), built in so the
// target needs no files at run time.
constexpr std::string_view k_key_file =
    "untrusted comment: minisign public key E916D59E6E472E7D\n"
    "RWR9LkduntUW6ThDQNphnvlMsm0IaIFcsEvhzcs/z2iNN1qD7r9B65F3\n";
// Each fixture signature: its signature line, then its trusted comment and
// global signature lines.
constexpr std::array<std::array<std::string_view, 2>, 2> k_signatures{{
    {"RUR9LkduntUW6UQD+ZA10BZIayvRgYYcTBexJxPP95hyC1mwfUBpC3YCoYV5kOOVrP1xGQmHF1iD4hJhwDSqNP4kjB8rwYbh8Qg=",
     "trusted comment: timestamp:1700000000\tfile:artifact.bin\n"
     "GoJkdk0ihPJU6UCju8iTFk+oDqcAfv4JMQ+fRVCWtE6bXnKEQPQdBSLnxmS4r11kaf/9oKqvn5wE4Y8sZ0URDw=="},
    {"RWR9LkduntUW6azCR7b8F8cEWxRQ7VQhaG4pQEHb2HgQyAMu+p4VXIu0UNhvL5h2rAV6IgHs+kOTigiXIDenykLj0Vbcpdo4EwY=",
     "trusted comment: legacy fixture\n"
     "6REHycOecqr3KGCfI9wLqV5/wWDaTdd596hUVDPvce4b8o+Sxo+J5iPDUaVMITN3pCi/M13J8U6EApP2AUC8BA=="},
}};

bool holds_a_fixture_signature(std::string_view text) {
  for (const auto& [signature, trusted] : k_signatures)
    if (text.find(signature) != text.npos && text.find(trusted) != text.npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)minisign::parse_public_key(text);
  auto parsed = minisign::parse_signature(text);
  // Any comment against a release version; a comment without a version
  // field always passes.
  if (parsed) {
    const bool passes = minisign::check_signed_version(parsed->trusted_comment, "1.28.0").has_value();
    OSTREL_FUZZ_CHECK(passes || parsed->trusted_comment.find("version:") != std::string::npos);
  }
  const std::string encoded = base64::encode(text);
  if (auto key = minisign::decode_public_key(encoded)) (void)minisign::key_id_text(key->key_id);
  (void)minisign::decode_signature(encoded);
  (void)minisign::decode_public_key(text);
  (void)minisign::decode_signature(text);

  static const std::string k_key = base64::encode(k_key_file);
  const std::string artifact = "ostrel release artifact\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(artifact.data()), artifact.size());
  auto verifier = minisign::Verifier::create(k_key, encoded);
  if (!verifier) return 0;
  verifier->update(bytes);
  if (verifier->finish(bytes)) {
    OSTREL_FUZZ_CHECK(parsed.has_value());
    OSTREL_FUZZ_CHECK(holds_a_fixture_signature(text));
  }
  return 0;
}
