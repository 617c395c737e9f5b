"""Serves the test player page for the smoke run on loopback only (127.0.0.1,
and ::1 where the system has it, since the browser may try either for a
*.localhost name). /player answers the page, /quadro the frame the page
embeds from another origin; everything else 404. Each request is printed, so
a run's log shows each load of the page.

    page_server.py [--port N] [--address A] [--page FILE] [--https-port M --cert CRT --key KEY [--redirect]]
                   [--updates DIR]

The port defaults to the one the test edition was built for, which the build
writes to page-port beside this script. With --https-port the same pages are
also served over https at https://localhost:M and, as another origin, at
https://localhost:M+1 (the certificate must name localhost and
dev.localhost); --redirect then answers the https /player asked for as
dev.localhost (the signed development editions' player address) with a
redirect to the same port as localhost, another https origin, as a
station's server may send the player to the origin it is served from. --updates
serves the signed test editions of DIR (make_signed_editions.py) as
/atualizacoes/nova.exe (same-signer.exe), /atualizacoes/outra.exe
(other-signer.exe), /atualizacoes/antiga.exe (older.exe) and
/atualizacoes/outra-edicao.exe (other-edition.exe). /soak answers the smoke
driver's current order (a soak round, or the go-ahead for the first load's
restart), the file SMOKE_SOAK_ORDERS names ({} while there is none, 404
when no driver gives orders: the variable unset); those requests, one every
half second from the page, are not logged. --address serves on that IPv4 loopback address alone (a run
under Wine serves from the Linux side on an address of its own and relays
the usual ports to it)."""
import argparse
import http.server
import os
import pathlib
import socket
import ssl
import sys
import threading

HERE = pathlib.Path(__file__).resolve().parent
PAGE = HERE / "page" / "player.html"
FRAME = HERE / "page" / "frame.html"
BUILT_PORT = HERE / "page-port"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower()
        if path == "/player" and self.server.redirect and self.server.tls and host == "dev.localhost":
            self.send_response(302)
            self.send_header("Location", f"https://localhost:{self.server.server_port}/player")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/soak":
            order = soak_order()
            if order is None:
                self.send_error(404)
            else:
                self.answer(order, "application/json; charset=utf-8")
            return
        files = {"/player": self.server.page, "/quadro": FRAME}
        if self.server.updates:
            files["/atualizacoes/nova.exe"] = self.server.updates / "same-signer.exe"
            files["/atualizacoes/outra.exe"] = self.server.updates / "other-signer.exe"
            files["/atualizacoes/antiga.exe"] = self.server.updates / "older.exe"
            files["/atualizacoes/outra-edicao.exe"] = self.server.updates / "other-edition.exe"
        if path not in files:
            self.send_error(404)
            return
        html = files[path].suffix == ".html"
        self.answer(files[path].read_bytes(), "text/html; charset=utf-8" if html else "application/octet-stream")

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, form, *args):
        if self.path == "/soak":
            return
        scheme = "https" if self.server.tls else "http"
        print(f"page server: {scheme}:{self.server.server_port} {self.address_string()} {form % args}", flush=True)


def soak_order():
    """The driver's current order as it last wrote it (whole: it puts each
    in place by a rename); None when no driver gives orders."""
    if "SMOKE_SOAK_ORDERS" not in os.environ:
        return None
    try:
        return pathlib.Path(os.environ["SMOKE_SOAK_ORDERS"]).read_bytes()
    except OSError:
        return b"{}"


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = False


class Server6(Server):
    address_family = socket.AF_INET6


def servers_on(port, tls_context=None, address=None):
    """The port on 127.0.0.1, and on ::1 where the system has it; or on
    `address` alone."""
    made = [Server((address or "127.0.0.1", port), Handler)]
    try:
        if address is None:
            made.append(Server6(("::1", port), Handler))
    except OSError:
        pass  # no IPv6 loopback here; 127.0.0.1 serves
    for server in made:
        if tls_context:
            server.socket = tls_context.wrap_socket(server.socket, server_side=True)
            server.tls = True
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=not BUILT_PORT.exists(),
                        default=int(BUILT_PORT.read_text()) if BUILT_PORT.exists() else None)
    parser.add_argument("--address")
    parser.add_argument("--page", type=pathlib.Path, default=PAGE)
    parser.add_argument("--https-port", type=int)
    parser.add_argument("--cert", type=pathlib.Path)
    parser.add_argument("--key", type=pathlib.Path)
    parser.add_argument("--redirect", action="store_true")
    parser.add_argument("--updates", type=pathlib.Path)
    args = parser.parse_args()
    if (args.https_port is None) != (args.cert is None) or (args.cert is None) != (args.key is None):
        parser.error("--https-port, --cert and --key go together")
    if args.redirect and args.https_port is None:
        parser.error("--redirect needs --https-port")
    servers = servers_on(args.port, address=args.address)
    if args.https_port:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        servers += (servers_on(args.https_port, context, args.address) +
                    servers_on(args.https_port + 1, context, args.address))
    for server in servers:
        server.page = args.page
        server.updates = args.updates
        server.redirect = args.redirect
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"page server: http://{args.address or '127.0.0.1'}:{args.port}/player" +
          (f", https://localhost:{args.https_port}/player" if args.https_port else "") +
          (", https://dev.localhost/player redirected to localhost" if args.redirect else ""), flush=True)
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
