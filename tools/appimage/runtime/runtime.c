/* The runtime at the head of the AppImage: mounts the squashfs payload that
 * follows it through FUSE (or extracts it), runs the AppDir's AppRun with the
 * caller's arguments and environment, and cleans up after it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squashfuse/ll.h>

#include "payload.h"

/* An option counts only as the first argument and only with this prefix. Any other first argument
   goes to AppRun untouched, while an unknown word after the prefix is refused in run(). */
#define OPTION_PREFIX "--appimage-"

/* The name used in messages: the AppImage's file name. */
static const char *g_name = "AppImage";

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Messages go to stderr, which keeps stdout for what callers may parse, such as the offset or the
   mount directory. Text beyond 1023 bytes is cut off by vsnprintf. */
static void say(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(stderr, "%s: %s\n", g_name, line);
}

/* --- the image ------------------------------------------------------------ */

struct image {
  /* g_name points into this buffer once open_image() has run, so the struct has to outlive the
     last call to say(). */
  char path[PATH_MAX];
  /* -1 while no file is open. main() closes it, so the error returns along the way leave it alone. */
  int fd;
  uint64_t offset;
  /* Allocated by open_payload() and freed by main(), also when opening the file system failed
     halfway. */
  sqfs_ll *ll;
  /* Decides whether main() calls sqfs_ll_destroy(); an allocated but unopened ll is merely freed. */
  bool ready; /* ll holds an opened file system */
};

/* Reads exactly size bytes or fails. pread may return less than asked, so the loop goes on from
   where it stopped; an end of file before size bytes is a failure too. */
