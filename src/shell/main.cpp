#include <glib.h>
#include <malloc.h>

#include "shell/run.hpp"

#ifdef OSTREL_HARNESS_INVOKE_KEY
#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace {

// Bridge requests, results and event payloads can be tens of megabytes, and
// they are built and freed on whichever worker thread ran the command. With
// glibc's sliding mmap threshold, once such a block is freed the threshold
// rises to its size and the next ones come from the per-thread arenas,
// which hand freed memory back to the system only from their top: the
// process then keeps tens of megabytes per large request. A fixed threshold
// keeps every block of a megabyte or more in its own mapping, returned to
// the system when it is freed.
constexpr int k_mmap_threshold = 1024 * 1024;

#ifdef OSTREL_HARNESS_INVOKE_KEY
// The test harness's program only: the end-to-end tests craft raw bridge
// requests, and no page may read the key, so the program hands it to the
// harness in the file named by the environment. Written beside the file and
// renamed, so that a reader sees all of it or nothing.
void hand_key_to_harness(const std::string& key) {
  const char* path = std::getenv("OSTREL_TEST_INVOKE_KEY_FILE");
  if (path == nullptr || *path == '\0') return;
  const std::string partial = std::string(path) + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return;
  const bool written = std::fwrite(key.data(), 1, key.size(), file) == key.size();
  if (std::fclose(file) == 0 && written) std::rename(partial.c_str(), path);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, k_mmap_threshold);
  // Diagnostic records, when G_MESSAGES_DEBUG asks for them, go to standard
  // error with GLib's warnings; GLib would put debug and info records on
  // standard output. Set before any thread can log.
  g_log_writer_default_set_use_stderr(TRUE);
#ifdef OSTREL_HARNESS_INVOKE_KEY
  ostrel::shell::run(argc, argv, hand_key_to_harness);
#else
  ostrel::shell::run(argc, argv);
#endif
}
