/*
 * Tests the two checks that find the file system image in an AppImage: where the payload starts,
 * computed from the ELF header, and whether a squashfs superblock there fits in the file. Headers
 * and superblocks are built byte by byte in memory, so each case breaks one thing in an otherwise
 * valid input. The last test applies the first check to the real runtime binary.
 */
#include "payload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Head = std::array<unsigned char, APPIMAGE_HEAD_SIZE>;

// Writes the lowest byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void put_le(Head& head, std::size_t at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) head[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Where the section-table fields lie in each ELF class.
struct Layout {
  // The table offset is 8 bytes wide in 64-bit files and 4 in 32-bit ones, hence shoff_bytes;
  // entry size and count are 2 bytes in both. The other numbers are positions in the header.
  unsigned char elf_class;
  std::size_t shoff, shoff_bytes, shentsize, shnum;
};
constexpr Layout k_elf64{2, 0x28, 8, 0x3a, 0x3c};
constexpr Layout k_elf32{1, 0x20, 4, 0x2e, 0x30};

// An ELF header as a linker writes it, with the AppImage magic in the padding.
Head elf(const Layout& layout, std::uint64_t shoff, std::uint16_t shnum, std::uint16_t shentsize) {
  Head head{};
  // The literal is split because E is a hexadecimal digit: written together, the escape would run
  // on as \x7fE.
  std::memcpy(head.data(),
              "\x7f"
              "ELF",
              4);
  head[4] = layout.elf_class;
  head[5] = head[6] = 1;  // little-endian, version 1
  // Bytes 8 to 10 hold the magic, and its last byte is the AppImage type, which the "type 1" case
  // overwrites.
  std::memcpy(head.data() + 8, "AI\x02", 3);
  put_le(head, layout.shoff, shoff, layout.shoff_bytes);
  put_le(head, layout.shentsize, shentsize, 2);
  put_le(head, layout.shnum, shnum, 2);
  return head;
}

Head elf64(std::uint64_t shoff, std::uint16_t shnum, std::uint16_t shentsize) {
  return elf(k_elf64, shoff, shnum, shentsize);
}

template <typename Edit>
Head edited(Head head, Edit edit) {
  // The head is passed by value, so an edit changes only this copy.
  edit(head);
  return head;
}

// `size` is how many bytes the function is told it has, which may be fewer than the array holds.
// `offset` counts only when the status is APPIMAGE_OK.
struct OffsetCase {
  const char* name;
  Head head;
  std::size_t size;
  appimage_status status;
  std::uint64_t offset;
};

