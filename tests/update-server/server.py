"""HTTPS test server for the self-update, on 127.0.0.1 only (Python's standard
library with ssl). Paths choose the answer:

  /bytes/<n>/<name>.exe      n bytes with Content-Length (streamed)
  /gzip/<n>/<name>.exe       n bytes sent gzip-encoded (Content-Encoding: gzip)
  /bomb/<name>.exe           about 1 MB gzip-encoded that decompresses to 1 GiB
  /slow/<n>/<name>.exe       announces n bytes, sends the first 64 KiB, then one byte every 0.2 s
  /stall/<n>/<name>.exe      announces n bytes, sends half, waits for a file named
                             "release" in the served folder (at most 60 s), sends the rest
  /html/<n>/<name>.exe       an HTML error page of n bytes, as a broken server sends
  /status/<code>/<name>.exe  that status with a short body
  /redirect/<k>/<name>.exe   302 to /redirect/<k-1>/..., then 1,000,000 bytes
  /tohttp/<name>.exe         302 to the same server over plain http
  /cut/<n>/<name>.exe        announces n bytes, sends half, closes
  /file/<name>               a file from the served folder

The generated bodies (bytes, gzip, slow, stall) are a small whole program (the
served folder's "head.bin", when there) followed by a fixed pattern, so that
they pass the program check. Every request is appended to the log as one JSON line: path and headers."""
import gzip
import http.server
import json
import os
import pathlib
import socket
import ssl
import threading
import time
import urllib.parse
import zlib

PIECE = 64 * 1024


def pattern(n, head=b""):
    """`head`, then deterministic bytes; compressible, so gzip shrinks them well."""
    head = head[:n]
    if head:
        yield head
    n -= len(head)
    block = bytes((i * 7 + i // 251) & 0xFF for i in range(4096))
    full, rest = divmod(n, len(block))
    for _ in range(full):
        yield block
    if rest:
        yield block[:rest]


BOMB_SIZE = 1 << 30
_bomb = {}


def gzip_bomb(head):
    """`head` and zeros up to 1 GiB, gzip-compressed (made once)."""
    if head not in _bomb:
        packer = zlib.compressobj(9, zlib.DEFLATED, 31)
        parts = [packer.compress(head)]
        zeros = bytes(1 << 20)
        for _ in range((BOMB_SIZE - len(head)) // len(zeros)):
            parts.append(packer.compress(zeros))
        parts.append(packer.flush())
        _bomb[head] = b"".join(parts)
    return _bomb[head]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _record(self):
        entry = {"path": self.path, "headers": {k: v for k, v in self.headers.items()}}
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def _send(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _head(self):
        path = pathlib.Path(self.server.files_dir) / "head.bin"
        return path.read_bytes() if path.exists() else b""

    def _start_body(self, n):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()

    def _stream(self, n):
        self._start_body(n)
        for piece in pattern(n, self._head()):
            self.wfile.write(piece)

    def _slow(self, n):
        self._start_body(n)
        body = b"".join(pattern(n, self._head()))
        self.wfile.write(body[:65536])
        for i in range(65536, n):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(0.2)

    def _stall(self, n):
        self._start_body(n)
        body = b"".join(pattern(n, self._head()))
        self.wfile.write(body[:n // 2])
        self.wfile.flush()
        release = pathlib.Path(self.server.files_dir) / "release"
        deadline = time.monotonic() + 60
        while not release.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.wfile.write(body[n // 2:])

    def do_GET(self):
        if self.path.startswith(("http://", "https://")):
            # Absolute form, which servers must accept (Wine's WinHTTP sends it
            # through a proxy tunnel).
            split = urllib.parse.urlsplit(self.path)
            self.path = split.path + ("?" + split.query if split.query else "")
        self._record()
        parts = self.path.split("?")[0].strip("/").split("/")
        kind = parts[0]
        try:
            if kind == "bytes":
                self._stream(int(parts[1]))
            elif kind == "gzip":
                body = gzip.compress(b"".join(pattern(int(parts[1]), self._head())))
                self._send(200, [("Content-Encoding", "gzip")], body)
            elif kind == "bomb":
                self._send(200, [("Content-Encoding", "gzip")], gzip_bomb(self._head()))
            elif kind == "slow":
                self._slow(int(parts[1]))
            elif kind == "stall":
                self._stall(int(parts[1]))
            elif kind == "html":
                page = b"<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>"
                page = page.ljust(int(parts[1]) - len(b"</body></html>\n"), b" ") + b"</body></html>\n"
                self._send(200, [("Content-Type", "text/html")], page)
            elif kind == "status":
                self._send(int(parts[1]), [], b"no update here\n")
            elif kind == "redirect":
                left = int(parts[1])
                if left == 0:
                    self._stream(1_000_000)
                else:
                    self._send(302, [("Location", f"/redirect/{left - 1}/{parts[2]}")])
            elif kind == "tohttp":
                self._send(302, [("Location", f"http://127.0.0.1:{self.server.server_port}/bytes/1000000/{parts[1]}")])
            elif kind == "cut":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                sent = 0
                for piece in pattern(n // 2, self._head()):
                    self.wfile.write(piece)
                    sent += len(piece)
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "file":
                data = (pathlib.Path(self.server.files_dir) / parts[1]).read_bytes()
                self._send(200, [("Content-Type", "application/octet-stream")], data)
            else:
                self._send(404, [], b"unknown\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, cert, key, log_path, files_dir):
        super().__init__(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        self.log_path = log_path
        self.files_dir = files_dir
        self.log_lock = threading.Lock()

    def start(self):
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.shutdown()
        self.server_close()


def start_servers(pki_dir, work_dir):
    """The trusted server (certificate for localhost) and one whose root is not
    trusted; both log to work_dir/requests.log and serve work_dir/files."""
    pki = pathlib.Path(pki_dir)
    work = pathlib.Path(work_dir)
    (work / "files").mkdir(parents=True, exist_ok=True)
    log = work / "requests.log"
    log.write_text("")
    server_chain = pki / "server-chain.crt"
    server_chain.write_text((pki / "server.crt").read_text() + (pki / "root.crt").read_text())
    trusted = Server(str(server_chain), str(pki / "server.key"), str(log), str(work / "files")).start()
    untrusted = Server(str(pki / "untrusted.crt"), str(pki / "untrusted.key"), str(log), str(work / "files")).start()
    return trusted, untrusted


class ConnectProxy(threading.Thread):
    """A plain-HTTP proxy that only tunnels CONNECT, on 127.0.0.1. Every
    target is sent to the trusted server (so "update.test" needs no name
    lookup here), and each CONNECT line is logged as {"connect": target}."""

    def __init__(self, target_port, log_path, log_lock):
        super().__init__(daemon=True)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.target_port = target_port
        self.log_path = log_path
        self.log_lock = log_lock
        self.running = True

    def run(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._tunnel, args=(client,), daemon=True).start()

    def _tunnel(self, client):
        with client:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = client.recv(4096)
                if not chunk:
                    return
                request += chunk
            line = request.split(b"\r\n", 1)[0].decode("latin-1")
            with self.log_lock, open(self.log_path, "a") as log:
                log.write(json.dumps({"connect": line}) + "\n")
            if not line.startswith("CONNECT "):
                client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            with socket.create_connection(("127.0.0.1", self.target_port)) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                pump = threading.Thread(target=self._pump, args=(upstream, client), daemon=True)
                pump.start()
                self._pump(client, upstream)
                pump.join(timeout=5)

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def stop(self):
        self.running = False
        self.listener.close()
