"""A local RFC 3161 time-stamping service for tests, built on `openssl ts`.

It makes its own test authority (a root and a time-stamping certificate signed
by it, kept in a folder and made again when a week old) and answers
time-stamp queries posted over plain HTTP on 127.0.0.1, as osslsigncode's -ts
option sends them (Content-Type application/timestamp-query, reply
application/timestamp-reply).

As a module:

    tsa = start(directory)          # made and listening on a free port
    tsa.url                         # http://127.0.0.1:<port>/
    tsa.root                        # root certificate (PEM), for -TSA-CAfile
    tsa.stop()

From the command line it serves until stopped and writes its address to a
file once it listens:

    tsa.py --dir DIR [--port N] [--url-file FILE] [--refuse]

With --refuse every query gets "500 Internal Server Error", which is how a
client sees a service that is down or misconfigured."""
import argparse
import http.server
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time

DAYS = "30"

CONFIG = """\
[ tsa ]
default_tsa = tsa_config

[ tsa_config ]
dir = {dir}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.crt
certs = $dir/root.crt
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1.1
other_policies = 1.3.6.1.4.1.55555.1.2
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = yes
ess_cert_id_alg = sha256
"""


def _openssl(*args, cwd, data=None):
    return subprocess.run(["openssl", *args], cwd=cwd, input=data, check=True, capture_output=True).stdout


def make_authority(directory):
    """Makes (or keeps, when less than a week old) the test authority in `directory`."""
    d = pathlib.Path(directory).resolve()
    d.mkdir(parents=True, exist_ok=True)
    done = d / "done"
    if done.exists() and time.time() - done.stat().st_mtime < 7 * 86400:
        return d
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out", "root.crt",
             "-days", DAYS, "-subj", "/CN=Timestamp Test Root",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.csr",
             "-subj", "/CN=Timestamp Test Authority/O=Timestamp Test", cwd=d)
    # A time-stamping certificate must carry exactly this critical extended key usage.
    (d / "tsa.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n"
                               "extendedKeyUsage=critical,timeStamping\n")
    _openssl("x509", "-req", "-in", "tsa.csr", "-CA", "root.crt", "-CAkey", "root.key", "-CAcreateserial",
             "-out", "tsa.crt", "-days", DAYS, "-extfile", "tsa.ext", cwd=d)
    (d / "serial").write_text("01\n")
    (d / "tsa.cnf").write_text(CONFIG.format(dir=d))
    done.write_text("ok\n")
    return d


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.server.refuse:
            self._send(500, "text/plain", b"time-stamping refused for this test\n")
            return
        try:
            reply = self.server.reply(query)
        except subprocess.CalledProcessError as failure:
            self._send(400, "text/plain", failure.stderr or b"bad query\n")
            return
        self._send(200, "application/timestamp-reply", reply)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gives up on a refused query hangs up early; that is
        # no fault of the service worth a traceback in the test log.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

    def __init__(self, authority, port, refuse):
        super().__init__(("127.0.0.1", port), _Handler)
        self.authority = authority
        self.refuse = refuse
        self.lock = threading.Lock()  # openssl ts keeps one serial file

    def reply(self, query):
        with self.lock, tempfile.TemporaryDirectory() as work:
            query_file = pathlib.Path(work) / "query.tsq"
            query_file.write_bytes(query)
            return _openssl("ts", "-reply", "-config", str(self.authority / "tsa.cnf"),
                            "-queryfile", str(query_file), "-chain", str(self.authority / "root.crt"),
                            cwd=self.authority)


class Service:
    def __init__(self, authority, port=0, refuse=False):
        self.authority = authority
        self._server = _Server(authority, port, refuse)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self._server.server_port}/"

    @property
    def root(self):
        return self.authority / "root.crt"

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def start(directory, port=0, refuse=False):
    return Service(make_authority(directory), port, refuse)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", required=True, help="folder for the test authority's files")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--url-file", help="write the service's address here once it listens")
    parser.add_argument("--refuse", action="store_true", help="answer every query with status 500")
    args = parser.parse_args()
    service = start(args.dir, args.port, args.refuse)
    if args.url_file:
        pathlib.Path(args.url_file).write_text(service.url + "\n")
    print(service.url, flush=True)
    stopped = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stopped.set())
    stopped.wait()
    service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
