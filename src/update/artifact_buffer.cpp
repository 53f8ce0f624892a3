#include "update/artifact_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace ostrel::update {

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

// The hasher faults in reserved pages this far ahead of the received bytes,
// in steps of half of it, so that the receiving thread does not take a page
// fault every 4 KiB, while no more than this is committed ahead of the data.
constexpr std::size_t k_populate_ahead = std::size_t{32} << 20;

// The least the buffer grows to, and what an announced length makes it
// reserve before the first byte; from there the space doubles as it fills.
// A block this large is always a mapping of its own (malloc's threshold for
// mappings never rises past 32 MiB), so the space a move leaves behind goes
// back to the system at once instead of staying in the heap.
constexpr std::size_t k_first_step = k_populate_ahead;

// Only a hint: the content is unchanged, and on kernels without it nothing
// happens.
void populate(std::uint8_t* from, std::uint8_t* to) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const auto last = reinterpret_cast<std::uintptr_t>(to) / page * page;
  if (last > first)
    // The page-aligned address is computed from the pointer's value.
    (void)madvise(reinterpret_cast<void*>(first),  // NOLINT(performance-no-int-to-ptr)
                  last - first, MADV_POPULATE_WRITE);
}

}  // namespace

ArtifactBuffer::ArtifactBuffer(minisign::Verifier* verifier) : m_verifier(verifier) {
  if (!m_verifier || !m_verifier->wants_stream()) return;
  try {
    m_hasher = std::thread([this] { hash_loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: append() hashes inline instead.
  }
}

ArtifactBuffer::~ArtifactBuffer() { stop(); }

void ArtifactBuffer::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
  if (m_hasher.joinable()) m_hasher.join();
}

void ArtifactBuffer::reserve(std::size_t bytes) {
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    m_bytes.reserve(bytes);
    m_populated = m_bytes.size();
    m_populating = m_hasher.joinable();
  }
  m_changed.notify_all();
}

void ArtifactBuffer::expect(std::size_t total) {
  m_expected = total;
  reserve(std::min(total, k_first_step));
}

void ArtifactBuffer::grow(std::size_t incoming) {
  const std::size_t needed = m_bytes.size() + incoming;
  std::size_t target = std::max({needed, 2 * m_bytes.capacity(), k_first_step});
  // Past the announced total the announcement no longer says anything.
  const bool announced = m_expected && needed <= *m_expected;
  if (announced) target = std::min(target, *m_expected);
  m_bytes.reserve(target);
  m_populated = m_bytes.size();
  m_populating = announced && m_hasher.joinable();
}

void ArtifactBuffer::append(std::span<const std::uint8_t> chunk) {
  if (!m_hasher.joinable()) {
    if (m_bytes.capacity() - m_bytes.size() < chunk.size()) grow(chunk.size());
    m_bytes.insert(m_bytes.end(), chunk.begin(), chunk.end());
    if (m_verifier) m_verifier->update(chunk);
    return;
  }
  {
    std::unique_lock lock(m_mutex);
    // Growing moves the bytes: not while the hasher works on them.
    if (m_bytes.capacity() - m_bytes.size() < chunk.size()) {
      m_changed.wait(lock, [this] { return !m_busy; });
      grow(chunk.size());
    }
    m_bytes.insert(m_bytes.end(), chunk.begin(), chunk.end());
  }
  m_changed.notify_all();
}

bool ArtifactBuffer::wants_populate() const {
  return m_populating && m_populated < m_bytes.capacity() && m_populated < m_bytes.size() + k_populate_ahead / 2;
}

void ArtifactBuffer::hash_loop() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_changed.wait(lock, [this] { return m_closed || m_hashed < m_bytes.size() || wants_populate(); });
    // m_busy keeps the space from being reallocated while the lock is off.
    if (wants_populate()) {
      const std::size_t from = m_populated;
      const std::size_t to = std::min(m_bytes.capacity(), m_bytes.size() + k_populate_ahead);
      std::uint8_t* base = m_bytes.data();
      m_busy = true;
      lock.unlock();
      populate(base + from, base + to);
      lock.lock();
      m_busy = false;
      m_populated = to;
      m_changed.notify_all();
      continue;
    }
    if (m_hashed == m_bytes.size()) return;  // closed and caught up
    const std::span<const std::uint8_t> pending(m_bytes.data() + m_hashed, m_bytes.size() - m_hashed);
    m_busy = true;
    lock.unlock();
    m_verifier->update(pending);
    lock.lock();
    m_busy = false;
    m_hashed += pending.size();
    m_changed.notify_all();
  }
}

std::vector<std::uint8_t> ArtifactBuffer::take() {
  stop();
  return std::move(m_bytes);
}

}  // namespace ostrel::update