static bool read_at(int fd, void *buf, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, (char *)buf + done, size - done, at + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

/* Finds the payload from the ELF header (nothing past it is read). */
static int open_image(struct image *image) {
  /* readlink writes no terminating zero, hence the byte held back here and the terminator stored
     below. */
  ssize_t n = readlink("/proc/self/exe", image->path, sizeof image->path - 1);
  if (n <= 0) {
    say("cannot find its own file (/proc/self/exe): %s", strerror(errno));
    return 1;
  }
  image->path[n] = '\0';
  const char *slash = strrchr(image->path, '/');
  /* From here on messages carry the real file name, which is why run() calls open_image() before
     it prints anything, the help text included. */
  g_name = slash ? slash + 1 : image->path;
  image->fd = open(image->path, O_RDONLY | O_CLOEXEC);
  if (image->fd < 0) {
    say("cannot open %s: %s", image->path, strerror(errno));
    return 1;
  }
  unsigned char head[APPIMAGE_HEAD_SIZE] = {0};
  ssize_t got = pread(image->fd, head, sizeof head, 0);
  /* A failed read is passed on as a length of 0, so the header check reports it together with
     files that are too short. */
  enum appimage_status status = appimage_payload_offset(head, got > 0 ? (size_t)got : 0, &image->offset);
  if (status != APPIMAGE_OK) {
    say("%s: %s", image->path, appimage_status_text(status));
    return 1;
  }
  return 0;
}

/* Checks the superblock against the file's size and opens the file system,
 * then reads the root directory to find AppRun: a truncated or damaged
 * image stops here, before anything is mounted or written. */
static int open_payload(struct image *image, bool need_apprun) {
  struct stat info;
  if (fstat(image->fd, &info) != 0) {
    say("cannot read %s: %s", image->path, strerror(errno));
    return 1;
  }
  uint64_t size = (uint64_t)info.st_size;
  /* Both values are unsigned, so an offset past the end must be caught before subtracting: with a
     size of 1000 and an offset of 4096 the result is 0, not a huge number. */
  uint64_t available = size > image->offset ? size - image->offset : 0;
  unsigned char sb[APPIMAGE_SUPERBLOCK_SIZE] = {0};
  uint64_t bytes_used = 0;
  /* With fewer bytes left than a superblock needs, nothing is read and sb stays zeroed; the check
     below is given the small available count and judges from that. */
  if (available >= sizeof sb && !read_at(image->fd, sb, sizeof sb, (off_t)image->offset)) {
    say("cannot read %s: %s", image->path, strerror(errno));
    return 1;
  }
  enum superblock_status status = appimage_check_superblock(sb, available, &bytes_used);
  if (status == SUPERBLOCK_TRUNCATED) {
    say("%s: %s (the image needs %llu bytes after offset %llu, the file has %llu)", image->path,
        superblock_status_text(status), (unsigned long long)bytes_used, (unsigned long long)image->offset,
        (unsigned long long)available);
    return 1;
  }
  if (status != SUPERBLOCK_OK) {
    say("%s: %s", image->path, superblock_status_text(status));
    return 1;
  }

  image->ll = calloc(1, sizeof *image->ll);
  if (!image->ll) {
    say("out of memory");
    return 1;
  }
  sqfs_err err = sqfs_init(&image->ll->fs, image->fd, (size_t)image->offset);
  if (err == SQFS_OK) err = sqfs_ll_init(image->ll);
  if (err != SQFS_OK) {
    const char *why = err == SQFS_BADCOMP      ? "its payload uses a compression this runtime cannot read"
                      : err == SQFS_BADVERSION ? "its payload has an unsupported squashfs version"
                                               : "its payload is corrupt (the superblock's tables cannot be read)";
    say("%s: %s", image->path, why);
    return 1;
  }
  /* Set before the AppRun checks, so that a failure in those still has main() destroy the opened
     file system. */
  image->ready = true;
  /* Plain extraction needs no AppRun, so an image without one can still be unpacked. */
  if (!need_apprun) return 0;
  sqfs_inode inode;
  bool found = false;
  err = sqfs_inode_get(&image->ll->fs, &inode, sqfs_inode_root(&image->ll->fs));
  /* The lookup starts at the root inode and replaces it in place, so after success inode describes
     AppRun itself. */
  if (err == SQFS_OK) err = sqfs_lookup_path(&image->ll->fs, &inode, "AppRun", &found);
  if (err != SQFS_OK) {
    say("%s: its payload is corrupt (the root directory cannot be read)", image->path);
    return 1;
  }
  if (!found) {
    say("%s: its payload has no AppRun at the root", image->path);
    return 1;
  }
  /* A symlink is accepted as it stands; its target is not followed here, so a dangling one shows
     up only when execv fails. */
  int type = inode.base.inode_type;
  if (type != SQUASHFS_REG_TYPE && type != SQUASHFS_LREG_TYPE && type != SQUASHFS_SYMLINK_TYPE &&
      type != SQUASHFS_LSYMLINK_TYPE) {
    say("%s: its AppRun is not a file", image->path);
    return 1;
  }
  return 0;
}

/* --- extracting ------------------------------------------------------------ */

struct dir_mode {
  /* A strdup copy owned by the list; extract() frees it. */
  char *path;
  mode_t mode;
};

/* State shared by the steps of one extract() call. It lives on the heap because of the 128 KiB
   buffer, and calloc starts the directory list out empty. */
struct extraction {
  sqfs *fs;
  const char *dest;
  const char *pattern;
  struct dir_mode *dirs;
  size_t dirs_count, dirs_cap;
  unsigned char buffer[128 * 1024];
};

/* Makes the directories above path by cutting the string at one slash after another and restoring
   it. For "squashfs-root/usr/bin/app" it makes squashfs-root, squashfs-root/usr and
   squashfs-root/usr/bin, and leaves the last name to the caller. The path must be writable; it is
   unchanged on return. */
static int make_parents(char *path) {
  for (char *p = strchr(path + 1, '/'); p; p = strchr(p + 1, '/')) {
    *p = '\0';
    int r = mkdir(path, 0755);
    *p = '/';
    if (r != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

/* Copies one regular file and returns -1 with errno set on failure, since extract() prints
   strerror(errno). squashfuse reports errors by its own codes, so those are turned into EIO. */
static int write_file(struct extraction *x, sqfs_inode *inode, const char *path) {
  /* A leftover from an earlier extraction is removed rather than overwritten. With O_EXCL and
     O_NOFOLLOW below, the data goes into a new file and not through a symlink of that name. */
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  sqfs_off_t at = 0, total = (sqfs_off_t)inode->xtra.reg.file_size;
  while (at < total) {
    sqfs_off_t chunk = total - at < (sqfs_off_t)sizeof x->buffer ? total - at : (sqfs_off_t)sizeof x->buffer;
    /* chunk goes in as the number of bytes wanted and comes back as the number read. Zero counts
       as an error, because at would otherwise stop advancing and the loop would not end. */
    if (sqfs_read_range(x->fs, inode, at, &chunk, x->buffer) != SQFS_OK || chunk <= 0) {
      close(fd);
      errno = EIO;
      return -1;
    }
    /* write may accept only part of the buffer, so the rest is offered again until the chunk is
       out. */
    for (sqfs_off_t written = 0; written < chunk;) {
      ssize_t n = write(fd, x->buffer + written, (size_t)(chunk - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        close(fd);
        return -1;
      }
      written += n;
    }
    at += chunk;
  }
  /* The first entry is the access time, left as it is; the second is the modification time from
     the image, in whole seconds. */
  struct timespec times[2] = {{.tv_nsec = UTIME_OMIT}, {.tv_sec = inode->base.mtime}};
  /* The mode is set last and through the descriptor: the file stays 0600 while it is filled, and
     the umask does not alter the final bits. */
  if (fchmod(fd, inode->base.mode & 07777) != 0 || futimens(fd, times) != 0) {
    close(fd);
    return -1;
  }
  /* Some file systems report a failed write only at close, so its result counts as the result of
     the copy. */
  return close(fd);
}

static int write_link(struct extraction *x, sqfs_inode *inode, const char *path) {
  size_t size = 0;
  /* Without a buffer this call only reports the size; the second call fetches the text. */
  if (sqfs_readlink(x->fs, inode, NULL, &size) != SQFS_OK) {
    errno = EIO;
    return -1;
  }
  char *target = malloc(size + 1);
  if (!target) return -1;
  size += 1;
  if (sqfs_readlink(x->fs, inode, target, &size) != SQFS_OK) {
    free(target);
    errno = EIO;
    return -1;
  }
  /* symlink() fails when the name exists, so an older entry goes first. */
  unlink(path);
  int r = symlink(target, path);
  free(target);
  return r;
}

/* Notes the mode a directory is to get at the end. The list starts at 64 entries and doubles when
   full. */
static int remember_dir(struct extraction *x, const char *path, mode_t mode) {
  if (x->dirs_count == x->dirs_cap) {
    size_t cap = x->dirs_cap ? x->dirs_cap * 2 : 64;
    struct dir_mode *dirs = realloc(x->dirs, cap * sizeof *dirs);
    if (!dirs) return -1;
    /* Stored only after realloc succeeded; on failure x->dirs still points to the old block, which
       extract() frees. */
    x->dirs = dirs;
    x->dirs_cap = cap;
  }
  x->dirs[x->dirs_count].path = strdup(path);
  if (!x->dirs[x->dirs_count].path) return -1;
  /* The count grows only once the path copy exists, so the cleanup loop meets no entry without
     one. */
  x->dirs[x->dirs_count++].mode = mode;
  return 0;
}

/* Writes the entries of the image (those matching pattern, when given) below
 * dest, which exists. Directories get their modes once their content is in. */
static int extract(sqfs *fs, const char *dest, const char *pattern) {
  struct extraction *x = calloc(1, sizeof *x);
  if (!x) {
    say("out of memory");
    return 1;
  }
  x->fs = fs;
  x->dest = dest;
  x->pattern = pattern;
  sqfs_traverse trv;
  sqfs_err err = sqfs_traverse_open(&trv, fs, sqfs_inode_root(fs));
  int status = 0;
  if (err != SQFS_OK) {
    say("its payload is corrupt (the root directory cannot be read)");
    free(x);
    return 1;
  }
  char path[PATH_MAX];
  while (status == 0 && sqfs_traverse_next(&trv, &err)) {
    /* The traversal also reports the end of a directory, which carries no entry to write. */
    if (trv.dir_end) continue;
    if (pattern && fnmatch(pattern, trv.path, 0) != 0) continue;
    if ((size_t)snprintf(path, sizeof path, "%s/%s", dest, trv.path) >= sizeof path) {
      say("cannot extract %s: the path is too long", trv.path);
      status = 1;
      break;
    }
    sqfs_inode inode;
    if (sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
      say("its payload is corrupt (cannot read the entry %s)", trv.path);
      status = 1;
      break;
    }
    /* With a pattern the directories above a match may have been skipped, so they are made here.
       Without one the traversal has already delivered them. */
    if (pattern && make_parents(path) != 0) {
      say("cannot make the directories of %s: %s", path, strerror(errno));
      status = 1;
      break;
    }
    int r = 0;
    switch (inode.base.inode_type) {
      case SQUASHFS_DIR_TYPE:
      case SQUASHFS_LDIR_TYPE:
        /* Writable for the owner whatever the image says, since a directory with mode 0555 could
           not be filled. The real mode is set after the traversal. */
        r = mkdir(path, 0700);
        if (r != 0 && errno == EEXIST) r = 0;
        if (r == 0) r = remember_dir(x, path, inode.base.mode & 07777);
        break;
      case SQUASHFS_REG_TYPE:
      case SQUASHFS_LREG_TYPE:
        r = write_file(x, &inode, path);
        break;
      case SQUASHFS_SYMLINK_TYPE:
      case SQUASHFS_LSYMLINK_TYPE:
        r = write_link(x, &inode, path);
        break;
      default:
        break; /* devices, fifos and sockets have no place in an AppDir */
    }
    if (r != 0) {
      say("cannot extract %s: %s", trv.path, strerror(errno));
      status = 1;
    }
  }
  /* The traversal returns false both at its end and on an error; err tells the two apart. */
  if (status == 0 && err != SQFS_OK) {
    say("its payload is corrupt (a directory cannot be read)");
    status = 1;
  }
  sqfs_traverse_close(&trv);
  /* Walks backwards so that subdirectories come before their parents: a parent that loses its
     search permission would put its children out of reach of chmod. The loop runs on after a
     failure because it also frees the paths. */
  for (size_t i = x->dirs_count; i-- > 0;) {
    if (status == 0 && chmod(x->dirs[i].path, x->dirs[i].mode) != 0) {
      say("cannot set the mode of %s: %s", x->dirs[i].path, strerror(errno));
      status = 1;
    }
    free(x->dirs[i].path);
  }
  free(x->dirs);
  free(x);
  return status;
}

static int remove_entry(const char *path, const struct stat *info, int flag, struct FTW *ftw) {
  (void)info;
  (void)ftw;
  /* A directory extracted without write permission for its owner is made
   * writable first so its entries can go. */
  if (flag == FTW_DP) return rmdir(path) == 0 ? 0 : (chmod(path, 0700), rmdir(path) == 0 ? 0 : -1);
  return unlink(path) == 0 ? 0 : -1;
}

/* FTW_DEPTH visits the content before its directory, as rmdir needs, and FTW_PHYS removes symlinks
   themselves instead of walking into their targets. The walk stops at the first entry that cannot
   be removed. */
static void remove_tree(const char *path) {
  chmod(path, 0700);
  if (nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
    say("could not remove all of %s: %s", path, strerror(errno));
}

/* --- running AppRun -------------------------------------------------------- */

static const int k_forwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/* Signals the runtime waits for with sigwait: those it forwards to AppRun,
 * SIGCHLD for AppRun's end and SIGUSR1 for the file system's end. */
static void waited_signals(sigset_t *set) {
  sigemptyset(set);
  for (size_t i = 0; i < sizeof k_forwarded / sizeof *k_forwarded; ++i) sigaddset(set, k_forwarded[i]);
  sigaddset(set, SIGCHLD);
  sigaddset(set, SIGUSR1);
}

/* Uses the shell's convention: an AppRun that returns 3 gives 3, one killed by SIGTERM (15) gives
   143. */
static int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

/* Starts appdir/AppRun with the arguments and the AppImage variables; the
 * runtime's signals are blocked (old: the mask to give AppRun). Returns its
 * exit status, or 128+N for signal N; signals sent to the runtime meanwhile
 * are passed on. */
static int run_apprun(const struct image *image, const char *appdir, const char *argv0, char **args,
                      const sigset_t *old) {
  char apprun[PATH_MAX], owd[PATH_MAX];
  if ((size_t)snprintf(apprun, sizeof apprun, "%s/AppRun", appdir) >= sizeof apprun) {
    say("the path of AppRun is too long");
    return 1;
  }
  /* OWD tells AppRun the caller's working directory; it is empty when that cannot be determined. */
  if (!getcwd(owd, sizeof owd)) owd[0] = '\0';
  pid_t child = fork();
  if (child < 0) {
    say("cannot start AppRun: %s", strerror(errno));
    return 1;
  }
  if (child == 0) {
    /* The signal mask survives fork and exec, so without this AppRun would start with SIGINT,
       SIGTERM and the others blocked. */
    sigprocmask(SIG_SETMASK, old, NULL);
    setenv("APPIMAGE", image->path, 1);
    setenv("APPDIR", appdir, 1);
    setenv("ARGV0", argv0, 1);
    setenv("OWD", owd, 1);
    size_t count = 0;
    while (args[count]) ++count;
    /* Two extra slots: one for the path of AppRun in front, one for the closing NULL that calloc
       supplies. With 2 arguments that makes 4 slots. */
    char **argv = calloc(count + 2, sizeof *argv);
    if (!argv) _exit(127);
    argv[0] = apprun;
    memcpy(argv + 1, args, count * sizeof *argv);
    execv(apprun, argv);
    say("cannot run %s: %s", apprun, strerror(errno));
    /* _exit skips the exit handlers and stdio buffers inherited from the parent. The 127 reaches
       the caller through exit_status() like a status of AppRun's own. */
    _exit(127);
  }
  sigset_t waited;
  waited_signals(&waited);
  for (;;) {
    int sig = 0;
    /* The signals were blocked before the fork, so one that arrives before this call stays pending
       and is not lost, even if AppRun ends at once. */
    if (sigwait(&waited, &sig) != 0) continue;
    if (sig == SIGCHLD || sig == SIGUSR1) {
      int wait_status;
      /* SIGCHLD may stem from another child and SIGUSR1 says only that the file system's loop
         ended, so AppRun itself is asked without blocking. If it still runs, the wait goes on. */
      pid_t r = waitpid(child, &wait_status, WNOHANG);
      if (r == child) return exit_status(wait_status);
      continue;
    }
    kill(child, sig);
  }
}

/* --- mounting -------------------------------------------------------------- */

/* Descriptors open at start are the caller's and go on to AppRun; those that
 * mounting opened (the FUSE device, the socket to fusermount3) must not: a
 * program that kept them would keep a dead runtime's mount alive. */
#define TRACKED_FDS 1024
static bool g_inherited[TRACKED_FDS];

/* Called twice: with false at the very start of main() to record what is open, and with true after
   mounting to mark whatever has appeared since as close-on-exec. Descriptors from TRACKED_FDS
   upwards are not looked at. */
static void note_fds(bool mark_new_cloexec) {
  for (int fd = 0; fd < TRACKED_FDS; ++fd) {
    bool open_now = fcntl(fd, F_GETFD) != -1;
    if (!mark_new_cloexec) {
      g_inherited[fd] = open_now;
    } else if (open_now && !g_inherited[fd]) {
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
}

/* Tries /usr/bin first, then the entries of PATH. Empty entries are skipped, as are those that
   make the candidate too long. */
static bool executable_on_path(const char *name) {
  char candidate[PATH_MAX];
  snprintf(candidate, sizeof candidate, "/usr/bin/%s", name);
  if (access(candidate, X_OK) == 0) return true;
  const char *path = getenv("PATH");
  if (!path) return false;
  for (const char *p = path; *p;) {
    const char *end = strchr(p, ':');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len > 0 && (size_t)snprintf(candidate, sizeof candidate, "%.*s/%s", (int)len, p, name) < sizeof candidate &&
        access(candidate, X_OK) == 0)
      return true;
    /* Steps over the entry and its colon; at the last entry there is no colon, and p lands on the
       terminating zero that ends the loop. */
    p += len + (end ? 1 : 0);
  }
  return false;
}

/* Whether FUSE can be used here; if not, says why in one line. */
static bool fuse_usable(void) {
  const char *why = NULL;
  char detail[256];
  struct stat info;
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    snprintf(detail, sizeof detail, "/dev/fuse cannot be opened: %s", strerror(errno));
    why = detail;
  } else {
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) why = "/dev/fuse is not a device";
    /* The device was opened only as a test; mounting does not use this descriptor. */
    close(fd);
  }
  if (!why && !executable_on_path("fusermount3")) why = "fusermount3 is not installed";
  if (!why) return true;
  say("FUSE is not available (%s); run it with --appimage-extract-and-run "
      "(or APPIMAGE_EXTRACT_AND_RUN=1), or extract it with --appimage-extract",
      why);
  return false;
}

/* A private directory for the AppDir: $TMPDIR/.mount_<name>XXXXXX, mode
 * 0700, or the same in /tmp when TMPDIR is unset, not absolute or cannot hold
 * it (missing, not writable, not a directory). The program recognises its
 * AppDir by that place. */
static int make_private_dir(char *out, size_t size) {
  const char *base = getenv("TMPDIR");
  if (!base || base[0] != '/') base = "/tmp";
  /* Up to six ASCII letters and digits of the file name, others being dropped: "My-App 2.AppImage"
     gives "MyApp2". The seventh byte keeps the terminator. */
  char stem[7] = {0};
  size_t i = 0;
  for (const char *p = g_name; *p && i < 6; ++p)
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) stem[i++] = *p;
  const char *bases[] = {base, "/tmp"};
  int err = 0;
  /* One round when base is already /tmp, otherwise a second one there. The template is written
     anew in each round, because mkdtemp works on the string in place. */
  for (size_t b = 0; b < (strcmp(base, "/tmp") == 0 ? 1u : 2u); ++b) {
    if ((size_t)snprintf(out, size, "%s/.mount_%sXXXXXX", bases[b], stem) >= size) {
      err = ENAMETOOLONG;
      continue;
    }
    if (mkdtemp(out)) return 0;
    err = errno;
  }
  say("cannot make a private directory in %s%s: %s", base, strcmp(base, "/tmp") == 0 ? "" : " or /tmp", strerror(err));
  return 1;
}

/* Shared with the serving thread, which gets a pointer to it. It sits on the stack of run(), so
   the thread must be joined before run() returns. */
struct mounted {
  struct fuse_session *session;
  pthread_t server;
  pthread_t main_thread;
};

static void *serve(void *data) {
  struct mounted *m = data;
  /* Answers the kernel's requests until the session is told to exit or the file system is
     unmounted. */
  fuse_session_loop(m->session);
  /* Tells the main thread when the file system went away under it. */
  pthread_kill(m->main_thread, SIGUSR1);
  return NULL;
}

/* Sets up the session and mounts it, but answers no requests yet: that starts with the thread
   running serve(). On failure nothing stays mounted and the caller removes the directory. */
static int mount_image(struct image *image, const char *mountpoint, struct mounted *m) {
  static struct fuse_lowlevel_ops ops = {
      .getattr = sqfs_ll_op_getattr,
      .opendir = sqfs_ll_op_opendir,
      .releasedir = sqfs_ll_op_releasedir,
      .readdir = sqfs_ll_op_readdir,
      .lookup = sqfs_ll_op_lookup,
      .open = sqfs_ll_op_open,
      .create = sqfs_ll_op_create,
      .release = sqfs_ll_op_release,
      .read = sqfs_ll_op_read,
      .readlink = sqfs_ll_op_readlink,
      .listxattr = sqfs_ll_op_listxattr,
      .getxattr = sqfs_ll_op_getxattr,
      .forget = sqfs_ll_op_forget,
      .statfs = stfs_ll_op_statfs,
  };
  /* FUSE splits its options at commas and takes a backslash as the escape
   * of the next character, so the image's path, which may hold either, is
   * escaped: unescaped, a comma in it would end the option and make the rest
   * options of their own. */
  char fsname[2 * PATH_MAX + 16];
  size_t at = (size_t)snprintf(fsname, sizeof fsname, "fsname=");
  /* Escaping can double each byte, hence the buffer of twice PATH_MAX. "/a,b" becomes "/a\,b". The
     bound leaves room for an escape, its character and the terminator. */
  for (const char *p = image->path; *p && at + 2 < sizeof fsname; ++p) {
    if (*p == ',' || *p == '\\') fsname[at++] = '\\';
    fsname[at++] = *p;
  }
  fsname[at] = '\0';
  /* auto_unmount: fusermount3 stays beside the runtime and unmounts the image
   * as soon as the runtime is gone, however it ended. */
  char *argv[] = {(char *)g_name, "-o", "ro,nodev,nosuid,auto_unmount,subtype=appimage", "-o", fsname, NULL};
  struct fuse_args args = FUSE_ARGS_INIT(5, argv);
  m->session = fuse_session_new(&args, &ops, sizeof ops, image->ll);
  fuse_opt_free_args(&args);
  if (!m->session) {
    say("cannot mount %s: FUSE refused the options", image->path);
    return 1;
  }
  if (fuse_session_mount(m->session, mountpoint) != 0) {
    say("cannot mount %s at %s", image->path, mountpoint);
    fuse_session_destroy(m->session);
    m->session = NULL;
    return 1;
  }
  return 0;
}

/* The order matters: the exit flag is set first, unmounting then wakes the loop from its blocking
   read, and the session is destroyed only after the join, when the thread no longer uses it. */
static void unmount_image(struct mounted *m) {
  fuse_session_exit(m->session);
  fuse_session_unmount(m->session);
  pthread_join(m->server, NULL);
  fuse_session_destroy(m->session);
}

/* --- options --------------------------------------------------------------- */

static void print_help(void) {
  printf(
      "%s is an AppImage: a program and its files in one executable.\n"
      "Run it as it is to start the program; arguments go to the program. Options for the\n"
      "AppImage itself (the first argument only):\n"
      "  --appimage-help               this text\n"
      "  --appimage-offset             print where its file system starts in the file\n"
      "  --appimage-extract [PATTERN]  write its files (those matching PATTERN) to squashfs-root/\n"
      "  --appimage-extract-and-run    run it from a temporary copy of its files, without FUSE\n"
      "                                (the same: APPIMAGE_EXTRACT_AND_RUN=1)\n"
      "  --appimage-mount              mount its files, print where, and wait until interrupted\n",
      g_name);
}

static int run(struct image *image, int argc, char **argv) {
  const char *option = argc > 1 && strncmp(argv[1], OPTION_PREFIX, strlen(OPTION_PREFIX)) == 0 ? argv[1] : NULL;
  /* Skips the program name and the option, if there is one. The list ends with NULL, so after
     --appimage-extract a missing PATTERN makes args[0] NULL, which extract() takes as everything. */
  char **args = argv + (option ? 2 : 1);

  if (open_image(image) != 0) return 1;
  /* Help and offset are answered before open_payload(), so they work even when the payload is
     damaged. */
  if (option && strcmp(option, "--appimage-help") == 0) {
    print_help();
    return 0;
  }
  if (option && strcmp(option, "--appimage-offset") == 0) {
    printf("%llu\n", (unsigned long long)image->offset);
    return 0;
  }
  bool extract_only = option && strcmp(option, "--appimage-extract") == 0;
  /* The environment variable counts only when no option is given, so --appimage-mount still mounts
     with it set. */
  bool extract_and_run =
      option ? strcmp(option, "--appimage-extract-and-run") == 0
             : (getenv("APPIMAGE_EXTRACT_AND_RUN") && strcmp(getenv("APPIMAGE_EXTRACT_AND_RUN"), "1") == 0);
  bool mount_only = option && strcmp(option, "--appimage-mount") == 0;
  if (option && !extract_only && !extract_and_run && !mount_only) {
    say("unknown option %s (see --appimage-help)", option);
    return 1;
  }
  if (open_payload(image, !extract_only) != 0) return 1;

  if (extract_only) {
    if (mkdir("squashfs-root", 0755) != 0 && errno != EEXIST) {
      say("cannot make squashfs-root: %s", strerror(errno));
      return 1;
    }
    return extract(&image->ll->fs, "squashfs-root", args[0]);
  }

  char appdir[PATH_MAX];
  sigset_t waited, old;
  waited_signals(&waited);
  if (extract_and_run) {
    if (make_private_dir(appdir, sizeof appdir) != 0) return 1;
    /* Blocked before the extraction starts: an interrupt in the meantime stays pending instead of
       killing the runtime and leaving the copy behind. run_apprun() then takes it and passes it
       on. */
    sigprocmask(SIG_BLOCK, &waited, &old);
    int status = extract(&image->ll->fs, appdir, NULL);
    if (status == 0) status = run_apprun(image, appdir, argv[0], args, &old);
    remove_tree(appdir);
    return status;
  }

  if (!fuse_usable()) return 127;
  if (make_private_dir(appdir, sizeof appdir) != 0) return 1;
  struct mounted m = {.main_thread = pthread_self()};
  if (mount_image(image, appdir, &m) != 0) {
    rmdir(appdir);
    return 1;
  }
  /* Must come after mounting, which opens the descriptors in question, and before the fork in
     run_apprun(). */
  note_fds(true);
  /* Blocked in every thread; the main thread takes them with sigwait. */
  sigprocmask(SIG_BLOCK, &waited, &old);
  int status;
  /* The new thread inherits the mask set just above, so these signals cannot end the process
     through it. */
  if (pthread_create(&m.server, NULL, serve, &m) != 0) {
    say("cannot serve the mounted image");
    fuse_session_unmount(m.session);
    fuse_session_destroy(m.session);
    rmdir(appdir);
    return 1;
  }
  if (mount_only) {
    printf("%s\n", appdir);
    /* Stdout is fully buffered when it is a pipe; without the flush a script reading the path
       would wait while the runtime waits for a signal. */
    fflush(stdout);
    int sig = 0;
    do {
      sigwait(&waited, &sig);
    } while (sig == SIGCHLD);
    status = 0;
  } else {
    status = run_apprun(image, appdir, argv[0], args, &old);
  }
  unmount_image(&m);
  /* rmdir and not remove_tree(): the mount point itself is empty, and if the image were still
     mounted this would fail rather than walk into it. */
  if (rmdir(appdir) != 0) say("could not remove %s: %s", appdir, strerror(errno));
  return status;
}

int main(int argc, char **argv) {
  /* Has to run before anything is opened, or the runtime's own descriptors would count as the
     caller's. */
  note_fds(false);
  struct image image = {.fd = -1};
  int status = run(&image, argc, argv);
  /* run() returns from many places without releasing the image, so all of it is released here, the
     file system before the descriptor it reads from. */
  if (image.ready) sqfs_ll_destroy(image.ll);
  free(image.ll);
  if (image.fd >= 0) close(image.fd);
  return status;
}
