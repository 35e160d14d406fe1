#!/usr/bin/python3
"""A TLS test server for the pinned API transport tests.

usage: tls_server.py MODE CERT KEY HOST PORT LOG [SIZE]

Each connection is served on its own thread. After every connection the log gets one
line "request-bytes N": how many bytes of application data arrived before the client
closed or the request head was complete (0 proves no HTTP byte was sent).

Modes:
  echo          200 with the raw request (head and body) as the body
  size          200 with a body of SIZE bytes 'x' (Content-Length)
  mute          accepts the TCP connection and never speaks TLS
  silent        completes the handshake, reads the request, never answers
  stall-body    sends a head promising SIZE bytes, 10 of them, then waits for ever
  cut-body      sends a head promising SIZE bytes, 10 of them, then closes the TCP stream
  garbage       answers with bytes that are not HTTP, then closes
  close         closes right after the handshake without answering
  raw-cut       no TLS: answers the ClientHello with half a TLS record and closes
  record-cut    sends the first half of the TLS record carrying the response, then closes
  raw           answers "/raw/<hex>" with the bytes <hex> names as they stand, then waits
                until the client closes; "/raw/<hex>/close" closes (close_notify first)
"""
import socket
import ssl
import sys
import threading
import time

mode, cert, key, host, port, log_path = sys.argv[1:7]
size = int(sys.argv[7]) if len(sys.argv) > 7 else 0
log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a") as f:
        f.write(line + "\n")


def read_request(conn):
    """Reads until the end of the head plus any Content-Length body; returns the bytes."""
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            chunk = conn.recv(65536)
        except (ssl.SSLError, OSError):
            chunk = b""
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def serve_record_cut(raw):
    """Drives TLS by hand so that the response's record can be cut in half."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context().wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            raw.sendall(outgoing.read())
            chunk = raw.recv(65536)
            if not chunk:
                return
            incoming.write(chunk)
    raw.sendall(outgoing.read())
    received = b""
    while b"\r\n\r\n" not in received:
        try:
            received += tls.read(65536)
        except ssl.SSLWantReadError:
            chunk = raw.recv(65536)
            if not chunk:
                break
            incoming.write(chunk)
    log("request-bytes %d" % len(received))
    tls.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
    record = outgoing.read()
    raw.sendall(record[: len(record) // 2])


def serve(raw):
    try:
        if mode == "mute":
            raw.recv(65536)
            time.sleep(3600)
            return
        if mode == "raw-cut":
            raw.recv(65536)
            raw.sendall(b"\x16\x03\x03\x00\x40\x02\x00")
            log("request-bytes 0")
            return
        if mode == "record-cut":
            serve_record_cut(raw)
            return
        try:
            conn = context().wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            log("handshake-failed %s" % error)
            return
        if mode == "close":
            log("request-bytes 0")
            conn.close()
            return
        request = read_request(conn)
        log("request-bytes %d" % len(request))
        if not request:
            return
        if mode == "echo":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-Test: a\r\nx-test: b\r\nContent-Length: %d\r\n\r\n"
                         % len(request) + request)
        elif mode == "size":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + b"x" * size)
        elif mode in ("stall-body", "cut-body"):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + b"x" * 10)
            if mode == "stall-body":
                time.sleep(3600)
        elif mode == "raw":
            target = request.split(b" ", 2)[1].decode()
            reply, _, then = target.removeprefix("/raw/").partition("/")
            conn.sendall(bytes.fromhex(reply))
            conn.settimeout(10)
            try:
                if then == "close":
                    conn = conn.unwrap()
                else:
                    while conn.recv(65536):
                        pass
            except (ssl.SSLError, OSError):
                pass
        elif mode == "garbage":
            conn.sendall(b"\x00\x01 this is not HTTP\r\n\r\n")
        elif mode == "silent":
            time.sleep(3600)
        conn.close()
    finally:
        raw.close()


def main():
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, int(port)))
    listener.listen(16)
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=serve, args=(raw,), daemon=True).start()


main()
