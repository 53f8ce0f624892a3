"""The AppDir: its root (AppRun, desktop entry, icon), the program with the
AppImage marker, what AppRun starts, and the AppImage step with and without
an appimagetool on PATH. Runs the same scripts, with the same settings file,
as the `appdir` and `appimage` targets."""
import os
import shutil
import stat
import unittest

from support import BUILD_DIR, EXECUTABLE, IDENTIFIER, SOURCE_DIR, VERSION, Sandbox, build_id, png_size, read_marker

SETTINGS = os.path.join(BUILD_DIR, "packaging", "appimage-settings.cmake")
APPDIR = os.path.join(BUILD_DIR, "Ostrel.AppDir")
APPIMAGE = os.path.join(BUILD_DIR, f"Ostrel-{VERSION}-x86_64.AppImage")

# Stands in for appimagetool: records how it was called and makes the file.
FAKE_APPIMAGETOOL = """#!/bin/sh
printf '%s\\n' "ARCH=$ARCH" "$@" > "$(dirname "$0")/calls"
printf 'AppImage of %s\\n' "$1" > "$2"
"""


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

    def test_appimage_step(self):
        with self.subTest("no appimagetool on PATH"):
            if shutil.which("appimagetool", path="/usr/bin:/bin"):
                self.skipTest("an appimagetool is installed in /usr/bin")
            if os.path.exists(APPIMAGE):
                os.remove(APPIMAGE)
            result = self.run_script("make-appimage.cmake", path="/usr/bin:/bin")
            self.assertIn("appimagetool is not on PATH: no AppImage made", result.stdout)
            self.assertFalse(os.path.exists(APPIMAGE))

        with self.subTest("appimagetool on PATH"):
            tools = os.path.join(self.root, "tools")
            os.makedirs(tools)
            write_script(os.path.join(tools, "appimagetool"), FAKE_APPIMAGETOOL)
            try:
                self.run_script("make-appimage.cmake", path=tools + ":/usr/bin:/bin")
                with open(os.path.join(tools, "calls"), encoding="utf-8") as f:
                    self.assertEqual(f.read().splitlines(), ["ARCH=x86_64", APPDIR, APPIMAGE])
                self.assertTrue(os.path.isfile(APPIMAGE))
            finally:
                if os.path.exists(APPIMAGE):
                    os.remove(APPIMAGE)


if __name__ == "__main__":
    unittest.main()
