"""bundle-marker --read, the reader the package tests rely on, gives for
every marker exactly what the program's own bundle-type query gives: checked
on the small probe program, which prints what its query answers."""
import os
import shutil
import unittest

from support import MARKER_TOOL, Sandbox, needs, read_marker

PROBE = os.environ.get("OSTREL_MARKER_PROBE", "")


@needs(os.path.isfile(PROBE), "the bundle-marker probe is not built")
class MarkerReader(Sandbox):
    def setUp(self):
        self.copy = os.path.join(self.root, "probe")
        shutil.copy2(PROBE, self.copy)

    def query(self):
        return self.run_tool([self.copy]).stdout.strip()

    def test_reader_agrees_with_the_query_for_every_value(self):
        self.assertEqual((read_marker(self.copy), self.query()), ("appimage", "appimage"))
        for kind in ("deb", "rpm", "msi", "nsis", "appimage"):
            with self.subTest(kind=kind):
                self.run_tool([MARKER_TOOL, self.copy, kind])
                self.assertEqual((read_marker(self.copy), self.query()), (kind, kind))

    def test_unknown_marker_reads_none_and_missing_marker_fails(self):
        out = self.run_tool([MARKER_TOOL, self.copy, "deb"]).stdout
        offset = int(out.split("marker at offset ")[1].split()[0])
        with open(self.copy, "r+b") as f:
            f.seek(offset + 24)
            f.write(b"XYZ")
        self.assertEqual((read_marker(self.copy), self.query()), ("none", "none"))

        text = os.path.join(self.root, "text")
        with open(text, "w", encoding="utf-8") as f:
            f.write("__SHELL_BUNDLE_TYPE_VAR_DEB but no program\n")
        result = self.run_tool([MARKER_TOOL, "--read", text], check=False)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertIn("not an ELF file", result.stderr)


if __name__ == "__main__":
    unittest.main()
