"""What the self-update tests put around the program: the installed AppImage
it replaces, release manifests, artifacts and their signatures, a watch on
Install's backup directories, and release servers that the shared page
server cannot play (one that sends its artifact slowly or framed in other
ways, one that accepts connections and never answers).
"""
from __future__ import annotations

import base64
import io
import json
import select
import socket
import socketserver
import ssl
import subprocess
import tarfile
import tempfile
import threading
import time
import warnings
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler
from pathlib import Path

with warnings.catch_warnings():
    # pyinotify 0.9 imports asyncore, which Python 3.11 marks as deprecated.
    warnings.simplefilter("ignore", DeprecationWarning)
    import pyinotify

from .pages import _QuietServer
from .release import signature_text, trust_env
from .settings import Release

MANIFEST_PATH = "/latest.json"
ARTIFACT_PATH = "/download/Ostrel_1.28.0_amd64.AppImage"
PLATFORM = "linux-x86_64-appimage"
# Long enough for a manifest request to be followed by its artifact request,
# which on loopback takes milliseconds.
SETTLE_SECONDS = 2.0


def program_bytes(version: str, padding: int = 0) -> bytes:
    """An executable stand-in for an AppImage: a script with a version line,
    padded with bytes of every value so that a download takes many chunks."""
    script = f"#!/bin/sh\necho 'Ostrel {version}'\nexit 0\n".encode()
    return script + bytes(i % 256 for i in range(padding))


@dataclass(frozen=True)
class FileState:
    """All of a file that an Install could change."""
    data: bytes
    mode: int
    inode: int
    mtime_ns: int

    @classmethod
    def of(cls, path: Path) -> "FileState":
        info = path.stat()
        return cls(path.read_bytes(), info.st_mode & 0o7777, info.st_ino, info.st_mtime_ns)


def install_stand_in(path: Path, mode: int = 0o754) -> Path:
    """The file APPIMAGE names: the running version's program, with mode bits
    no umask would produce, so a write that loses them shows."""
    path.write_bytes(program_bytes("1.27.1"))
    path.chmod(mode)
    return path


def tree(root: Path) -> list[str]:
    """Every path below root, relative to it, sorted."""
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


class BackupWatch:
    """Records, in order, the backup directories made and removed in places.
    The kernel queues the events until read(), so nothing is missed however
    briefly a directory lives."""

    def __init__(self, places: list[Path]):
        self.manager = pyinotify.WatchManager()
        self.events: list[tuple[str, Path]] = []
        mask = pyinotify.IN_CREATE | pyinotify.IN_DELETE
        for place in places:
            if self.manager.add_watch(str(place), mask)[str(place)] < 0:
                raise OSError(f"cannot watch {place}")

    def read(self) -> list[tuple[str, Path]]:
        """("made" or "removed", place) for every backup directory so far."""
        def record(event):
            if event.dir and event.name.startswith("shell_current_app"):
                kind = "made" if event.mask & pyinotify.IN_CREATE else "removed"
                self.events.append((kind, Path(event.path)))
        notifier = pyinotify.Notifier(self.manager, record, timeout=0)
        while notifier.check_events(timeout=0):
            notifier.read_events()
            notifier.process_events()
        return list(self.events)

    def close(self) -> None:
        self.manager.close()


def manifest(version: str, url: str, signature: str, form: str = "static") -> bytes:
    """A release manifest in static form (one entry for this platform) or in
    single-artifact form."""
    document: dict = {"version": version, "notes": f"Ostrel {version}",
                      "pub_date": "2026-12-01T10:00:00Z"}
    if form == "static":
        document["platforms"] = {PLATFORM: {"url": url, "signature": signature}}
    else:
        document.update(url=url, signature=signature)
    return json.dumps(document).encode()


@dataclass(frozen=True)
class Entry:
    name: str
    data: bytes | None = None  # None: a directory
    mode: int = 0o644
    mtime: int = 1_700_000_000


