"""The AppImage and its runtime.

`BuiltAppImage` makes the build's AppImage with the scripts and settings of
the `appdir` and `appimage` targets and reads it with tools that share no
code with the runtime: unsquashfs, and Debian's libappimage. `Runtime` runs
the built runtime on small AppDirs of its own (an AppRun script that reports
how it was started) and on damaged copies of the build's AppImage, and checks
what each leaves behind: nothing in TMPDIR, no mount.
"""
import ctypes
import filecmp
import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from appimage.mounts import mount_options, mounts_of
from support import BUILD_DIR, IDENTIFIER, SOURCE_DIR, VERSION, Sandbox

SETTINGS = os.path.join(BUILD_DIR, "packaging", "appimage-settings.cmake")
APPDIR = os.path.join(BUILD_DIR, "Ostrel.AppDir")
APPIMAGE = os.path.join(BUILD_DIR, f"Ostrel-{VERSION}-x86_64.AppImage")
RUNTIME = os.path.join(BUILD_DIR, "tools", "appimage", "runtime", "appimage-runtime")
MKSQUASHFS = shutil.which("mksquashfs", path="/usr/sbin:/usr/bin:/sbin:/bin")
UNSQUASHFS = shutil.which("unsquashfs", path="/usr/sbin:/usr/bin:/sbin:/bin")
DEADLINE = 60  # seconds; generous for a busy two-core machine

# An AppRun that reports its arguments and the runtime's variables, then
# exits with the status its first argument names ("signal:N" kills itself
# with signal N; "wait" waits for a file named by its second argument).
REPORTING_APPRUN = r"""#!/bin/sh
{
  printf 'APPIMAGE=%s\n' "$APPIMAGE"
  printf 'APPIMAGE_HEX=%s\n' "$(printf %s "$APPIMAGE" | od -An -v -tx1 | tr -d ' \n')"
  printf 'APPDIR=%s\n' "$APPDIR"
  printf 'ARGV0=%s\n' "$ARGV0"
  printf 'OWD=%s\n' "$OWD"
  printf 'CALLER=%s\n' "$CALLER"
  printf 'PWD=%s\n' "$(pwd)"
  printf 'DATA=%s\n' "$(cat "$APPDIR/usr/share/data.txt")"
  for arg in "$@"; do printf 'ARG=%s\n' "$arg"; done
} > "$REPORT"
case $1 in
  signal:*) kill -s "${1#signal:}" $$ ;;
  wait) echo "$APPDIR" > "$2.started"; while [ ! -e "$2" ]; do sleep 0.05; done ;;
  status:*) exit "${1#status:}" ;;
esac
exit 0
"""


def wait_until(condition, what, timeout=DEADLINE):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.05)


def tree_of(root):
    """Every entry below root: relative path -> (kind, mode, content or link target)."""
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                value = ("link", None, os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                value = ("dir", stat.S_IMODE(info.st_mode), None)
            else:
                with open(path, "rb") as f:
                    value = ("file", stat.S_IMODE(info.st_mode), f.read())
            entries[os.path.relpath(path, root)] = value
    return entries


def make_appimage(appdir, output):
    image = output + ".squashfs"
    subprocess.run([MKSQUASHFS, appdir, image, "-comp", "zstd", "-all-root", "-noappend",
                    "-no-progress", "-quiet"], check=True, capture_output=True)
    with open(output, "wb") as out:
        for part in (RUNTIME, image):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out)
    os.remove(image)
    os.chmod(output, 0o755)
    return output


def superblock(path, offset):
    with open(path, "rb") as f:
        f.seek(offset)
        sb = f.read(96)
    # bytes_used, then the table starts (id, xattr, inode, directory, ...).
    return dict(zip(["bytes_used", "id_table", "xattr_table", "inode_table", "directory_table"],
                    struct.unpack_from("<5Q", sb, 40)))