TEST(AppImagePayload, OffsetIsWhereTheSectionHeaderTableEnds) {
  // The payload starts at table offset + count * entry size: 0x5000 + 29 * 40 = 21640 for the
  // 32-bit case. The largest table needs wide arithmetic, since 65535 * 65535 does not fit a
  // 32-bit int. In the overflow case UINT64_MAX - 10 + 128 would wrap round to 117, a plausible
  // small offset, so it has to be refused.
  const std::vector<OffsetCase> cases{
      {"64-bit", elf64(0xb7c40, 31, 64), 64, APPIMAGE_OK, 0xb7c40 + 31 * 64},
      {"32-bit", elf(k_elf32, 0x5000, 29, 40), 52, APPIMAGE_OK, 0x5000 + 29 * 40},
      {"largest table", elf64(1000, 0xffff, 0xffff), 64, APPIMAGE_OK, 1000ULL + 0xffffULL * 0xffff},
      {"not ELF", edited(elf64(4096, 2, 64), [](Head& h) { h[1] = 'X'; }), 64, APPIMAGE_NOT_ELF, 0},
      {"shorter than the identification", elf64(4096, 2, 64), 12, APPIMAGE_NOT_ELF, 0},
      {"no magic", edited(elf64(4096, 2, 64), [](Head& h) { std::memset(h.data() + 8, 0, 3); }), 64, APPIMAGE_NOT_TYPE2,
       0},
      {"type 1", edited(elf64(4096, 2, 64), [](Head& h) { h[10] = 1; }), 64, APPIMAGE_NOT_TYPE2, 0},
      {"big-endian", edited(elf64(4096, 2, 64), [](Head& h) { h[5] = 2; }), 64, APPIMAGE_BAD_HEADERS, 0},
      {"unknown class", edited(elf64(4096, 2, 64), [](Head& h) { h[4] = 3; }), 64, APPIMAGE_BAD_HEADERS, 0},
      {"64-bit header cut short", elf64(4096, 2, 64), 60, APPIMAGE_BAD_HEADERS, 0},
      {"no sections", elf64(4096, 0, 64), 64, APPIMAGE_BAD_HEADERS, 0},
      {"no section table", elf64(0, 2, 64), 64, APPIMAGE_BAD_HEADERS, 0},
      {"offset overflows", elf64(UINT64_MAX - 10, 2, 64), 64, APPIMAGE_BAD_HEADERS, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t offset = 0;
    EXPECT_EQ(appimage_payload_offset(c.head.data(), c.size, &offset), c.status) << c.name;
    if (c.status == APPIMAGE_OK) {
      EXPECT_EQ(offset, c.offset) << c.name;
    }
  }
}

std::array<unsigned char, APPIMAGE_SUPERBLOCK_SIZE> superblock(const char* magic, std::uint64_t bytes_used) {
  std::array<unsigned char, APPIMAGE_SUPERBLOCK_SIZE> sb{};
  std::memcpy(sb.data(), magic, 4);
  // The image's length in bytes lies at 40 to 47, little-endian; everything else but the magic
  // stays zero.
  for (std::size_t i = 0; i < 8; ++i) sb[40 + i] = static_cast<unsigned char>(bytes_used >> (8 * i));
  return sb;
}

TEST(AppImagePayload, SuperblockMustBeSquashfsAndFitInTheFile) {
  struct Case {
    const char* name;
    std::array<unsigned char, APPIMAGE_SUPERBLOCK_SIZE> sb;
    std::uint64_t available;
    superblock_status status;
  };
  // An image of 8192 bytes fits in 8192 or more, and 8191 is too few. A stated length of 10 is
  // refused although it fits, because an image cannot be smaller than its own superblock. With 95
  // bytes available the 96-byte superblock itself is incomplete, which is a different status.
  const auto cases = std::to_array<Case>({
      {"whole image", superblock("hsqs", 8192), 8192, SUPERBLOCK_OK},
      {"padding after the image", superblock("hsqs", 8192), 12288, SUPERBLOCK_OK},
      {"one byte short", superblock("hsqs", 8192), 8191, SUPERBLOCK_TRUNCATED},
      {"smaller than its superblock", superblock("hsqs", 10), 8192, SUPERBLOCK_TRUNCATED},
      {"file ends inside the superblock", superblock("hsqs", 8192), 95, SUPERBLOCK_MISSING},
      {"other file system", superblock("sqsh", 8192), 8192, SUPERBLOCK_NOT_SQUASHFS},
  });
  for (const auto& c : cases) {
    std::uint64_t used = 0;
    EXPECT_EQ(appimage_check_superblock(c.sb.data(), c.available, &used), c.status) << c.name;
  }
}

// The built runtime carries the magic (written after linking) and ends where
// its own headers say the payload starts.
TEST(AppImagePayload, BuiltRuntimeEndsAtItsPayloadOffset) {
  std::ifstream file(OSTREL_APPIMAGE_RUNTIME, std::ios::binary);
  ASSERT_TRUE(file) << OSTREL_APPIMAGE_RUNTIME;
  Head head{};
  file.read(reinterpret_cast<char*>(head.data()), head.size());
  std::uint64_t offset = 0;
  ASSERT_EQ(appimage_payload_offset(head.data(), head.size(), &offset), APPIMAGE_OK);
  // Equality means that the section header table is the last thing in the runtime, so an image
  // appended to it begins exactly at the computed offset.
  EXPECT_EQ(offset, std::filesystem::file_size(OSTREL_APPIMAGE_RUNTIME));
}

}  // namespace
