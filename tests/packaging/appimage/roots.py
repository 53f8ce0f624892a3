"""Fresh minimal Debian 12 roots for the AppImage, and sessions in them.

A root is made with mmdebstrap (variant apt: the essential packages, apt and
the packages named, nothing recommended) from this machine's own apt sources,
with a normal user and the tests' certificate authority in its trust store.
A session makes the root the root directory of a private mount namespace
(bound onto itself, then pivot_root: unlike a chroot, the kernel allows user
namespaces there, which WebKit's sandbox needs) and keeps it alive with one
process; commands enter it with nsenter and run as the user with a clean
environment. The session shares this machine's processes and network, so the
tests' loopback servers are reachable and /proc shows what runs inside.
"""
from __future__ import annotations

import os
import shutil
import signal
import subprocess
import time
import uuid
from dataclasses import dataclass
from pathlib import Path



def machine_sources() -> list[str]:
    """The machine's own apt sources, for mmdebstrap to paste into a root: its
    deb822 files (Debian 12 names its own debian.sources; a root that mmdebstrap
    made has 0000debian.sources), else the one-line sources.list."""
    deb822 = sorted(str(p) for p in Path("/etc/apt/sources.list.d").glob("*.sources"))
    if deb822:
        return deb822
    one_line = Path("/etc/apt/sources.list")
    if one_line.is_file() and one_line.read_text(encoding="utf-8").strip():
        return [str(one_line)]
    raise RuntimeError("this machine has no apt sources to make a root from")

USER, UID = "ostrel", 4242
HOME = f"/home/{USER}"
RUNTIME_DIR = f"/run/user/{UID}"
PATH = "/usr/local/bin:/usr/bin:/bin"
# A /dev of the session's own, as a desktop has it: the machine's character
# devices bound in, and /dev/fuse open to every user (udev's rule; this
# machine's own /dev/fuse may be root's alone).
DEVICES = " && ".join([
    'mount -t tmpfs -o mode=755,nosuid tmpfs "$0/dev"',
    *[f'touch "$0/dev/{name}" && mount --bind /dev/{name} "$0/dev/{name}"'
      for name in ("null", "zero", "full", "random", "urandom", "tty")],
    'mknod -m 666 "$0/dev/fuse" c 10 229',
    'mkdir "$0/dev/pts" "$0/dev/shm"',
    'mount -t devpts -o newinstance,ptmxmode=0666 devpts "$0/dev/pts"',
    'ln -s pts/ptmx "$0/dev/ptmx"',
    'mount -t tmpfs -o mode=1777 tmpfs "$0/dev/shm"',
    'ln -s /proc/self/fd "$0/dev/fd"',
])


def host_packages(library_list: Path) -> list[str]:
    """The Debian packages of the libraries that the AppImage takes from the
    host (packaging/appimage/libraries.txt): a desktop has them."""
    packages = []
    for line in library_list.read_text(encoding="utf-8").splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) == 4 and fields[0] == "host" and fields[2] not in packages:
            packages.append(fields[2])
    return packages


@dataclass
class Root:
    path: Path

    @classmethod
    def build(cls, path: Path, packages: list[str], ca_cert: Path, log: Path) -> "Root":
        with open(log, "wb") as out:
            # dpkg need not sync what it unpacks into a root that lives for one run.
            subprocess.run(["mmdebstrap", "--variant=apt", "--dpkgopt=force-unsafe-io",
                            "--include=" + ",".join(packages),
                            "bookworm", str(path), *machine_sources()], check=True, stdout=out, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, timeout=900)
            # As an installed Debian has it; fusermount3 records its mounts there.
            if not os.path.lexists(path / "etc/mtab"):
                (path / "etc/mtab").symlink_to("../proc/self/mounts")
            certificates = path / "usr/local/share/ca-certificates"
            certificates.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ca_cert, certificates / "ostrel-tests.crt")
            # An installed system has its machine id, which the session bus needs
            # (mmdebstrap leaves the file empty where systemd's files are installed).
            machine_id = path / "etc/machine-id"
            if not machine_id.exists() or not machine_id.read_text().strip():
                machine_id.write_text(uuid.uuid4().hex + "\n")
            for command in (["update-ca-certificates"], ["useradd", "--create-home", "--uid", str(UID),
                                                         "--shell", "/bin/sh", USER]):
                subprocess.run(["chroot", str(path), *command], check=True, stdout=out, stderr=subprocess.STDOUT,
                               timeout=120)
        return cls(path)

    def inside(self, path: str | Path) -> Path:
        """Where a path of the root lies on this machine."""
        return self.path / str(path).lstrip("/")

    def give_to_user(self, path: str | Path) -> None:
        for directory, dirs, files in os.walk(self.inside(path)):
            for name in [".", *dirs, *files]:
                os.lchown(os.path.join(directory, name), UID, UID)

    def packages(self) -> set[str]:
        out = subprocess.run(["chroot", str(self.path), "dpkg-query", "-W", "-f", "${Package}\\n"],
                             check=True, capture_output=True, text=True).stdout
        return set(out.split())


