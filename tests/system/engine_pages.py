"""Pages of the station and of other sites, served over https on loopback for
the stand-in runtime's engine page side (STANDIN_ENGINE=chromium): the engine
maps the hosts below to the server's address and trusts its certificate
alone. Pages report what they saw by POSTing JSON to /report on their own
origin; the test reads the reports with bounded waits.

One server and one certificate for a test module; each test sets the pages it
needs (`serve`). The server listens on a free loopback port, which any user
may open, and the engine maps each host name to it: a page keeps its
https://host/ address (port 443 as far as the page knows), so neither the
tests nor the demonstration need root, and several worktrees can run at once."""
import base64
import hashlib
import http.server
import json
import socket
import ssl
import subprocess
import threading
import time
from pathlib import Path

PLAYER_HOST = "www.radiokambrul.com.br"
HOSTS = [PLAYER_HOST, "novo.radiokambrul.com.br", "outro-site.test"]

# Posts what the page saw to its own origin's /report.
REPORT_SCRIPT = """<script>
function report(what, value) {
  return fetch('/report', {method: 'POST', body: JSON.stringify({what: what, value: value})});
}
</script>"""


def page_text(path) -> bytes:
    """A whole page from a file, served as it is."""
    return Path(path).read_bytes()


class PageServer:
    def __init__(self, folder: Path):
        folder.mkdir(parents=True, exist_ok=True)
        self.cert = folder / "pages.crt"
        self.key = folder / "pages.key"
        names = ",".join(f"DNS:{host}" for host in HOSTS)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=pages", "-addext", f"subjectAltName={names}",
                        "-keyout", str(self.key), "-out", str(self.cert)], check=True, capture_output=True)
        self.pages = {}  # (host, path) -> (status, headers, body)
        self.reports = []  # (host, what, value)
        self.requests = []  # (host, path)
        self.lock = threading.Lock()
        self.up = False
        self.address = None
        self.httpd = None

    def spki_hash(self) -> str:
        """The certificate's key hash, as --ignore-certificate-errors-spki-list takes it."""
        der = subprocess.run(["openssl", "x509", "-in", str(self.cert), "-pubkey", "-noout"],
                             capture_output=True, check=True).stdout
        key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=der,
                             capture_output=True, check=True).stdout
        return base64.b64encode(hashlib.sha256(key).digest()).decode()

    def pick_address(self):
        """A free loopback port, kept for the server's life: a server stopped
        and started again listens where the engine was told."""
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.address = probe.getsockname()
        return self.address

    def engine_args(self) -> str:
        host, port = self.address
        rules = ", ".join(f"MAP {name} {host}:{port}" for name in HOSTS)
        return f'--host-resolver-rules="{rules}" --ignore-certificate-errors-spki-list={self.spki_hash()}'

    def start(self):
        server = self
        if self.address is None:
            self.pick_address()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def host(self):
                return (self.headers.get("Host") or "").split(":")[0]

            def do_GET(self):
                path = self.path.split("?")[0]
                with server.lock:
                    server.requests.append((self.host(), path))
                    page = server.pages.get((self.host(), path))
                if page is None:
                    page = (404, {}, b"not here")
                status, headers, body = page
                self.send_response(status)
                for name, value in {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store",
                                    **headers}.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                try:
                    report = json.loads(body)
                    with server.lock:
                        server.reports.append((self.host(), report.get("what"), report.get("value")))
                except ValueError:
                    pass
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        httpd = http.server.ThreadingHTTPServer(self.address, Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
        httpd.daemon_threads = True
        self.httpd = httpd
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        self.up = True

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
        self.up = False

    def serve(self, host, path, html=None, status=200, headers=None):
        """`html` is served after the report function; a whole document
        (page_text) as it is."""
        if isinstance(html, bytes):
            body = html
        else:
            body = (REPORT_SCRIPT + html).encode("utf-8") if html is not None else b""
        with self.lock:
            self.pages[(host, path)] = (status, headers or {}, body)

    def add_to(self, host, path, html):
        """`html` after a served page's own text, with the report function."""
        with self.lock:
            status, headers, body = self.pages[(host, path)]
            self.pages[(host, path)] = (status, headers, body + (REPORT_SCRIPT + html).encode("utf-8"))

    def redirect(self, host, path, to):
        self.serve(host, path, status=302, headers={"Location": to})

    def clear(self):
        with self.lock:
            self.pages.clear()
            self.reports.clear()
            self.requests.clear()

    def reported(self, what=None, host=None) -> list:
        with self.lock:
            return [r for r in self.reports if (what is None or r[1] == what) and (host is None or r[0] == host)]

    def wait_for_report(self, what, host=None, count=1, timeout=60) -> list:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.reported(what, host)
            if len(found) >= count:
                return found
            time.sleep(0.1)
        raise AssertionError(f"{count} report(s) {what!r} from {host or 'any host'} expected within {timeout} s; "
                             f"reports: {self.reported()}; requests: {self.requests}")