class BuiltAppImage(Sandbox):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for script in ("make-appdir.cmake", "make-appimage.cmake"):
            cls.run_tool(["/usr/bin/cmake", f"-DSETTINGS={SETTINGS}", "-P",
                          os.path.join(SOURCE_DIR, "packaging", script)], timeout=300)
        cls.offset = os.path.getsize(RUNTIME)

    def test_runtime_links_only_glibc_dynamically(self):
        out = self.run_tool(["readelf", "-d", RUNTIME]).stdout
        needed = [line.split("[")[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]
        self.assertEqual(needed, ["libc.so.6"])

    def test_type2_magic_and_squashfs_payload_at_the_printed_offset(self):
        with open(APPIMAGE, "rb") as f:
            head = f.read(12)
            f.seek(self.offset)
            payload_magic = f.read(4)
        self.assertEqual(head[:4], b"\x7fELF")
        self.assertEqual(head[8:11], b"AI\x02")
        printed = self.run_tool([APPIMAGE, "--appimage-offset"]).stdout
        self.assertEqual(printed, f"{self.offset}\n")
        self.assertEqual(payload_magic, b"hsqs")
        self.assertEqual(self.offset + superblock(APPIMAGE, self.offset)["bytes_used"],
                         os.path.getsize(APPIMAGE) - self.padding())
        self.assertTrue(os.stat(APPIMAGE).st_mode & stat.S_IXUSR)

    @staticmethod
    def padding():
        # mksquashfs pads its image to a multiple of 4 KiB.
        size = os.path.getsize(APPIMAGE) - os.path.getsize(RUNTIME)
        used = superblock(APPIMAGE, os.path.getsize(RUNTIME))["bytes_used"]
        return size - used

    def test_payload_read_by_unsquashfs_and_by_the_runtime_is_the_appdir(self):
        expected = tree_of(APPDIR)
        self.assertIn("usr/bin/ostrel-desktop", expected)
        with self.subTest("unsquashfs at the offset"):
            out = os.path.join(self.root, "unsquashfs")
            self.run_tool([UNSQUASHFS, "-o", str(self.offset), "-d", out, "-no-progress", APPIMAGE])
            self.assertEqual(tree_of(out), expected)
        with self.subTest("--appimage-extract"):
            work = tempfile.mkdtemp(dir=self.root)
            self.run_tool([APPIMAGE, "--appimage-extract"], cwd=work)
            self.assertEqual(tree_of(os.path.join(work, "squashfs-root")), expected)
        with self.subTest("--appimage-extract PATTERN"):
            work = tempfile.mkdtemp(dir=self.root)
            self.run_tool([APPIMAGE, "--appimage-extract", "*.desktop"], cwd=work)
            self.assertEqual(sorted(tree_of(os.path.join(work, "squashfs-root"))),
                             sorted(["usr", "usr/share", "usr/share/applications",
                                     f"usr/share/applications/{IDENTIFIER}.desktop", f"{IDENTIFIER}.desktop"]))

    def test_libappimage_sees_type_2_with_desktop_entry_and_icon(self):
        lib = ctypes.CDLL("libappimage.so.1.0abi1")
        lib.appimage_get_type.argtypes = [ctypes.c_char_p, ctypes.c_bool]
        lib.appimage_list_files.restype = ctypes.POINTER(ctypes.c_char_p)
        lib.appimage_read_file_into_buffer_following_symlinks.argtypes = [
            ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_ulong)]
        lib.appimage_read_file_into_buffer_following_symlinks.restype = ctypes.c_bool
        path = APPIMAGE.encode()
        self.assertEqual(lib.appimage_get_type(path, False), 2)
        files = lib.appimage_list_files(path)
        names = set()
        i = 0
        while files[i]:
            names.add(files[i].decode())
            i += 1
        self.assertLessEqual({f"{IDENTIFIER}.desktop", f"{IDENTIFIER}.png", ".DirIcon", "AppRun"}, names)

        def read(name):
            buffer, size = ctypes.c_void_p(), ctypes.c_ulong()
            self.assertTrue(lib.appimage_read_file_into_buffer_following_symlinks(
                path, name.encode(), ctypes.byref(buffer), ctypes.byref(size)), name)
            return ctypes.string_at(buffer, size.value)
        with open(os.path.join(APPDIR, f"{IDENTIFIER}.desktop"), "rb") as f:
            self.assertEqual(read(f"{IDENTIFIER}.desktop"), f.read())
        with open(os.path.join(APPDIR, f"{IDENTIFIER}.png"), "rb") as f:
            self.assertEqual(read(".DirIcon"), f.read())

    def test_help_names_the_options(self):
        out = self.run_tool([APPIMAGE, "--appimage-help"]).stdout
        for option in ("--appimage-offset", "--appimage-extract ", "--appimage-extract-and-run",
                       "APPIMAGE_EXTRACT_AND_RUN=1", "--appimage-mount"):
            self.assertIn(option, out)
        result = self.run_tool([APPIMAGE, "--appimage-bogus"], check=False)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, f"{os.path.basename(APPIMAGE)}: unknown option --appimage-bogus "
                                        "(see --appimage-help)\n")


