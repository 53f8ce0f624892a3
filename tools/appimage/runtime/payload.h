/* Where an AppImage of type 2 keeps its file system: the runtime is an ELF
 * file whose last part is its section header table, and the squashfs image
 * of the AppDir follows it directly. */
#ifndef OSTREL_APPIMAGE_PAYLOAD_H
#define OSTREL_APPIMAGE_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the file head that appimage_payload_offset reads. */
#define APPIMAGE_HEAD_SIZE 64
/* Bytes of a squashfs superblock. */
#define APPIMAGE_SUPERBLOCK_SIZE 96

enum appimage_status {
  APPIMAGE_OK = 0,
  APPIMAGE_NOT_ELF,     /* no ELF identification at the start */
  APPIMAGE_NOT_TYPE2,   /* an ELF file without "AI\2" at offset 8 */
  APPIMAGE_BAD_HEADERS, /* an ELF header whose section table makes no sense */
};

/* Reads the ELF header in head (size bytes of the file's start) and stores
 * in *offset where the payload begins: e_shoff + e_shnum * e_shentsize.
 * Handles 32- and 64-bit little-endian ELF. */
enum appimage_status appimage_payload_offset(const unsigned char *head, size_t size, uint64_t *offset);

enum superblock_status {
  SUPERBLOCK_OK = 0,
  SUPERBLOCK_MISSING,      /* fewer bytes than a superblock after the offset */
  SUPERBLOCK_NOT_SQUASHFS, /* no "hsqs" magic */
  SUPERBLOCK_TRUNCATED,    /* the image claims more bytes than the file has */
};

/* Checks the superblock at the payload's start (sb: what the file holds
 * there, available: the file's bytes from the offset on) and stores the
 * image's size in *bytes_used. */
enum superblock_status appimage_check_superblock(const unsigned char *sb, uint64_t available, uint64_t *bytes_used);

/* A line of text for a status, for messages. */
const char *appimage_status_text(enum appimage_status status);
const char *superblock_status_text(enum superblock_status status);

#ifdef __cplusplus
}
#endif

#endif
