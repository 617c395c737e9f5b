"""Serves the test player page for the smoke run on loopback only (127.0.0.1,
and ::1 where the system has it, since the browser may try either for a
*.localhost name). /player answers the page; everything else 404. Each
request is printed, so a run's log shows the page loaded twice.

    page_server.py [--port N] [--page FILE]

The port defaults to the one the test edition was built for, which the build
writes to page-port beside this script."""
import argparse
import http.server
import pathlib
import socket
import sys
import threading

HERE = pathlib.Path(__file__).resolve().parent
PAGE = HERE / "page" / "player.html"
BUILT_PORT = HERE / "page-port"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.split("?")[0] != "/player":
            self.send_error(404)
            return
        body = self.server.page.read_bytes()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, form, *args):
        print(f"page server: {self.address_string()} {form % args}", flush=True)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=not BUILT_PORT.exists(),
                        default=int(BUILT_PORT.read_text()) if BUILT_PORT.exists() else None)
    parser.add_argument("--page", type=pathlib.Path, default=PAGE)
    args = parser.parse_args()
    servers = [Server(("127.0.0.1", args.port), Handler)]
    try:
        servers.append(Server6(("::1", args.port), Handler))
    except OSError:
        pass  # no IPv6 loopback here; 127.0.0.1 serves
    for server in servers:
        server.page = args.page
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"page server: http://127.0.0.1:{args.port}/player", flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