class Runtime(Sandbox):
    """The runtime on AppDirs made here, and on damaged copies of the AppImage."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        appdir = os.path.join(cls.root, "Test.AppDir")
        os.makedirs(os.path.join(appdir, "usr", "share"))
        with open(os.path.join(appdir, "AppRun"), "w", encoding="utf-8") as f:
            f.write(REPORTING_APPRUN)
        os.chmod(os.path.join(appdir, "AppRun"), 0o755)
        with open(os.path.join(appdir, "usr", "share", "data.txt"), "w", encoding="utf-8") as f:
            f.write("from the image")
        cls.image = make_appimage(appdir, os.path.join(cls.root, "Test.AppImage"))
        os.remove(os.path.join(appdir, "AppRun"))
        cls.no_apprun = make_appimage(appdir, os.path.join(cls.root, "NoAppRun.AppImage"))

    def setUp(self):
        self.tmp = self.env["TMPDIR"]
        self.report = os.path.join(self.root, "report")
        for leftover in os.listdir(self.tmp):
            shutil.rmtree(os.path.join(self.tmp, leftover))
        if os.path.exists(self.report):
            os.remove(self.report)

    def tearDown(self):
        # Whatever a test did: nothing of its runs remains.
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(mounts_of(self.image), [])

    def start(self, args=(), env=None, program=None, cwd=None, prefix=()):
        full = {**self.env, "REPORT": self.report, "CALLER": "kept", **(env or {})}
        process = subprocess.Popen([*prefix, program or self.image, *args], env=full, cwd=cwd or self.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        """Ends what a failed test left running: the runtime and AppRun (the
        fusermount3 beside the runtime, in a session of its own, then
        unmounts)."""
        try:
            os.killpg(process.pid, signal.SIGKILL)  # AppRun too, when the runtime is gone
        except ProcessLookupError:
            pass
        process.communicate(timeout=DEADLINE)

    def run_image(self, args=(), **kwargs):
        process = self.start(args, **kwargs)
        out, err = process.communicate(timeout=DEADLINE)
        return process.returncode, out, err

    def reported(self):
        with open(self.report, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
        values = {}
        for line in lines:
            if "=" not in line:
                continue  # the rest of a value that holds a newline (see APPIMAGE_HEX)
            key, value = line.split("=", 1)
            values.setdefault(key, []).append(value)
        return values

    def test_runs_apprun_with_arguments_environment_and_its_status(self):
        link = os.path.join(self.root, "link-to-image")
        if not os.path.lexists(link):
            os.symlink(self.image, link)
        cwd = tempfile.mkdtemp(dir=self.root)
        for how, env in [("through FUSE", {}), ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"})]:
            with self.subTest(how):
                status, out, err = self.run_image(["status:7", "two words", "--appimage-offset"], env=env,
                                                  program=link, cwd=cwd)
                self.assertEqual((status, err), (7, ""))
                got = self.reported()
                self.assertEqual(got["APPIMAGE"], [self.image])  # the link resolved
                self.assertEqual(got["ARGV0"], [link])
                self.assertEqual(got["OWD"], [cwd])
                self.assertEqual(got["PWD"], [cwd])
                self.assertEqual(got["CALLER"], ["kept"])
                self.assertEqual(got["DATA"], ["from the image"])
                self.assertEqual(got["ARG"], ["status:7", "two words", "--appimage-offset"])
                appdir = got["APPDIR"][0]
                self.assertEqual(os.path.dirname(appdir), self.tmp)
                self.assertTrue(os.path.basename(appdir).startswith(".mount_"))
                self.assertFalse(os.path.exists(appdir))
        with self.subTest("--appimage-extract-and-run"):
            status, _, err = self.run_image(["--appimage-extract-and-run", "status:0", "x"])
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(self.reported()["ARG"], ["status:0", "x"])

    def test_apprun_killed_by_a_signal_gives_128_plus_its_number(self):
        for env in ({}, {"APPIMAGE_EXTRACT_AND_RUN": "1"}):
            with self.subTest(env=env):
                status, _, _ = self.run_image(["signal:TERM"], env=env)
                self.assertEqual(status, 128 + signal.SIGTERM)

    def test_appdir_is_private_and_a_signal_to_the_runtime_reaches_apprun(self):
        flag = os.path.join(self.root, "go")
        for env in ({}, {"APPIMAGE_EXTRACT_AND_RUN": "1"}):
            with self.subTest(env=env):
                process = self.start(["wait", flag], env=env)
                wait_until(lambda: os.path.exists(flag + ".started"), "AppRun start")
                with open(flag + ".started", encoding="utf-8") as f:
                    appdir = f.read().strip()
                os.remove(flag + ".started")
                self.assertEqual(mounts_of(self.image), [appdir] if not env else [])
                if env:
                    # A mount is the user's alone by FUSE's rules; an
                    # extracted copy by its directory's mode.
                    self.assertEqual(stat.S_IMODE(os.stat(appdir).st_mode), 0o700)
                process.send_signal(signal.SIGTERM)
                process.communicate(timeout=DEADLINE)
                self.assertEqual(process.returncode, 128 + signal.SIGTERM)
                self.assertFalse(os.path.exists(appdir))

    def test_mount_option_prints_the_mount_point_until_interrupted(self):
        process = self.start(["--appimage-mount"])
        mountpoint = process.stdout.readline().strip()
        with open(os.path.join(mountpoint, "usr", "share", "data.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "from the image")
        self.assertEqual(mounts_of(self.image), [mountpoint])
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=DEADLINE)
        self.assertEqual((process.returncode, err), (0, ""))
        self.assertFalse(os.path.exists(mountpoint))

    def test_killed_runtime_leaves_no_mount(self):
        flag = os.path.join(self.root, "go")
        process = self.start(["wait", flag])
        wait_until(lambda: os.path.exists(flag + ".started"), "AppRun start")
        with open(flag + ".started", encoding="utf-8") as f:
            appdir = f.read().strip()
        os.remove(flag + ".started")
        self.assertEqual(mounts_of(self.image), [appdir])
        os.kill(process.pid, signal.SIGKILL)  # the runtime alone; AppRun goes on
        process.wait(timeout=DEADLINE)
        wait_until(lambda: mounts_of(self.image) == [], "unmount after the runtime's end")
        with open(flag, "w"):
            pass  # lets AppRun end
        # A killed runtime cannot remove its directory; the mount is gone, so
        # it is empty.
        self.assertEqual(os.listdir(appdir), [])
        os.rmdir(appdir)

    def reported_appimage(self):
        """APPIMAGE as AppRun saw it, byte for byte (it may hold a newline)."""
        for line in open(self.report, "rb").read().splitlines():
            if line.startswith(b"APPIMAGE_HEX="):
                return bytes.fromhex(line.split(b"=", 1)[1].decode())
        raise AssertionError("AppRun did not report APPIMAGE")

    def test_starts_from_any_path_a_user_can_give_it(self):
        # FUSE reads its options as one comma-separated text, in which the
        # runtime names the image: no path may stop the mount or add an
        # option to it (the suid, dev and allow_other after a comma).
        cases = [
            ("space", "with space", "Test 1.AppImage"),
            ("comma", "old,dir", "Test,1.AppImage"),
            ("options after commas", "x,suid,dev,allow_other,rw", "Test.AppImage"),
            ("an option of its own", "fsname=other", "a,fsname=b,subtype=c.AppImage"),
            ("backslashes", "back\\slash", "Test\\054\\.AppImage"),
            ("a trailing backslash", "ends\\", "Test.AppImage"),
            ("quotes", "it's \"quoted\"", "Test.AppImage"),
            ("newline and tab", "new\nline", "tab\there.AppImage"),
            ("bytes that are not UTF-8", "caf\udce9", "Test\udcff.AppImage"),
        ]
        for label, directory, name in cases:
            with self.subTest(label):
                folder = os.path.join(self.root, "awkward", directory)
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, name)
                shutil.copyfile(self.image, path)
                os.chmod(path, 0o755)
                status, _, err = self.run_image(["status:0"], program=path)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.reported_appimage(), os.fsencode(path))
                self.assertEqual(self.reported()["DATA"], ["from the image"])

                process = self.start(["--appimage-mount"], program=path)
                mountpoint = process.stdout.readline().strip()
                self.assertEqual(mounts_of(path), [mountpoint])
                options = mount_options(mountpoint)
                self.assertLessEqual({"ro", "nodev", "nosuid"}, options)
                self.assertNotIn("allow_other", options)
                process.send_signal(signal.SIGINT)
                _, err = process.communicate(timeout=DEADLINE)
                self.assertEqual((process.returncode, err), (0, ""))
                self.assertEqual(mounts_of(path), [])

    def test_an_unusable_tmpdir_falls_back_to_tmp(self):
        in_the_way = os.path.join(self.root, "a-file")
        with open(in_the_way, "w", encoding="utf-8"):
            pass
        unwritable = os.path.join(self.root, "unwritable")
        os.makedirs(unwritable, exist_ok=True)
        cases = [("missing", os.path.join(self.root, "missing"), None),
                 ("a file, not a directory", in_the_way, None)]
        if os.geteuid() == 0:
            # Root writes wherever the mode forbids it, not on a read-only mount.
            cases.append(("read-only", unwritable,
                          f"mount --bind {unwritable} {unwritable} && mount -o remount,ro,bind {unwritable}"))
        else:
            os.chmod(unwritable, 0o555)
            cases.append(("not writable", unwritable, None))
        for label, tmpdir, hide in cases:
            for how, extra in [("through FUSE", {}), ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"})]:
                with self.subTest(label, how=how):
                    env = {"TMPDIR": tmpdir, **extra}
                    if hide:
                        status, _, err = self.in_namespace(hide, ["status:0"], env=env)
                    else:
                        status, _, err = self.run_image(["status:0"], env=env)
                    self.assertEqual((status, err), (0, ""))
                    appdir = self.reported()["APPDIR"][0]
                    self.assertEqual(os.path.dirname(appdir), "/tmp")
                    self.assertTrue(os.path.basename(appdir).startswith(".mount_Test"))
                    self.assertFalse(os.path.exists(appdir))

    def damaged(self, name, edit):
        path = os.path.join(self.root, name)
        shutil.copyfile(APPIMAGE, path)
        os.chmod(path, 0o755)
        with open(path, "r+b") as f:
            edit(f)
        return path

    def test_damaged_appimages_fail_with_one_line_and_leave_nothing(self):
        offset = os.path.getsize(RUNTIME)
        tables = superblock(APPIMAGE, offset)

        def truncate(f):
            f.truncate(offset + tables["bytes_used"] // 2)

        def no_magic(f):
            f.seek(8)
            f.write(b"\0\0\0")

        def corrupt_tables(f):
            # The root directory's metadata: compressed garbage.
            f.seek(offset + tables["directory_table"])
            f.write(bytes(range(7, 23)))

        def corrupt_superblock(f):
            f.seek(offset)
            f.write(b"hsqX")

        name = os.path.basename
        cases = [
            ("truncated", truncate,
             "its payload is truncated (the image needs {used} bytes after offset {offset}, the file has {left})"),
            ("cut before the payload", lambda f: f.truncate(offset + 40),
             "the file ends before its payload (truncated)"),
            ("magic changed", no_magic, "not a type-2 AppImage (no AppImage magic at offset 8)"),
            ("corrupt directory table", corrupt_tables, "its payload is corrupt (the root directory cannot be read)"),
            ("no squashfs", corrupt_superblock, "its payload is not a squashfs image"),
        ]
        for label, edit, message in cases:
            path = self.damaged(label.replace(" ", "-") + ".AppImage", edit)
            for env in ({}, {"APPIMAGE_EXTRACT_AND_RUN": "1"}):
                with self.subTest(label, env=env):
                    status, out, err = self.run_image(program=path, env=env)
                    left = os.path.getsize(path) - offset
                    expected = message.format(used=tables["bytes_used"], offset=offset, left=left)
                    self.assertEqual((status, out), (1, ""))
                    self.assertEqual(err, f"{name(path)}: {path}: {expected}\n")
                    self.assertEqual(os.listdir(self.tmp), [])
                    self.assertEqual(mounts_of(path), [])
                    self.assertFalse(os.path.exists(self.report))
        with self.subTest("no AppRun"):
            status, _, err = self.run_image(program=self.no_apprun)
            self.assertEqual((status, err), (1, f"{name(self.no_apprun)}: {self.no_apprun}: "
                                                "its payload has no AppRun at the root\n"))

    def in_namespace(self, hide, args=(), env=None):
        """Runs the image in a private mount namespace in which `hide` (shell
        commands) has taken something away."""
        return self.run_image(["-c", f"{hide} && exec \"$0\" \"$@\"", self.image, *args], env=env,
                              program="/bin/sh", prefix=["unshare", "-m", "--propagation", "private"])

    def test_without_fuse_says_so_and_names_extract_and_run(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        hidden = {
            "no /dev/fuse": ("mount -t tmpfs none /dev",
                             "/dev/fuse cannot be opened: No such file or directory"),
            "no fusermount3": ("touch \"$TMPDIR/../empty\" && mount --bind \"$TMPDIR/../empty\" /usr/bin/fusermount3",
                               "fusermount3 is not installed"),
        }
        for label, (hide, why) in hidden.items():
            with self.subTest(label):
                if os.path.exists(self.report):
                    os.remove(self.report)
                status, out, err = self.in_namespace(hide, ["status:0"])
                self.assertEqual((status, out), (127, ""))
                self.assertEqual(err, f"{os.path.basename(self.image)}: FUSE is not available ({why}); run it "
                                      "with --appimage-extract-and-run (or APPIMAGE_EXTRACT_AND_RUN=1), "
                                      "or extract it with --appimage-extract\n")
                self.assertFalse(os.path.exists(self.report))
                status, _, err = self.in_namespace(hide, ["status:0"], env={"APPIMAGE_EXTRACT_AND_RUN": "1"})
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(self.reported()["DATA"], ["from the image"])


if __name__ == "__main__":
    unittest.main()
