#pragma once
// minisign public keys and signatures, and their verification with
// libsodium (Ed25519; BLAKE2b-512 prehashing for the "ED" algorithm).
//
// The updater receives both as base64 of the whole minisign file text. The
// prehash is a streaming hash, so `Verifier` takes the data chunk by chunk
// while it arrives and the check after the last byte costs almost nothing.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "update/errors.hpp"

namespace ostrel::update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; the legacy "Ed" signs the data itself
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Parse the text of a minisign file (already decoded from base64).
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view file_text);
[[nodiscard]] Result<Signature> parse_signature(std::string_view file_text);

// Decode the base64 setting or manifest text, check that it is UTF-8, parse it.
[[nodiscard]] UpdateResult<PublicKey> decode_public_key(std::string_view base64_text);
[[nodiscard]] UpdateResult<Signature> decode_signature(std::string_view base64_text);

// The key identifier as minisign prints it: 16 upper-case hex digits of the
// little-endian number.
[[nodiscard]] std::string key_id_text(const KeyId& id);

class Verifier {
 public:
  // Decodes the public key first, then the signature, as verification does.
  [[nodiscard]] static UpdateResult<Verifier> create(std::string_view pubkey_base64, std::string_view signature_base64);

  // Feed the data in order, one chunk at a time (only prehashed signatures
  // need it; the legacy algorithm reads the whole data in `finish`).
  void update(std::span<const std::uint8_t> chunk);
  // Whether update() does anything (a prehashed signature).
  [[nodiscard]] bool wants_stream() const { return m_hash != nullptr; }
  // `data` is the whole artifact, the same bytes that went through `update`.
  [[nodiscard]] UpdateResult<void> finish(std::span<const std::uint8_t> data);
  // The signed comment; to be trusted only once `finish` has succeeded.
  [[nodiscard]] const std::string& trusted_comment() const { return m_signature.trusted_comment; }

 private:
  Verifier(PublicKey key, Signature signature);

  PublicKey m_key;
  Signature m_signature;
  // Heap-held: libsodium wants it 64-byte aligned and it keeps moves cheap.
  std::unique_ptr<crypto_generichash_state> m_hash;
};

// A verified trusted comment made by the release tooling names the version
// it was signed for in a "version:" field (fields are separated by tabs, as
// minisign writes its own, or spaces). Every such field must name
// `release_version` (leading "v" characters aside), else the signature of
// one release is being offered as another's. A comment without the field
// (a release signed before the tooling wrote it) passes.
[[nodiscard]] UpdateResult<void> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view release_version);

// One-shot verification of a whole buffer.
[[nodiscard]] UpdateResult<void> verify(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                                        std::string_view signature_base64);

}  // namespace ostrel::update::minisign
