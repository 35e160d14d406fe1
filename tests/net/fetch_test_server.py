#!/usr/bin/env python3
"""HTTP server for the fetch guard's integration tests; runs inside a test namespace.

Usage: fetch_test_server.py <port> [<cert.pem> <key.pem>]
Listens on every address of the namespace; with a certificate and key it speaks HTTPS.
"""
import json
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = b"a" * 65536


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_bytes(self, count, announce):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announce:
            self.send_header("Content-Length", str(count))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        try:
            while count > 0:
                piece = CHUNK[: min(count, len(CHUNK))]
                self.wfile.write(piece)
                count -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def send_raw(self, reply, then_close):
        """The reply's bytes as they stand; then closes, or waits for the client to leave."""
        self.wfile.write(reply)
        self.wfile.flush()
        self.close_connection = True
        if then_close:
            return
        self.connection.settimeout(10)
        try:
            while self.connection.recv(65536):
                pass
        except OSError:
            pass

    def handle_any(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        route, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if route == "redirect":
            n = int(arg)
            if n == 0:
                self.reply(200, b"done", [("Content-Type", "text/plain")])
            else:
                self.reply(302, b"", [("Location", f"/redirect/{n - 1}")])
        elif route == "to":
            self.reply(302, b"", [("Location", self.path.split("?", 1)[1])])
        elif route == "whoami":
            self.reply(200, self.connection.getsockname()[0].encode())
        elif route == "echo":
            seen = {
                "method": self.command,
                "headers": [[k.lower(), v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self.reply(200, json.dumps(seen).encode(), [("Content-Type", "application/json"),
                                                       ("Set-Cookie", "s=1")])
        elif route == "bytes":
            self.send_bytes(int(arg), announce=True)
        elif route == "stream":
            self.send_bytes(int(arg), announce=False)
        elif route == "latin1":
            self.reply(200, b"caf\xe9 \xa3", [("Content-Type", 'text/plain; charset="ISO-8859-1"')])
        elif route == "cp1252":
            self.reply(200, b"\x93ol\xe1\x94 \x80", [("Content-Type", "text/plain; CharSet = windows-1252")])
        elif route == "bom":
            self.reply(200, b"\xef\xbb\xbfol\xc3\xa1", [("Content-Type", "text/plain; charset=windows-1251")])
        elif route == "stall-head":
            time.sleep(float(arg))
            self.reply(200, b"late")
        elif route == "raw":
            self.send_raw(bytes.fromhex(arg), parts[2:] == ["close"])
        elif route == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"12345")
            self.wfile.flush()
            time.sleep(float(arg))
            self.close_connection = True
        else:
            self.reply(404, b"no route")

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = do_PATCH = do_OPTIONS = handle_any


if __name__ == "__main__":
    server = ThreadingHTTPServer(("0.0.0.0", int(sys.argv[1])), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()
