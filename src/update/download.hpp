#pragma once
// Download: fetch the artifact of an update record into memory, report
// progress, then verify it against the record's minisign signature.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "update/errors.hpp"
#include "update/update_record.hpp"

namespace ostrel::update {

// Per body chunk: its length and the total length, when the response gave a
// usable Content-Length.
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
// Once, after the last chunk and before the signature is verified.
using FinishCallback = std::function<void()>;

// Blocking: runs on a worker thread of the async runtime. Yields the bytes
// only when their signature has been verified.
[[nodiscard]] UpdateResult<std::vector<std::uint8_t>> download(const UpdateRecord& record,
                                                               const ChunkCallback& on_chunk,
                                                               const FinishCallback& on_finish);

}  // namespace ostrel::update
