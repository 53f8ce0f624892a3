"""Shared pieces of the packaging tests: the build under test, a private
environment per test, and readers for PNG sizes, ELF build ids and the
bundle-type marker."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ["OSTREL_SOURCE_DIR"]
BUILD_DIR = os.environ["OSTREL_BUILD_DIR"]
MARKER_TOOL = os.path.join(SOURCE_DIR, "tools", "bundle-marker")
EXECUTABLE = "ostrel-desktop"
# Read only by the test harness's program (OSTREL_TEST_EXPOSE_INVOKE_KEY),
# which writes its invoke key to the file it names.
HARNESS_KEY_VARIABLE = b"OSTREL_TEST_INVOKE_KEY_FILE"


def cache_value(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise KeyError(name)


IDENTIFIER = cache_value("OSTREL_IDENTIFIER")
VERSION = cache_value("OSTREL_VERSION")
# hicolor directory -> the pixel size its icon must have.
# A test that needs a tool or a build product skips without it on a
# developer's machine; under CI (CI=true) it fails instead, so that a missing
# package never passes as a skipped test.
IN_CI = os.environ.get("CI") == "true"


def needs(condition, reason):
    """unittest.skipUnless(condition, reason), but a failure under CI."""
    if condition or not IN_CI:
        return unittest.skipUnless(condition, reason)
    message = f"{reason} (scripts/bootstrap.sh installs what the tests need)"

    def fail(test):
        if isinstance(test, type):
            def set_up_class(cls):
                raise AssertionError(message)
            test.setUpClass = classmethod(set_up_class)
            return test

        def failing(self, *args, **kwargs):
            self.fail(message)
        return failing
    return fail


ICON_DIRS = {"32x32": 32, "128x128": 128, "256x256": 256, "128x128@2": 256, "512x512": 512}
ICON_FILES = {f"share/icons/hicolor/{d}/apps/{IDENTIFIER}.png" for d in ICON_DIRS}


class Sandbox(unittest.TestCase):
    """A test case with its own temporary directory, HOME, XDG_* and TMPDIR,
    made once per class: the expensive steps (install, cpack) run once."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="ostrel-packaging-")
        home = os.path.join(cls.root, "home")
        cls.env = dict(os.environ)
        cls.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(cls.root, "runtime"),
            "TMPDIR": os.path.join(cls.root, "tmp"),
            "LC_ALL": "C.UTF-8",
        })
        for key in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            os.makedirs(cls.env[key], mode=0o700, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def run_tool(cls, args, check=True, env=None, timeout=120, **kwargs):
        result = subprocess.run(args, env=env or cls.env, capture_output=True, text=True, timeout=timeout, **kwargs)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}")
        return result

    @classmethod
    def install_into(cls, prefix):
        cls.run_tool(["cmake", "--install", BUILD_DIR, "--prefix", prefix])


def files_under(root):
    """Paths of the files below `root`, relative to it."""
    found = set()
    for directory, _, files in os.walk(root):
        found |= {os.path.relpath(os.path.join(directory, f), root) for f in files}
    return found


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def build_id(path):
    """The GNU build id of an ELF file: the same program, stripped or not."""
    out = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True).stdout
    found = re.search(r"Build ID: ([0-9a-f]+)", out)
    if not found:
        raise AssertionError(f"{path} has no build id")
    return found.group(1)


def read_marker(path):
    """What the program's bundle-type query answers for the marker in `path`."""
    result = subprocess.run([MARKER_TOOL, "--read", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"bundle-marker --read {path}: {result.stderr}")
    return result.stdout.strip()


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys
