"""The AppDir: its root (AppRun, desktop entry, icon), the program with the
AppImage marker, what AppRun starts, the libraries it carries and those it
takes from the host, and what AppRun says when the host lacks one of those.
Runs the same script, with the same settings file, as the `appdir` target."""
import itertools
import os
import re
import shutil
import stat
import unittest

from support import BUILD_DIR, EXECUTABLE, IDENTIFIER, SOURCE_DIR, Sandbox, build_id, png_size, read_marker

SETTINGS = os.path.join(BUILD_DIR, "packaging", "appimage-settings.cmake")
APPDIR = os.path.join(BUILD_DIR, "Ostrel.AppDir")
LIBRARY_LIST = os.path.join(SOURCE_DIR, "packaging", "appimage", "libraries.txt")

def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


class AppDir(Sandbox):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.run_script("make-appdir.cmake")

    @classmethod
    def run_script(cls, name, path=None):
        env = dict(cls.env)
        if path is not None:
            env["PATH"] = path
        return cls.run_tool(["/usr/bin/cmake", f"-DSETTINGS={SETTINGS}", "-P",
                             os.path.join(SOURCE_DIR, "packaging", name)], env=env)

    def test_root_holds_apprun_entry_and_icon(self):
        apprun = os.path.join(APPDIR, "AppRun")
        self.assertTrue(os.stat(apprun).st_mode & stat.S_IXUSR)
        entry = os.path.join(APPDIR, IDENTIFIER + ".desktop")
        self.assertEqual(self.run_tool(["desktop-file-validate", entry], check=False).returncode, 0)
        self.assertEqual(png_size(os.path.join(APPDIR, IDENTIFIER + ".png")), (256, 256))
        self.assertEqual(os.readlink(os.path.join(APPDIR, ".DirIcon")), IDENTIFIER + ".png")

    def test_program_is_the_build_with_the_appimage_marker(self):
        program = os.path.join(APPDIR, "usr", "bin", EXECUTABLE)
        self.assertEqual(read_marker(program), "appimage")
        self.assertEqual(build_id(program), build_id(os.path.join(BUILD_DIR, EXECUTABLE)))

    def test_apprun_starts_the_program_of_its_appdir_with_the_arguments(self):
        # A copy whose program is a stand-in that reports how it was run.
        copy = os.path.join(self.root, "copy.AppDir")
        shutil.copytree(APPDIR, copy, symlinks=True)
        write_script(os.path.join(copy, "usr", "bin", EXECUTABLE),
                     '#!/bin/sh\nprintf "%s|%s" "$0" "$APPDIR"\nprintf "|[%s]" "$@"\necho\n')
        link = os.path.join(self.root, "linked-AppRun")
        os.symlink(os.path.join(copy, "AppRun"), link)
        env = dict(self.env)
        env.pop("APPDIR", None)
        out = self.run_tool([link, "--one", "two words"], env=env).stdout.strip()
        self.assertEqual(out, f"{copy}/usr/bin/{EXECUTABLE}|{copy}|[--one]|[two words]")
        # The AppImage runtime sets APPDIR to its mount point: that one wins.
        env["APPDIR"] = copy
        out = self.run_tool([os.path.join(APPDIR, "AppRun")], env=env).stdout.strip()
        self.assertEqual(out, f"{copy}/usr/bin/{EXECUTABLE}|{copy}|[]")  # printf runs once without arguments

    def hidden_libraries_namespace(self, hidden, command):
        """argv that runs `command` in a private mount namespace in which the
        host's library directory is a directory of links to everything but
        the files whose names start with one of `hidden`."""
        libdir = "/usr/lib/x86_64-linux-gnu"
        label = "-".join(h.split(".so")[0] for h in hidden)
        real, farm = (os.path.join(self.root, f"{kind}-{label}") for kind in ("real", "farm"))
        if not os.path.isdir(farm):
            os.makedirs(real)
            os.makedirs(farm)
            for name in os.listdir(libdir):
                if not name.startswith(tuple(hidden)):
                    os.symlink(os.path.join(real, name), os.path.join(farm, name))
        return ["unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                f'mount --bind {libdir} "$1" && mount --bind "$2" {libdir} && shift 2 && exec "$@"', "sh",
                real, farm, *command]

    def test_apprun_names_a_missing_host_library_and_its_packages(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        env = dict(self.env)
        env.pop("APPDIR", None)
        cases = {
            "libgbm.so": "libgbm.so.1 (Debian and Ubuntu: libgbm1; Fedora: mesa-libgbm)",
            "libwayland-client.so": "libwayland-client.so.0 (Debian and Ubuntu: libwayland-client0; "
                                    "Fedora: libwayland-client)",
        }
        # AppRun's quick check runs awk; where awk is missing or fails, the
        # loader's slow path must still find the library, not skip the check.
        no_awk = os.path.join(self.root, "no-awk")
        os.makedirs(no_awk, exist_ok=True)
        write_script(os.path.join(no_awk, "awk"), "#!/bin/sh\nexit 127\n")
        paths = {"awk": env.get("PATH", os.environ.get("PATH", "/usr/bin:/bin"))}
        paths["no awk"] = f"{no_awk}:{paths['awk']}"
        for (hidden, message), (how, path) in itertools.product(cases.items(), paths.items()):
            with self.subTest(hidden, path=how):
                result = self.run_tool(self.hidden_libraries_namespace([hidden], [os.path.join(APPDIR, "AppRun")]),
                                       env={**env, "PATH": path}, check=False)
                self.assertEqual((result.returncode, result.stdout), (127, ""))
                self.assertEqual(result.stderr,
                                 f"Ostrel needs {message}, which this system lacks; install it and start again.\n")

    def loaded(self, program, command_prefix=()):
        """soname -> file, as the dynamic loader resolves `program`'s libraries."""
        result = self.run_tool([*command_prefix, "env", "LD_TRACE_LOADED_OBJECTS=1", "/lib64/ld-linux-x86-64.so.2",
                                program])
        found = {}
        for line in result.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[1] == "=>":
                found[parts[0]] = os.path.normpath(parts[2])
        return found

    def test_program_and_helpers_load_the_carried_libraries_and_only_host_ones_beside(self):
        # The host's patterns, from the list the build reads.
        host = []
        with open(LIBRARY_LIST, encoding="utf-8") as f:
            for line in f:
                fields = line.split("#", 1)[0].split()
                if fields and fields[0] == "host":
                    host.append(fields[1])
        carried_dir = os.path.join(APPDIR, "usr", "lib")
        programs = [os.path.join(APPDIR, "usr", "bin", EXECUTABLE),
                    os.path.join(carried_dir, "webkit2gtk-4.1", "WebKitWebProcess"),
                    os.path.join(carried_dir, "webkit2gtk-4.1", "WebKitNetworkProcess")]
        # The same with the host's WebKitGTK, GTK and GLib (this machine has
        # them) and without: nothing changes, nothing is missing.
        hide = ["libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libgtk-3.so", "libglib-2.0.so"]
        for how, prefix in [("host libraries present", []),
                            ("host WebKitGTK, GTK and GLib hidden", self.hidden_libraries_namespace(hide, []))]:
            if prefix and os.geteuid() != 0:
                continue
            for program in programs:
                with self.subTest(how, program=os.path.basename(program)):
                    libraries = self.loaded(program, prefix)
                    self.assertIn("libwebkit2gtk-4.1.so.0", libraries)
                    for soname, path in libraries.items():
                        # What the AppDir carries comes from it; the host's
                        # libraries and what they need come from the host.
                        if os.path.exists(os.path.join(carried_dir, soname)):
                            self.assertNotIn(soname, host)
                            self.assertEqual(os.path.dirname(path), carried_dir, f"{soname} from {path}")
                        else:
                            self.assertFalse(path.startswith(APPDIR), f"{soname} from {path}")
                    self.assertLessEqual({"libc.so.6", "libstdc++.so.6", "libX11.so.6", "libgbm.so.1"},
                                         {soname for soname, path in libraries.items()
                                          if not path.startswith(APPDIR)})

    def test_helpers_and_program_find_the_carried_libraries_through_their_rpath(self):
        def rpath(path):
            out = self.run_tool(["readelf", "-d", path]).stdout
            return [line.split("[")[1].rstrip("]") for line in out.splitlines() if "(RPATH)" in line]
        self.assertEqual(rpath(os.path.join(APPDIR, "usr", "bin", EXECUTABLE)), ["$ORIGIN/../lib"])
        for helper in ("WebKitWebProcess", "WebKitNetworkProcess"):
            self.assertEqual(rpath(os.path.join(APPDIR, "usr", "lib", "webkit2gtk-4.1", helper)), ["$ORIGIN/.."])

    def test_program_redirects_the_helper_directory_that_the_carried_webkit_has_compiled_in(self):
        libdir = self.run_tool(["pkg-config", "--variable=libdir", "webkit2gtk-4.1"]).stdout.strip()
        helpers = f"{libdir}/webkit2gtk-4.1".encode()
        with open(os.path.join(APPDIR, "usr", "lib", "libwebkit2gtk-4.1.so.0"), "rb") as f:
            self.assertIn(helpers + b"\0", f.read())
        with open(os.path.join(APPDIR, "usr", "bin", EXECUTABLE), "rb") as f:
            self.assertIn(b"\0" + helpers + b"\0", f.read())
        # The program's replacement of GIO's spawn function is the one the
        # loader binds WebKit's call to.
        symbols = self.run_tool(["nm", "-D", "--defined-only", os.path.join(APPDIR, "usr", "bin", EXECUTABLE)]).stdout
        self.assertRegex(symbols, r"(?m) T g_subprocess_launcher_spawnv$")

    def test_carried_files_need_no_newer_c_library_than_the_readme_names(self):
        # README: the AppImage runs where the C library is 2.36 or newer
        # (Debian 12, Ubuntu 22.10, Fedora 37) and libstdc++ is GCC 12's.
        def version(text):
            return tuple(int(p) for p in text.split("."))
        highest = {"GLIBC": (0,), "GLIBCXX": (0,)}
        for directory, _, files in os.walk(APPDIR):
            for name in files:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    if f.read(4) != b"\x7fELF":
                        continue
                out = self.run_tool(["objdump", "-T", path]).stdout
                for family, number in re.findall(r"\b(GLIBC|GLIBCXX)_([0-9.]+)\b", out):
                    highest[family] = max(highest[family], version(number))
        self.assertEqual(highest["GLIBC"], (2, 36))
        self.assertEqual(highest["GLIBCXX"], (3, 4, 30))

    def test_module_caches_name_every_carried_module_under_the_placeholder(self):
        lib = os.path.join(APPDIR, "usr", "lib")
        for cache, modules in [("gdk-pixbuf-2.0/2.10.0/loaders.cache.in", "gdk-pixbuf-2.0/2.10.0/loaders"),
                               ("gtk-3.0/3.0.0/immodules.cache.in", "gtk-3.0/3.0.0/immodules")]:
            with self.subTest(cache):
                with open(os.path.join(lib, cache), encoding="utf-8") as f:
                    text = f.read()
                named = set(re.findall(r'^"@APPDIR@/usr/lib/([^"]+)"', text, re.M))
                self.assertEqual(named, {f"{modules}/{m}" for m in os.listdir(os.path.join(lib, modules))})
                self.assertNotIn(BUILD_DIR, text)


if __name__ == "__main__":
    unittest.main()
