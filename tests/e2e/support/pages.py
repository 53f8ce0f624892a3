"""Loopback HTTP(S) servers whose content each test sets itself.

A test puts pages (or any response) under paths, and later asks which
requests arrived, with their headers, waiting for them with a time-out.
Pages report their own load event by requesting LOADED_PATH.
"""
from __future__ import annotations

import ssl
import sys
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, urlsplit

LOADED_PATH = "/__loaded"
# Put into a page's <head>: reports the load event with the page's path.
LOADED_SCRIPT = (
    "<script>addEventListener('load', () => fetch('%s?page=' + "
    "encodeURIComponent(location.pathname), {cache: 'no-store'}))</script>" % LOADED_PATH)


@dataclass
class Response:
    body: bytes = b""
    status: int = 200
    headers: list[tuple[str, str]] = field(default_factory=list)
    content_type: str = "text/html; charset=utf-8"
    delay: float = 0.0  # seconds before the answer starts, for slow navigations


@dataclass(frozen=True)
class Request:
    method: str
    path: str
    query: str
    headers: dict[str, str]
    body: bytes
    time: float


def page(body: str, head: str = "", title: str = "test page") -> bytes:
    """A small HTML page that reports its load event."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"{LOADED_SCRIPT}{head}</head><body>{body}</body></html>").encode()


class _QuietServer(ThreadingHTTPServer):
    allow_reuse_address = True
    tls: ssl.SSLContext | None = None

    def finish_request(self, request, client_address):
        # The TLS handshake happens in the connection's own thread: made on the
        # listening socket, it would run in the accept loop, and one connection
        # that is slow to say hello (a browser's preconnect) would hold up every
        # other one.
        if self.tls is None:
            super().finish_request(request, client_address)
            return
        with self.tls.wrap_socket(request, server_side=True) as secure:
            super().finish_request(secure, client_address)

    def handle_error(self, request, client_address):
        # A client killed by a test's teardown drops its connection.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


class PageServer:
    def __init__(self, port: int, tls: ssl.SSLContext | None = None):
        self.routes: dict[str, Response] = {}
        self.requests: list[Request] = []
        self.changed = threading.Condition()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _serve(self):
                url = urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                request = Request(self.command, url.path, url.query,
                                  {k.lower(): v for k, v in self.headers.items()},
                                  self.rfile.read(length) if length else b"", time.monotonic())
                with server.changed:
                    server.requests.append(request)
                    server.changed.notify_all()
                    response = server.routes.get(url.path)
                if response is None:
                    response = Response(b"not found", 404, content_type="text/plain")
                if response.delay:
                    time.sleep(response.delay)
                self.send_response(response.status)
                self.send_header("Content-Type", response.content_type)
                self.send_header("Content-Length", str(len(response.body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in response.headers:
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(response.body)

            do_GET = do_POST = do_HEAD = _serve

            def log_message(self, *args):
                pass

        self.httpd = _QuietServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.httpd.tls = tls
        self.scheme = "https" if tls else "http"
        self.port = port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path: str = "/") -> str:
        return f"{self.scheme}://127.0.0.1:{self.port}{path}"

    def add(self, path: str, body: bytes | str, **kwargs) -> None:
        if isinstance(body, str):
            body = body.encode()
        with self.changed:
            self.routes[path] = Response(body, **kwargs)

    def requests_for(self, path: str) -> list[Request]:
        with self.changed:
            return [r for r in self.requests if r.path == path]

    def wait_for(self, path: str, timeout: float, count: int = 1, query: str | None = None) -> Request:
        """The count-th request for path (and query, if given)."""
        def matching():
            return [r for r in self.requests
                    if r.path == path and (query is None or r.query == query)]
        with self.changed:
            if not self.changed.wait_for(lambda: len(matching()) >= count, timeout):
                seen = [r.path + ('?' + r.query if r.query else '') for r in self.requests]
                raise TimeoutError(f"no request #{count} for {path} within {timeout} s; seen {seen}")
            return matching()[count - 1]

    def wait_loaded(self, page_path: str, timeout: float, count: int = 1) -> Request:
        """Wait until the page at page_path has fired its load event count times."""
        return self.wait_for(LOADED_PATH, timeout, count, query="page=" + quote(page_path, safe=""))

    def stop(self) -> None:
        self.httpd.shutdown()
        self.httpd.server_close()
