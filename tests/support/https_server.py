#!/usr/bin/python3
"""Loopback release server for the updater's tests and benchmark.

Serves the routes in STATE/routes.json (read again on every request) over
HTTPS, or plain HTTP with --plain; the plain server also acts as a forward
proxy (absolute-form requests and CONNECT tunnels). Every request is appended
to STATE/requests.jsonl. Binds 127.0.0.1 on a free port, which it writes to
STATE/port once listening. Exits by itself after --max-seconds or when the
process that started it is gone.

A route is an object:
  status          HTTP status (default 200)
  body            text body, or
  body_file       path of a file streamed as the body
  headers         extra response headers
  content_length  "auto" (default), "omit" (body ends when the connection
                  closes) or a literal header value sent as it is
  location        sets the Location header (for redirects)
  chunked         true: the body goes out in chunked transfer coding (no
                  Content-Length unless content_length is a literal)
  close_after     the connection is dropped after this many body bytes,
                  before the body is complete
  stream          a generated body instead of body or body_file:
                    pattern   text repeated as the body (default "x")
                    chunk     bytes per write (default 65536)
                    interval  seconds between writes (default 0)
                    limit     bytes after which it stops (default none)
                    headers   true: header lines ("X-Endless-<n>: <pattern>")
                              are streamed instead, the head never ends
                  It stops, dropping the connection mid-body, at its limit,
                  once STATE/end-streams exists, or after --max-seconds.
                  STATE/streamed-<n> holds the bytes sent so far by the
                  n-th streamed response.
"""
import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

CHUNK = 1 << 20


def make_handler(state_dir, lock):
    routes_path = os.path.join(state_dir, "routes.json")
    log_path = os.path.join(state_dir, "requests.jsonl")
    end_path = os.path.join(state_dir, "end-streams")
    streams = [0]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, entry):
            with lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def do_CONNECT(self):
            self.record({"method": "CONNECT", "path": self.path, "headers": dict(self.headers)})
            host, _, port = self.path.rpartition(":")
            try:
                upstream = socket.create_connection((host, int(port)), timeout=30)
            except OSError:
                self.send_error(502)
                return
            self.send_response(200, "Connection established")
            self.end_headers()
            self.close_connection = True
            sockets = [self.connection, upstream]
            try:
                while True:
                    ready, _, _ = select.select(sockets, [], [], 30)
                    if not ready:
                        return
                    for s in ready:
                        data = s.recv(CHUNK)
                        if not data:
                            return
                        (upstream if s is self.connection else self.connection).sendall(data)
            finally:
                upstream.close()

        def do_GET(self):
            via_proxy = self.path.startswith("http://") or self.path.startswith("https://")
            path = self.path
            if via_proxy:
                parts = urlsplit(self.path)
                path = parts.path + ("?" + parts.query if parts.query else "")
            self.record({"method": "GET", "path": path, "target": self.path,
                         "via_proxy": via_proxy, "headers": dict(self.headers)})
            try:
                with open(routes_path, encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(path)
            if route is None:
                route = {"status": 404, "body": "not found"}
            self.serve(route)

        def serve(self, route):
            stream = route.get("stream")
            body_file = route.get("body_file")
            body = None if body_file or stream else route.get("body", "").encode("utf-8")
            length = os.path.getsize(body_file) if body_file else len(body or b"")
            chunked = route.get("chunked", False)
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if "location" in route:
                self.send_header("Location", route["location"])
            mode = route.get("content_length", "auto")
            if mode == "auto" and not chunked and not stream:
                self.send_header("Content-Length", str(length))
            elif mode not in ("auto", "omit"):
                self.send_header("Content-Length", mode)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.close_connection = True
            if stream and stream.get("headers"):
                self.flush_headers()
                try:
                    self.stream(stream, self.wfile.write, header_lines=True)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                return
            self.end_headers()
            budget = [route.get("close_after")]

            def send(data):
                """False once the connection is to be dropped."""
                if budget[0] is not None:
                    data = data[:budget[0]]
                    budget[0] -= len(data)
                if data:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data) if chunked else data)
                return budget[0] is None or budget[0] > 0

            try:
                if stream:
                    complete = False
                    self.stream(stream, send)
                elif body_file:
                    complete = True
                    with open(body_file, "rb") as f:
                        while True:
                            data = f.read(CHUNK)
                            if not data:
                                break
                            if not send(data):
                                complete = False
                                break
                else:
                    complete = send(body) or not body
                if complete and chunked:
                    self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass

        def stream(self, plan, send, header_lines=False):
            with lock:
                streams[0] += 1
                counter = os.path.join(state_dir, "streamed-%d" % streams[0])
            pattern = plan.get("pattern", "x").encode("utf-8")
            size = plan.get("chunk", 65536)
            block = (pattern * (size // len(pattern) + 2))
            interval = plan.get("interval", 0)
            limit = plan.get("limit")
            sent = 0
            last_note = 0.0

            def note():
                with open(counter + ".tmp", "w", encoding="utf-8") as f:
                    f.write(str(sent))
                os.replace(counter + ".tmp", counter)

            try:
                while not os.path.exists(end_path) and (limit is None or sent < limit):
                    n = size if limit is None else min(size, limit - sent)
                    offset = sent % len(pattern)
                    data = block[offset:offset + n]
                    if header_lines:
                        data = b"X-Endless-%d: %s\r\n" % (sent, data)
                    if send(data) is False:
                        break
                    sent += len(data)
                    now = time.monotonic()
                    if interval or now - last_note > 0.05:
                        last_note = now
                        note()
                    if interval:
                        time.sleep(interval)
            finally:
                # Also when the client went away mid-write.
                note()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--max-seconds", type=float, default=600)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.state, threading.Lock()))
    server.daemon_threads = True
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    parent = os.getppid()
    started = time.monotonic()

    def watchdog():
        while time.monotonic() - started < args.max_seconds and os.getppid() == parent:
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    port_path = os.path.join(args.state, "port")
    with open(port_path + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_path + ".tmp", port_path)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
