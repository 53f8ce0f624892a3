"""`cmake --install`: the program, the desktop entry, the AppStream metainfo
and the hicolor icons, as the desktop validators and the icon theme see them."""
import os
import unittest

from support import EXECUTABLE, HARNESS_KEY_VARIABLE, ICON_DIRS, ICON_FILES, IDENTIFIER, VERSION, Sandbox, cache_value, desktop_entry, files_under, png_size, read_marker


class InstallLayout(Sandbox):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = os.path.join(cls.root, "prefix")
        cls.install_into(cls.prefix)
        cls.entry_path = os.path.join(cls.prefix, "share", "applications", IDENTIFIER + ".desktop")
        cls.metainfo_path = os.path.join(cls.prefix, "share", "metainfo", IDENTIFIER + ".metainfo.xml")

    def test_every_file_lands_in_its_standard_place(self):
        expected = {
            f"bin/{EXECUTABLE}",
            f"share/applications/{IDENTIFIER}.desktop",
            f"share/metainfo/{IDENTIFIER}.metainfo.xml",
        } | ICON_FILES
        self.assertEqual(files_under(self.prefix), expected)
        program = os.path.join(self.prefix, "bin", EXECUTABLE)
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(read_marker(program), "appimage", "a plain install keeps the marker as built")

    def test_installed_program_hands_its_invoke_key_to_nobody(self):
        # The program that writes its key for the end-to-end harness is built
        # only with this option, which a build has off unless asked for, and
        # is never installed; the installed program does not even read the
        # variable.
        self.assertEqual(cache_value("OSTREL_TEST_EXPOSE_INVOKE_KEY"), "OFF")
        with open(os.path.join(self.prefix, "bin", EXECUTABLE), "rb") as program:
            self.assertNotIn(HARNESS_KEY_VARIABLE, program.read())

    def test_each_icon_has_the_size_of_its_theme_directory(self):
        for directory, pixels in ICON_DIRS.items():
            with self.subTest(directory=directory):
                icon = os.path.join(self.prefix, "share", "icons", "hicolor", directory, "apps", IDENTIFIER + ".png")
                self.assertEqual(png_size(icon), (pixels, pixels))

    def test_desktop_entry_validates_and_names_what_was_installed(self):
        result = self.run_tool(["desktop-file-validate", self.entry_path], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop_entry(self.entry_path)
        self.assertEqual(entry["Type"], "Application")
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "bin", entry["Exec"].split()[0])),
                        f"Exec={entry['Exec']} is not the installed program")
        self.assertEqual(entry["Icon"], IDENTIFIER, "Icon must be the name the hicolor files carry")
        # The window class itself is checked against the running program by
        # the window_class test; here only that the entry carries one.
        self.assertIn("StartupWMClass", entry)

    def test_metainfo_validates_and_points_at_the_entry(self):
        result = self.run_tool(["appstreamcli", "validate", "--no-net", "--pedantic", self.metainfo_path],
                               check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(self.metainfo_path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f"<id>{IDENTIFIER}</id>", text)
        self.assertIn(f'<launchable type="desktop-id">{IDENTIFIER}.desktop</launchable>', text)
        self.assertIn(f'<release version="{VERSION}"', text)
        self.assertIn(f"<binary>{EXECUTABLE}</binary>", text)

    def test_the_validators_do_reject_broken_files(self):
        # So that the passes above mean something: the same tools, run the
        # same way, fail on an entry without Name and on metainfo without a
        # summary.
        broken_entry = os.path.join(self.root, "broken.desktop")
        with open(self.entry_path, encoding="utf-8") as f:
            lines = [line for line in f if not line.startswith("Name=")]
        with open(broken_entry, "w", encoding="utf-8") as f:
            f.writelines(lines)
        self.assertNotEqual(self.run_tool(["desktop-file-validate", broken_entry], check=False).returncode, 0)

        broken_metainfo = os.path.join(self.root, "broken", IDENTIFIER + ".metainfo.xml")
        os.makedirs(os.path.dirname(broken_metainfo))
        with open(self.metainfo_path, encoding="utf-8") as f:
            text = "".join(line for line in f if "<summary>" not in line)
        with open(broken_metainfo, "w", encoding="utf-8") as f:
            f.write(text)
        result = self.run_tool(["appstreamcli", "validate", "--no-net", broken_metainfo], check=False)
        self.assertNotEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