def tar_gz(entries: list[Entry]) -> bytes:
    """A gzip-compressed tar archive holding entries in the order given."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as archive:
        for entry in entries:
            info = tarfile.TarInfo(entry.name)
            info.mode, info.mtime = entry.mode, entry.mtime
            if entry.data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(entry.data)
                archive.addfile(info, io.BytesIO(entry.data))
    return out.getvalue()


def minisign_signature(secret_key: Path, data: bytes, legacy: bool = False) -> str:
    """The manifest's "signature" text for data, signed with secret_key; in
    minisign's legacy format (algorithm "Ed", no prehash) when asked."""
    with tempfile.TemporaryDirectory(prefix="ostrel-sign-") as work:
        artifact = Path(work, "artifact")
        artifact.write_bytes(data)
        subprocess.run(["minisign", "-S", *(["-l"] if legacy else []), "-s", str(secret_key),
                        "-m", str(artifact)], check=True, timeout=30,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return base64.b64encode(Path(work, "artifact.minisig").read_bytes()).decode()


def foreign_signature(data: bytes, work: Path) -> str:
    """A valid signature of data, made with a key pair of its own instead of
    the one compiled into the program."""
    work.mkdir(parents=True, exist_ok=True)
    public, secret = work / "other.pub", work / "other.key"
    subprocess.run(["minisign", "-G", "-W", "-p", str(public), "-s", str(secret)], check=True,
                   timeout=30, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return minisign_signature(secret, data)


def tls_context(release: Release) -> ssl.SSLContext:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(release.server_cert, release.server_key)
    return tls


class ArtifactServer:
    """HTTPS server on a free loopback port that answers GET `path` with
    `body`, `chunk` bytes every `interval` seconds, until the body is out,
    the client goes or the server stops. The body's end is marked by a
    Content-Length ("length"), by chunked transfer coding ("chunked"), or
    only by closing the connection ("close"). With `hold_at`, each response
    stops after that many bytes until release() is called. `sent` counts the
    bytes of all responses."""

    def __init__(self, release: Release, path: str, body: bytes, chunk: int = 4096,
                 interval: float = 0.0, framing: str = "length", hold_at: int | None = None):
        self.path, self.body = path, body
        self.hold_at = hold_at
        self.released = threading.Event()
        self.sent = 0
        self.requests: list[str] = []
        self.client_gone = threading.Event()
        self.stopping = threading.Event()
        self.changed = threading.Condition()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with server.changed:
                    server.requests.append(self.path)
                    server.changed.notify_all()
                if self.path != server.path:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if framing == "length":
                    self.send_header("Content-Length", str(len(server.body)))
                elif framing == "chunked":
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                server._send(self, chunk, interval, framing)

            def log_message(self, *args):
                pass

        self.httpd = _QuietServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.socket = tls_context(release).wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def _send(self, handler, chunk: int, interval: float, framing: str) -> None:
        out = handler.wfile
        try:
            sent = 0  # by this response
            while not self.stopping.is_set() and sent < len(self.body):
                if self.hold_at is not None and sent >= self.hold_at:
                    while not self.released.wait(0.05):
                        if self.stopping.is_set():
                            return
                piece = self.body[sent:sent + chunk]
                out.write(b"%x\r\n%s\r\n" % (len(piece), piece) if framing == "chunked" else piece)
                out.flush()
                sent += len(piece)
                with self.changed:
                    self.sent += len(piece)
                    self.changed.notify_all()
                if interval:
                    self.stopping.wait(interval)
            if framing == "chunked":
                out.write(b"0\r\n\r\n")
                out.flush()
            elif framing == "close":
                handler.connection.unwrap()  # TLS close_notify: a clean end of the body
        except (ConnectionError, ssl.SSLError, OSError):
            self.client_gone.set()

    def url(self) -> str:
        return f"https://127.0.0.1:{self.port}{self.path}"

    def release(self) -> None:
        """Lets held responses send the rest of the body."""
        self.released.set()

    def wait_sent(self, size: int, timeout: float) -> None:
        with self.changed:
            if not self.changed.wait_for(lambda: self.sent >= size, timeout):
                raise TimeoutError(f"{self.sent} of {size} bytes sent within {timeout} s; "
                                   f"requests {self.requests}")

    def stop(self) -> None:
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class SilentServer:
    """A loopback port that accepts connections and never sends a byte: a
    client's TLS handshake waits for ever."""

    def __init__(self, port: int):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.connections: list[socket.socket] = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self) -> None:
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # the listener was closed
            self.connections.append(connection)

    def stop(self) -> None:
        # shutdown wakes the accepting thread; close alone may not.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.thread.join(5)
        for connection in self.connections:
            connection.close()


class ConnectProxy:
    """An HTTP proxy on a free loopback port that only tunnels (CONNECT),
    to loopback targets, and records each target it was asked for."""

    def __init__(self):
        self.targets: list[str] = []
        proxy = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                head = self.rfile.readline(4096).decode("latin-1").split()
                while self.rfile.readline(4096) not in (b"\r\n", b"\n", b""):
                    pass
                if len(head) != 3 or head[0] != "CONNECT" or not head[1].startswith("127.0.0.1:"):
                    self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                    return
                proxy.targets.append(head[1])
                with socket.create_connection(("127.0.0.1", int(head[1].split(":")[1])), 10) as up:
                    self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    self.wfile.flush()
                    _relay(self.connection, up)

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self) -> None:
        self.server.shutdown()
        self.server.server_close()


def _relay(a: socket.socket, b: socket.socket) -> None:
    """Copy bytes both ways until either side closes."""
    peers = {a: b, b: a}
    while True:
        readable, _, _ = select.select(list(peers), [], [], 30)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            peers[source].sendall(data)


def wait_until(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} not met within {timeout} s")
        time.sleep(0.05)


def environment(release: Release, appimage: Path) -> dict[str, str]:
    """The program's environment for an update test: it trusts the test's
    certificate authority and takes `appimage` as its install path."""
    return {**trust_env(release), "APPIMAGE": str(appimage)}


def file_bytes(path: Path) -> bytes | None:
    """The file's content, or None while it is missing (Install moves it)."""
    try:
        return path.read_bytes()
    except FileNotFoundError:
        return None


def publish(server, release: Release, artifact: bytes, version: str = "1.28.0",
            form: str = "static", signature: str | None = None, url: str | None = None) -> None:
    """Put a manifest for `version` on the release server, and the artifact
    beside it unless `url` says where else it is served. The signature
    defaults to a valid one of `artifact` made with the program's key."""
    if url is None:
        url = server.url(ARTIFACT_PATH)
        server.add(ARTIFACT_PATH, artifact, content_type="application/octet-stream")
    if signature is None:
        signature = signature_text(release, artifact)
    server.add(MANIFEST_PATH, manifest(version, url, signature, form),
               content_type="application/json")
