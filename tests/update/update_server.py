#!/usr/bin/env python3
"""The update server of the updater's tests; runs inside a test namespace.

Usage: update_server.py <root> <cert.pem> <key.pem>
Speaks HTTPS on port 443 and plain HTTP on port 80 (which only logs: an update must never
come from there). Every request line is appended to <root>/requests.log before it is
answered, so a test can prove that nothing was asked for.

  /v1/device/desktop-update/<case>?...   <root>/manifests/<case>: the first line is the
                                         status, optionally followed by " slow=S" (the body
                                         goes one byte at a time over S seconds) or
                                         " length=N" (the Content-Length announced instead
                                         of the body's); the rest is the body
  /download/<name>?mode=...              <root>/download/<name> as the body:
      (none)                             with Content-Length
      nolength                           without one, ended by closing the connection
      stall&seconds=S                    half, then nothing for S seconds, then the rest
      trickle&every=S                    one byte every S seconds
      status&code=N                      status N with a short body
      claim&bytes=N                      announces N bytes and sends 1 KiB of them
A missing file is a 404.
"""
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ROOT = sys.argv[1]
LOG_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        with LOG_LOCK, open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(f"{scheme} {self.headers.get('Host', '')} {self.path} "
                      f"accept={self.headers.get('Accept', '')}\n")

    def send_head(self, status, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def write(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        self.log_request_line()
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.route()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
        else:
            self.send_head(404, 0)

    def route(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        parts = url.path.strip("/").split("/")
        if parts[:3] == ["v1", "device", "desktop-update"] and len(parts) == 4:
            self.manifest(parts[3])
        elif parts[0] == "download" and len(parts) == 2:
            self.download(parts[1], query)
        else:
            self.send_head(404, 0)

    def manifest(self, case):
        path = os.path.join(ROOT, "manifests", case)
        if not os.path.isfile(path):
            self.send_head(404, 0)
            return
        with open(path, "rb") as f:
            status_line, _, body = f.read().partition(b"\n")
        status, *options = status_line.decode().split(" ")
        options = dict(option.split("=", 1) for option in options)
        status = int(status)
        self.send_head(status, int(options.get("length", len(body))))
        if status == 204:
            return
        if "slow" in options:
            pause = float(options["slow"]) / max(len(body), 1)
            for i in range(len(body)):
                self.write(body[i:i + 1])
                time.sleep(pause)
        else:
            self.write(body)

    def download(self, name, query):
        mode = query.get("mode", "")
        if mode == "status":
            self.send_head(int(query["code"]), 9)
            self.write(b"not found")
            return
        if mode == "claim":
            self.send_head(200, int(query["bytes"]))
            self.write(b"\0" * 1024)
            self.close_connection = True
            return
        path = os.path.join(ROOT, "download", name)
        if not os.path.isfile(path):
            self.send_head(404, 0)
            return
        with open(path, "rb") as f:
            body = f.read()
        if mode == "nolength":
            self.send_head(200)
            for i in range(0, len(body), 7000):
                self.write(body[i:i + 7000])
        elif mode == "stall":
            self.send_head(200, len(body))
            half = len(body) // 2
            self.write(body[:half])
            time.sleep(float(query["seconds"]))
            self.write(body[half:])
        elif mode == "trickle":
            self.send_head(200, len(body))
            for i in range(len(body)):
                self.write(body[i:i + 1])
                time.sleep(float(query["every"]))
        else:
            self.send_head(200, len(body))
            self.write(body)


def serve(port, context=None):
    server = ThreadingHTTPServer(("0.0.0.0", port), Handler)
    server.daemon_threads = True
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[2], sys.argv[3])
    threading.Thread(target=serve, args=(80,), daemon=True).start()
    serve(443, tls)
