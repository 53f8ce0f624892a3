#pragma once
// The growing download buffer, hashed for the signature while it fills.
//
// The BLAKE2b prehash runs on a thread of its own that follows the bytes as
// they are appended, so hashing overlaps the transfer (TLS and copying stay
// on the receiving thread) and little is left to hash after the last byte.
// The same thread faults in the reserved space a little ahead of the data.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "update/minisign.hpp"

namespace ostrel::update {

class ArtifactBuffer {
 public:
  // `verifier` (may be null) receives every byte through update(), in order,
  // before take() returns. It must outlive this object.
  explicit ArtifactBuffer(minisign::Verifier* verifier);
  ~ArtifactBuffer();
  ArtifactBuffer(const ArtifactBuffer&) = delete;
  ArtifactBuffer& operator=(const ArtifactBuffer&) = delete;

  void reserve(std::size_t bytes);
  // The body is announced to hold `total` bytes. Space is reserved toward it
  // as bytes arrive: 32 MiB first, then twice the space each time it fills,
  // never past `total` while the body stays within it. A server announcing
  // far more than it sends gets no more than twice what it sent, or 32 MiB.
  void expect(std::size_t total);
  void append(std::span<const std::uint8_t> chunk);
  // Waits until the verifier has seen every byte, then hands the bytes over.
  [[nodiscard]] std::vector<std::uint8_t> take();

 private:
  void hash_loop();
  void stop();
  [[nodiscard]] bool wants_populate() const;
  // Makes room for `incoming` more bytes; called with the lock held (when
  // there is a hasher) and the hasher not busy.
  void grow(std::size_t incoming);

  minisign::Verifier* m_verifier;
  std::vector<std::uint8_t> m_bytes;
  std::optional<std::size_t> m_expected;  // the announced total (the hasher never reads it)
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_hashed = 0;     // bytes the verifier has seen
  std::size_t m_populated = 0;  // reserved space faulted in up to here
  bool m_populating = false;    // space was reserved and has not moved since
  bool m_busy = false;          // the hasher works on m_bytes outside the lock
  bool m_closed = false;        // no more bytes will come
  std::thread m_hasher;         // not started: hashing happens inline
};

}  // namespace ostrel::update
