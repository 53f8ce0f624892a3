/*
 * Checks that an artifact was signed with the configured minisign key. Verifier::create decodes
 * the base64 key and signature texts and parses their lines; the caller then passes the data to
 * update and ends with finish, which verifies the data signature and after it the global signature
 * over the trusted comment. check_signed_version reads that comment and so belongs after a
 * successful finish. Parser errors become Signature failures, while bad base64 or bad UTF-8 in the
 * outer text have kinds of their own.
 */
#include "update/minisign.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <ranges>
#include <vector>

#include "core/base64.hpp"
#include "core/error.hpp"
#include "core/semver.hpp"

namespace ostrel::update::minisign {

namespace {

constexpr std::string_view k_trusted_prefix = "trusted comment:";
constexpr std::size_t k_prehash_bytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

// Splits on line feeds; carriage returns at the end of a line are not part
// of its content (other white space is: a trusted comment may end in it).
std::vector<std::string_view> lines_of(std::string_view text) {
  // Empty lines are kept, because the parsers address lines by position; a final line feed adds no
  // extra line. The views point into `text`.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size, std::string_view what) {
  auto bytes = base64::decode(line);
  if (!bytes) return fail(fmt::format("invalid {} line: {}", what, bytes.error().message));
  // The exact size check is what lets the callers index the bytes and cut subspans without further
  // tests.
  if (bytes->size() != size) {
    return fail(fmt::format("invalid {} line: {} bytes instead of {}", what, bytes->size(), size));
  }
  return bytes;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> in) {
  std::copy_n(in.begin(), N, out.begin());
}

UpdateResult<std::string> decode_text(std::string_view base64_text) {
  auto bytes = base64::decode(base64_text);
  if (!bytes) return update_fail(Failure::BadBase64, bytes.error().message);
  std::string text(bytes->begin(), bytes->end());
  // g_utf8_validate_len also refuses embedded NUL bytes.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    return update_fail(Failure::BadSignatureText, text::undecodable_signature(base64_text));
  }
  return text;
}

template <class T>
UpdateResult<T> as_signature_failure(Result<T> parsed) {
  if (!parsed) return update_fail(Failure::Signature, std::move(parsed.error().message));
  return std::move(*parsed);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string out;
  // The id is stored lowest byte first, so the bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (unsigned char byte : std::ranges::reverse_view(id)) out += fmt::format("{:02X}", byte);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2) return fail("invalid public key: expected a comment line and a key line");
  // Two algorithm letters, an eight-byte key id and the 32-byte key make 42 bytes. The content of
  // the first line is not looked at.
  auto bytes = OSTREL_TRY(decode_line(lines[1], 2 + 8 + crypto_sign_PUBLICKEYBYTES, "public key"));
  if ((bytes)[0] != 'E' || (bytes)[1] != 'd') {
    return fail("invalid public key: unsupported algorithm (expected Ed)");
  }
  PublicKey key;
  const std::span<const std::uint8_t> raw(bytes);
  copy_into(key.key_id, raw.subspan(2, 8));
  copy_into(key.key, raw.subspan(10));
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 4) {
    return fail(
        "invalid signature: expected a comment, a signature, a trusted comment and a "
        "global signature line");
  }
  // Same layout with a 64-byte signature, 74 bytes in all. The case of the second letter decides
  // whether finish checks a hash or the data itself.
  auto bytes = OSTREL_TRY(decode_line(lines[1], 2 + 8 + crypto_sign_BYTES, "signature"));
  Signature sig;
  const std::span<const std::uint8_t> raw(bytes);
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else {
    return fail("invalid signature: unsupported algorithm (expected ED or Ed)");
  }
  copy_into(sig.key_id, raw.subspan(2, 8));
  copy_into(sig.signature, raw.subspan(10));

  auto comment = lines[2];
  if (!comment.starts_with(k_trusted_prefix)) {
    return fail("invalid signature: the third line must begin with \"trusted comment:\"");
  }
  comment.remove_prefix(k_trusted_prefix.size());
  // minisign writes one space after the colon; it is not part of the comment.
  if (comment.starts_with(' ')) comment.remove_prefix(1);
  // An owned copy with trailing white space intact, since the global signature covers these exact
  // bytes.
  sig.trusted_comment = comment;

  auto global = OSTREL_TRY(decode_line(lines[3], crypto_sign_BYTES, "global signature"));
  copy_into(sig.global_signature, global);
  return sig;
}

UpdateResult<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = OSTREL_TRY(decode_text(base64_text));
  return as_signature_failure(parse_public_key(text));
}

