"""The AppDir: its root (AppRun, desktop entry, icon), the program with the
AppImage marker, what AppRun starts, and what AppRun says when the system
lacks a library the program needs. Runs the same script, with the same
settings file, as the `appdir` target."""
import os
import shutil
import stat
import unittest

from support import BUILD_DIR, EXECUTABLE, IDENTIFIER, SOURCE_DIR, Sandbox, build_id, png_size, read_marker

SETTINGS = os.path.join(BUILD_DIR, "packaging", "appimage-settings.cmake")
APPDIR = os.path.join(BUILD_DIR, "Ostrel.AppDir")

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

    def test_apprun_names_the_missing_library_instead_of_the_loaders_message(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        libdir = "/usr/lib/x86_64-linux-gnu"
        cases = {
            "libwebkit2gtk-4.1.so": "WebKitGTK 4.1 (Debian and Ubuntu: libwebkit2gtk-4.1-0; Fedora: webkit2gtk4.1), "
                                    "which this system lacks (libwebkit2gtk-4.1.so.0)",
            "libgtk-3.so": "GTK 3 (Debian and Ubuntu: libgtk-3-0; Fedora: gtk3), which this system lacks "
                           "(libgtk-3.so.0)",
        }
        for hidden, message in cases.items():
            with self.subTest(hidden):
                # In a private mount namespace the library directory becomes a
                # directory of links to everything but the hidden library.
                real, farm = (os.path.join(self.root, f"{kind}-{hidden}") for kind in ("real", "farm"))
                os.makedirs(real)
                os.makedirs(farm)
                for name in os.listdir(libdir):
                    if not name.startswith(hidden):
                        os.symlink(os.path.join(real, name), os.path.join(farm, name))
                env = dict(self.env)
                env.pop("APPDIR", None)
                result = self.run_tool(
                    ["unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                     f'mount --bind {libdir} "$1" && mount --bind "$2" {libdir} && exec "$3"', "sh",
                     real, farm, os.path.join(APPDIR, "AppRun")], env=env, check=False)
                self.assertEqual((result.returncode, result.stdout), (127, ""))
                self.assertEqual(result.stderr, f"Ostrel needs {message}; install it and start again.\n")


if __name__ == "__main__":
    unittest.main()