class Session:
    """The root as the root directory of a mount namespace of its own."""

    def __init__(self, root: Root):
        self.root = root
        self.bus: dict[str, str] = {}  # the session bus's environment, once started
        setup = (f'mount --bind "$0" "$0" && mount -t proc proc "$0/proc" && {DEVICES} && '
                 f'mount --rbind /sys "$0/sys" && mount -t tmpfs -o mode=1777 tmpfs "$0/tmp" && '
                 f'mount -t tmpfs -o mode=755 tmpfs "$0/run" && cd "$0" && mkdir -p .oldroot && '
                 f'pivot_root . .oldroot && umount -l /.oldroot && rmdir /.oldroot && '
                 f'mkdir -p {RUNTIME_DIR} && chown {UID}:{UID} {RUNTIME_DIR} && chmod 700 {RUNTIME_DIR} && '
                 f'exec sleep infinity')
        self.keeper = subprocess.Popen(["unshare", "-m", "--propagation", "private", "/bin/sh", "-c", setup,
                                        str(root.path)], stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 30
        while not self._entered():
            if self.keeper.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the session in {root.path} did not start")
            time.sleep(0.05)

    def _entered(self) -> bool:
        try:
            return os.readlink(f"/proc/{self.keeper.pid}/exe").endswith("/sleep")
        except OSError:
            return False

    def path(self, path: str | Path) -> Path:
        """Where this machine reads a path of the session (its /tmp and /run
        are the session's own)."""
        return Path(f"/proc/{self.keeper.pid}/root") / str(path).lstrip("/")

    def user_argv(self, argv: list[str], env: dict[str, str] | None = None, cwd: str = HOME) -> list[str]:
        """This machine's command line that runs argv in the root as the user,
        in `cwd`, with only HOME, PATH, XDG_RUNTIME_DIR, LANG and `env` set.
        Every program on the way execs the next, so the process started is
        the one that runs argv."""
        variables = {"HOME": HOME, "PATH": PATH, "XDG_RUNTIME_DIR": RUNTIME_DIR, "LANG": "C.UTF-8",
                     **(env or {})}
        return ["nsenter", "-t", str(self.keeper.pid), "-m", "--", "setpriv", f"--reuid={UID}",
                f"--regid={UID}", "--init-groups", "--", "env", "-i",
                *[f"{k}={v}" for k, v in variables.items()], "/bin/sh", "-c", 'cd "$0" && exec "$@"', cwd, *argv]

    def run(self, argv: list[str], env: dict[str, str] | None = None, timeout: float = 60,
            **kwargs) -> subprocess.CompletedProcess:
        return subprocess.run(self.user_argv(argv, env), capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, **kwargs)

    def start_session_bus(self) -> dict[str, str]:
        """Starts a session bus for the user, as a desktop session has one,
        and answers the environment that names it. The bus forks off with
        its output (and that of the services it starts) on /dev/null, as a
        desktop's bus writes to its journal, not to the programs' terminal;
        close() ends it."""
        result = self.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1"], timeout=30)
        if result.returncode != 0 or not result.stdout.strip():
            raise RuntimeError(f"no session bus in {self.root.path}: {result.stderr}")
        return {"DBUS_SESSION_BUS_ADDRESS": result.stdout.strip()}

    def mounts(self) -> list[str]:
        """The mount points of the session's namespace, as the root sees them."""
        lines = Path(f"/proc/{self.keeper.pid}/mountinfo").read_text(encoding="utf-8").splitlines()
        return [line.split()[4].replace("\\040", " ") for line in lines]

    def close(self) -> None:
        """Ends every process of the namespace, then the namespace."""
        for entry in os.scandir("/proc"):
            if not entry.name.isdigit() or int(entry.name) == self.keeper.pid:
                continue
            try:
                same = os.readlink(f"{entry.path}/ns/mnt") == os.readlink(f"/proc/{self.keeper.pid}/ns/mnt")
            except OSError:
                continue
            if same:
                try:
                    os.kill(int(entry.name), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.keeper.kill()
        self.keeper.wait(timeout=30)

