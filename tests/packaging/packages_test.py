"""CPack's .deb and .rpm: version, named run-time dependencies, the files, and
the packaged program itself, whose bundle-type marker reads "deb" or "rpm"
while the build tree's program keeps "appimage"."""
import glob
import os
import shutil
import subprocess
import tarfile
import unittest

from support import BUILD_DIR, EXECUTABLE, ICON_FILES, IDENTIFIER, VERSION, Sandbox, build_id, files_under, needs, read_marker

PAYLOAD = {
    f"usr/bin/{EXECUTABLE}",
    f"usr/share/applications/{IDENTIFIER}.desktop",
    f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
} | {"usr/" + f for f in ICON_FILES}

DEB_DEPENDS = ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0", "libcurl4", "libsodium23", "libarchive13",
               "libfmt9"]
RPM_REQUIRES = ["webkit2gtk4.1", "gtk3", "libsoup3", "libcurl", "libsodium", "libarchive", "fmt"]


class Packages(Sandbox):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.out = os.path.join(cls.root, "packages")
        generators = "DEB;RPM" if shutil.which("rpmbuild") else "DEB"
        cls.run_tool(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", generators,
                      "-B", cls.out], timeout=300)
        cls.built_program = os.path.join(BUILD_DIR, EXECUTABLE)

    def package(self, pattern):
        found = glob.glob(os.path.join(self.out, pattern))
        self.assertEqual(len(found), 1, f"{pattern} in {os.listdir(self.out)}")
        return found[0]

    def check_program(self, program, kind):
        self.assertEqual(read_marker(program), kind)
        # The packaged file is this build's program (stripped), not another.
        self.assertEqual(build_id(program), build_id(self.built_program))
        self.assertTrue(os.access(program, os.X_OK))
        # The packages use the distribution's libraries: no RPATH into an
        # AppDir's carried ones.
        dynamic = self.run_tool(["readelf", "-d", program]).stdout
        self.assertNotIn("RPATH", dynamic)
        self.assertNotIn("RUNPATH", dynamic)

    def test_deb(self):
        deb = self.package("*.deb")
        self.assertEqual(os.path.basename(deb), f"{EXECUTABLE}_{VERSION}_amd64.deb")
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends"):
            fields[name] = self.run_tool(["dpkg-deb", "--field", deb, name]).stdout.strip()
        self.assertEqual(fields["Package"], EXECUTABLE)
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertEqual([d.strip() for d in fields["Depends"].split(",")], DEB_DEPENDS)

        root = os.path.join(self.root, "deb-root")
        self.run_tool(["dpkg", "-x", deb, root])
        self.assertEqual(files_under(root), PAYLOAD)
        self.check_program(os.path.join(root, "usr", "bin", EXECUTABLE), "deb")
        self.assertEqual(read_marker(self.built_program), "appimage", "cpack must not touch the build tree")

    @needs(shutil.which("rpmbuild"), "rpmbuild is not installed")
    def test_rpm(self):
        rpm = self.package("*.rpm")
        self.assertEqual(os.path.basename(rpm), f"{EXECUTABLE}-{VERSION}-1.x86_64.rpm")
        query = self.run_tool(["rpm", "-qp", "--queryformat", "%{NAME} %{VERSION} %{ARCH}", rpm]).stdout
        self.assertEqual(query, f"{EXECUTABLE} {VERSION} x86_64")
        listed = set(self.run_tool(["rpm", "-qlp", rpm]).stdout.split())
        self.assertEqual(listed, {"/" + p for p in PAYLOAD})
        requires = set(self.run_tool(["rpm", "-qp", "--requires", rpm]).stdout.split("\n"))
        for name in RPM_REQUIRES:
            with self.subTest(requires=name):
                self.assertIn(name, requires)

        # rpm2archive turns the payload into a tar.gz; no cpio needed.
        archive = os.path.join(self.root, "payload.tgz")
        with open(rpm, "rb") as source, open(archive, "wb") as sink:
            subprocess.run(["rpm2archive", "-"], stdin=source, stdout=sink, check=True, env=self.env, timeout=120)
        root = os.path.join(self.root, "rpm-root")
        with tarfile.open(archive) as tar:
            for member in tar.getmembers():
                name = os.path.normpath(member.name.lstrip("./"))
                self.assertFalse(name.startswith("..") or member.issym() or member.islnk(), member.name)
            tar.extractall(root)
        self.assertEqual(files_under(root), PAYLOAD)
        self.check_program(os.path.join(root, "usr", "bin", EXECUTABLE), "rpm")


if __name__ == "__main__":
    unittest.main()