UpdateResult<Signature> decode_signature(std::string_view base64_text) {
  auto text = OSTREL_TRY(decode_text(base64_text));
  return as_signature_failure(parse_signature(text));
}

// libsodium must be initialised by now, which create sees to. m_hash is set only for a prehashed
// signature, and its presence steers update and finish.
Verifier::Verifier(PublicKey key, Signature signature) : m_key(key), m_signature(std::move(signature)) {
  if (m_signature.prehashed) {
    m_hash = std::make_unique<crypto_generichash_state>();
    crypto_generichash_init(m_hash.get(), nullptr, 0, k_prehash_bytes);
  }
}

UpdateResult<Verifier> Verifier::create(std::string_view pubkey_base64, std::string_view signature_base64) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return update_fail(Failure::Signature, "libsodium could not start");
  auto key = OSTREL_TRY(decode_public_key(pubkey_base64));
  auto sig = OSTREL_TRY(decode_signature(signature_base64));
  return Verifier(key, std::move(sig));
}

void Verifier::update(std::span<const std::uint8_t> chunk) {
  if (m_hash) crypto_generichash_update(m_hash.get(), chunk.data(), chunk.size());
}

// For a prehashed signature `data` is not read: the digest of the chunks given to update decides,
// so a chunk left out or out of order makes the check fail here. A legacy signature ignores update
// and is checked against `data`.
UpdateResult<void> Verifier::finish(std::span<const std::uint8_t> data) {
  if (m_key.key_id != m_signature.key_id) {
    return update_fail(Failure::Signature, fmt::format("the signature was made with key {}, not with the configured "
                                                       "key {}",
                                                       key_id_text(m_signature.key_id), key_id_text(m_key.key_id)));
  }
  // Stays -1 when a prehashed signature is finished a second time, as neither branch runs then,
  // and the call is reported as a mismatch.
  int verified = -1;
  if (m_hash) {
    std::array<std::uint8_t, k_prehash_bytes> digest{};
    crypto_generichash_final(m_hash.get(), digest.data(), digest.size());
    m_hash.reset();  // the state is spent; a second finish must not reuse it
    verified =
        crypto_sign_verify_detached(m_signature.signature.data(), digest.data(), digest.size(), m_key.key.data());
  } else if (!m_signature.prehashed) {
    verified = crypto_sign_verify_detached(m_signature.signature.data(), data.data(), data.size(), m_key.key.data());
  }
  if (verified != 0) {
    return update_fail(Failure::Signature, "the signature does not match the data");
  }
  // minisign signs the 64 signature bytes followed by the comment text, so both must be joined in
  // this order. This ties the comment to this one data signature.
  std::vector<std::uint8_t> signed_comment(m_signature.signature.begin(), m_signature.signature.end());
  signed_comment.insert(signed_comment.end(), m_signature.trusted_comment.begin(), m_signature.trusted_comment.end());
  if (crypto_sign_verify_detached(m_signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  m_key.key.data()) != 0) {
    return update_fail(Failure::Signature, "the trusted comment's global signature does not match");
  }
  return {};
}

UpdateResult<void> check_signed_version(std::string_view trusted_comment, std::string_view release_version) {
  constexpr std::string_view k_field = "version:";
  const auto release = SemVer::parse(release_version);
  while (!trusted_comment.empty()) {
    const auto end = trusted_comment.find_first_of("\t ");
    const auto field = trusted_comment.substr(0, end);
    // With no separator left, `end + 1` would wrap to 0, nothing would be removed and the loop
    // would not end; the whole rest is dropped instead.
    trusted_comment.remove_prefix(end == std::string_view::npos ? trusted_comment.size() : end + 1);
    if (!field.starts_with(k_field)) continue;
    auto named = field.substr(k_field.size());
    auto version = named;
    while (version.starts_with('v')) version.remove_prefix(1);
    const auto parsed = SemVer::parse(version);
    // With release 1.2.0 the comment "timestamp:5 version:v1.2.0" passes: the first field is
    // skipped and the second loses its "v". A further "version:1.3.0" would still fail it, since
    // the loop goes on to the end.
    if (!parsed || !release || !(*parsed == *release)) {
      return update_fail(Failure::Signature, text::signed_for_other_version(named, release_version));
    }
  }
  return {};
}

UpdateResult<void> verify(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                          std::string_view signature_base64) {
  // The whole buffer goes to both update and finish because each algorithm uses only one of them.
  auto verifier = OSTREL_TRY(Verifier::create(pubkey_base64, signature_base64));
  verifier.update(data);
  return verifier.finish(data);
}

}  // namespace ostrel::update::minisign
