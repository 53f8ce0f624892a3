#include <malloc.h>

#include "shell/run.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, k_mmap_threshold);
  ostrel::shell::run(argc, argv);
}
