/*
 * Finds the squashfs image behind an AppImage's runtime and checks that it is all there. A caller
 * first passes the file's head to get the payload's offset, then the bytes found there, with the
 * count of bytes left in the file, to check the superblock. Nothing here opens or reads a file,
 * and each outcome is a status that can be turned into text.
 */
#include "payload.h"

#include <string.h>

/* Starts at the highest byte and shifts down: 34 12 gives 0x1234. At most 8 bytes fit. */
static uint64_t read_le(const unsigned char *p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

enum appimage_status appimage_payload_offset(const unsigned char *head, size_t size, uint64_t *offset) {
  /* The literal is split because the E would otherwise be read as part of the hex escape. 16 bytes
     cover the identification read before the class is known. */
  if (size < 16 || memcmp(head,
                          "\x7f"
                          "ELF",
                          4) != 0)
    return APPIMAGE_NOT_ELF;
  if (memcmp(head + 8, "AI\x02", 3) != 0) return APPIMAGE_NOT_TYPE2;
  const int elf_class = head[4], data = head[5];
  if (data != 1) return APPIMAGE_BAD_HEADERS; /* only little-endian files are AppImages here */
  uint64_t shoff, shentsize, shnum;
  if (elf_class == 2) { /* ELFCLASS64 */
    /* The full length of a 64-bit ELF header; a 32-bit one has 52. */
    if (size < 64) return APPIMAGE_BAD_HEADERS;
    shoff = read_le(head + 0x28, 8);
    shentsize = read_le(head + 0x3a, 2);
    shnum = read_le(head + 0x3c, 2);
  } else if (elf_class == 1) { /* ELFCLASS32 */
    if (size < 52) return APPIMAGE_BAD_HEADERS;
    shoff = read_le(head + 0x20, 4);
    shentsize = read_le(head + 0x2e, 2);
    shnum = read_le(head + 0x30, 2);
  } else {
    return APPIMAGE_BAD_HEADERS;
  }
  /* A runtime always has sections; both factors are 16 bits, so only the
   * sum can overflow. */
  if (shoff == 0 || shnum == 0 || shentsize == 0) return APPIMAGE_BAD_HEADERS;
  const uint64_t table = shnum * shentsize;
  /* Compares before adding, as an unsigned sum would wrap round unnoticed. */
  if (shoff > UINT64_MAX - table) return APPIMAGE_BAD_HEADERS;
  *offset = shoff + table;
  return APPIMAGE_OK;
}

enum superblock_status appimage_check_superblock(const unsigned char *sb, uint64_t available, uint64_t *bytes_used) {
  if (available < APPIMAGE_SUPERBLOCK_SIZE) return SUPERBLOCK_MISSING;
  if (memcmp(sb, "hsqs", 4) != 0) return SUPERBLOCK_NOT_SQUASHFS;
  *bytes_used = read_le(sb + 40, 8);
  /* A size below the superblock's own cannot be right. *bytes_used is already set when this fails. */
  if (*bytes_used < APPIMAGE_SUPERBLOCK_SIZE || *bytes_used > available) return SUPERBLOCK_TRUNCATED;
  return SUPERBLOCK_OK;
}

const char *appimage_status_text(enum appimage_status status) {
  switch (status) {
    case APPIMAGE_OK:
      return "a type-2 AppImage";
    case APPIMAGE_NOT_ELF:
      return "not an ELF file";
    case APPIMAGE_NOT_TYPE2:
      return "not a type-2 AppImage (no AppImage magic at offset 8)";
    case APPIMAGE_BAD_HEADERS:
      return "its ELF header gives no payload offset";
  }
  /* Reached only by a value outside the enum. */
  return "unknown";
}

const char *superblock_status_text(enum superblock_status status) {
  switch (status) {
    case SUPERBLOCK_OK:
      return "a squashfs image";
    case SUPERBLOCK_MISSING:
      return "the file ends before its payload (truncated)";
    case SUPERBLOCK_NOT_SQUASHFS:
      return "its payload is not a squashfs image";
    case SUPERBLOCK_TRUNCATED:
      return "its payload is truncated";
  }
  return "unknown";
}
