"""The smoke driver (tests/smoke) under Wine on the stand-in's engine page side
(STANDIN_ENGINE=chromium): the test page runs in a headless Chromium on the
Linux side, so the page's steps play here as on Windows, the signed update
journey included (its page reached through a redirect to another https
origin), with the release command's signed editions.

The pages are served from the Linux side by the driver's own page server
(page_server.py), on a loopback address of this run's own. The driver starts
and ends its page servers as Windows processes: here each is a relay
(port_relay.exe) from the test edition's ports on 127.0.0.1 to that address,
so ending it takes the pages away for the offline start as on Windows, and
the program's own downloads (WinHTTP, under Wine) reach the same server. The
engine's renderer and browser are Linux processes the driver cannot see: it
ends them through end_engine_process.py. What still cannot play here says
why, and this test pins it."""
import base64
import hashlib
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

import harness
import standin_runtime
from test_smoke import EDITION_NAME, NAME, SMOKE_DIR, assert_nothing_left, run_driver, steps_only

PAGE_PORT = int((SMOKE_DIR / "page-port").read_text())
PORTS = [PAGE_PORT, PAGE_PORT + 1, PAGE_PORT + 2]  # http, https, the https frame's other origin
PAGE_SERVER = harness.SOURCE_DIR / "tests" / "smoke" / "page_server.py"
RELAY = harness.TESTS_BIN / "port_relay.exe"
END_ENGINE_PROCESS = harness.SOURCE_DIR / "tests" / "system" / "end_engine_process.py"
SIGNED_CACHE = harness.BUILD_DIR / "smoke-signed-editions"


def signed_editions(work):
    """The smoke run's certificates and signed editions as the Windows job
    gets them (make_signed_editions.py, the release command from a clean
    tree), kept in the build folder for as long as the tree is the same:
    five release builds are most of this test's time."""
    from test_update_editions import LOW_PRIORITY, committed_copy

    repo = committed_copy(harness.SOURCE_DIR, work / "repo", author="Smoke Test")
    # The product's tree: what the tests' own files say changes no build.
    listing = subprocess.run(["git", "ls-tree", "HEAD"], cwd=repo, capture_output=True, text=True,
                             check=True).stdout.splitlines()
    product = "\n".join(line for line in listing if line.split("\t")[1] not in ("tests", "bench", "docs", "README.md"))
    made = SIGNED_CACHE / hashlib.sha256(product.encode()).hexdigest()[:16]
    if not (made / "done").exists():
        shutil.rmtree(SIGNED_CACHE, ignore_errors=True)
        (made / "smoke").mkdir(parents=True)
        (made / "smoke" / "page-port").write_text(f"{PAGE_PORT}\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("RELEASE_")}
        if shutil.which("ccache"):
            env.update({"CMAKE_C_COMPILER_LAUNCHER": "ccache", "CMAKE_CXX_COMPILER_LAUNCHER": "ccache",
                        "CCACHE_BASEDIR": str(work), "CCACHE_NOHASHDIR": "1"})
        make = repo / "tests" / "smoke" / "make_signed_editions.py"
        done = subprocess.run([*LOW_PRIORITY, sys.executable, str(make), str(made / "smoke"), "--work", str(made / "work")],
                              cwd=repo, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=2000)
        assert done.returncode == 0, done.stderr[-3000:]
        (made / "done").touch()
    return made / "smoke"


def free_address():
    """A loopback address of this run's own whose page ports are free."""
    for _ in range(50):
        address = f"127.0.0.{random.randint(2, 250)}"
        probes = [socket.socket() for _ in PORTS]
        try:
            for probe, port in zip(probes, PORTS):
                probe.bind((address, port))
            return address
        except OSError:
            continue
        finally:
            for probe in probes:
                probe.close()
    raise AssertionError("no loopback address with the page ports free")


def serve(orders, *args):
    """page_server.py on a fresh loopback address, once it listens; it
    answers the page with the driver's orders, read from `orders`."""
    address = free_address()
    server = subprocess.Popen([sys.executable, str(PAGE_SERVER), "--port", str(PAGE_PORT), "--address", address,
                               *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env={**os.environ, "SMOKE_SOAK_ORDERS": str(orders)})
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection((address, PAGE_PORT), timeout=1).close()
            return server, address
        except OSError:
            assert server.poll() is None, "the page server ended"
            time.sleep(0.1)
    raise AssertionError("the page server does not listen")


def relay(address, ports):
    return f'"{harness.to_windows_path(RELAY)}" {address} {" ".join(str(port) for port in ports)}'


def driver_temp(tmp_path):
    """The driver's temporary folder, where it writes the page's orders (the
    restart's go-ahead among them) for the page servers to answer."""
    return tmp_path / "temp"


@pytest.fixture
def servers(tmp_path):
    orders = driver_temp(tmp_path) / "KAMBRUL smoke" / "soak-orders.json"
    signed = signed_editions(tmp_path / "signing")
    for root in ("root.der", "timestamp-root.der"):
        harness.wine([str(harness.TESTS_BIN / "trust_test_root.exe"), harness.to_windows_path(signed / "pki" / root)],
                     check=True)
    plain, plain_address = serve(orders)
    redirecting, redirect_address = serve(orders, "--https-port", str(PAGE_PORT + 1), "--cert", str(signed / "pki" / "server.crt"),
                                          "--key", str(signed / "pki" / "server.key"), "--redirect",
                                          "--updates", str(signed / "updates"))
    yield {"signed": signed, "page": relay(plain_address, PORTS[:1]), "redirect": relay(redirect_address, PORTS)}
    for server in (plain, redirecting):
        server.kill()
        server.wait()


def spki_hash(certificate):
    """The certificate's key hash, as the engine's --ignore-certificate-errors-spki-list takes it."""
    key = subprocess.run(["openssl", "x509", "-in", str(certificate), "-pubkey", "-noout"], capture_output=True,
                         check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=key, capture_output=True,
                         check=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def drive(tmp_path, servers, *more):
    """The driver's run on the engine page side; its step lines, the stand-in's record and what it installed."""
    record = tmp_path / "standin-record.jsonl"  # where run_driver's stand-in records
    temp = driver_temp(tmp_path)
    temp.mkdir(exist_ok=True)
    began = time.monotonic()
    try:
        code, all_lines, local, run = run_driver(
            tmp_path, 60,
            extra_env={"STANDIN_ENGINE": "chromium",
                       "TEMP": harness.to_windows_path(temp), "TMP": harness.to_windows_path(temp),
                       "STANDIN_ENGINE_ARGS": f"--ignore-certificate-errors-spki-list="
                                              f"{spki_hash(servers['signed'] / 'pki' / 'server.crt')}",
                       **{name: None for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy")}},
            driver_args=["--page-server", servers["page"], "--redirect-server", servers["redirect"],
                         "--updates", harness.to_windows_path(servers["signed"] / "updates"),
                         "--end-engine-process", f"Z:\\usr\\bin\\python3 {END_ENGINE_PROCESS} {record}", *more])
    finally:
        harness.stop_all_wine_processes()
        for call in standin_runtime.Run(tmp_path, {}).calls("EngineStarted"):
            try:
                os.kill(call["args"][0], signal.SIGKILL)
            except OSError:
                pass
    print(f"the driver's run took {time.monotonic() - began:.0f} s")
    lines = steps_only(all_lines)
    return code, lines, {line[8:].split(": ")[0]: line for line in lines}, run, local


def test_every_page_step_plays_on_the_engine_page_side_the_signed_journey_through_a_redirect(tmp_path, registered,
                                                                                           servers):
    code, lines, by_step, run, local = drive(tmp_path, servers)

    assert [line.split(": ")[0] for line in lines] == [
        "ok      user", "ok      page served", "ok      first start", "ok      installed file",
        "ok      log-on start", "ok      shortcuts", "ok      window", "skipped runtime settings", "ok      bounds",
        "skipped title bar", "ok      caption", "ok      autoplay sound", "skipped media controls",
        "skipped mute button",
        "ok      update refused", "ok      restart", "ok      page again", "skipped memory", "skipped soak",
        "ok      renderer ends", "ok      browser ends", "ok      single copy", "ok      close",
        "ok      offline start", "ok      signed install", "ok      redirected page", "ok      other signer refused",
        "ok      older build refused", "ok      other edition refused", "ok      signed update",
        "passed  every step"]
    assert code == 0
    on_engine = "skipped on the stand-in's engine: "
    outside = "its engine's processes run outside Wine, where the driver cannot read them"
    assert by_step["runtime settings"] == f"skipped runtime settings: {on_engine}{outside}"
    assert by_step["memory"] == f"skipped memory: {on_engine}{outside}"
    assert by_step["soak"] == (f"skipped soak: {on_engine}its player is driven through the scripted stand-in's "
                               "page, not yet through the engine's")
    assert by_step["title bar"] == ("skipped title bar: skipped on the stand-in's engine: Wine draws its own caption "
                                    "and its DWM keeps no window attribute")
    # The tone started unasked: allowed and its clock ran; there is no device to hear it on.
    assert by_step["autoplay sound"] == (f"ok      autoplay sound: allowed and running: \"{NAME} · som: tocando\"; the "
                                         "stand-in's engine plays into no Windows audio device, so whether sound "
                                         "reached one is not shown")
    assert by_step["media controls"] == ("skipped media controls: skipped on the stand-in's engine: Wine has no media "
                                         "session manager")
    assert by_step["update refused"] == f"ok      update refused: \"{NAME} · atualização: endereço inválido\""
    # The page restarted only once the driver gave its go-ahead (the page
    # servers answer the driver's orders): the restart step passed.
    assert by_step["page again"] == f"ok      page again: \"{NAME} · carga 2, versão 1.0.2, loja direto\""
    assert by_step["renderer ends"].endswith(f"showed \"{NAME} · carga 3, versão 1.0.2, loja direto\"")
    # The killed engine may not have stored load 3's count: load 3 or 4.
    assert re.search(f"showing \"{NAME} · carga [34], versão 1.0.2, loja direto\"$", by_step["browser ends"])
    # The offline start saw the engine's own refused connection, then the page.
    assert re.match(f"ok      offline start: \"{NAME} · sem conexão\" while nothing served the page; "
                    f"\"{NAME} · carga [45], ", by_step["offline start"])

    # The signed edition's player address is redirected to another https
    # origin: the program's own load lands there, the script is registered
    # for it and the page loaded once more, and that document reaches the
    # program; the frame of a third origin gets nothing.
    address, landing = f"https://dev.localhost:{PAGE_PORT + 1}/player", f"https://localhost:{PAGE_PORT + 1}/player"
    assert by_step["redirected page"] == (
        f"ok      redirected page: \"{NAME} · origem https://localhost:{PAGE_PORT + 1}, versão 0.0.2, loja direto\", "
        f"then \"{NAME} · quadro: sem KAMBRULApp, sem resposta\"")
    signed_starts = [call["args"] for call in run.calls("NavigationStarting")
                     if call["args"][1] in (address, landing)]
    assert [args[1:3] for args in signed_starts[:4]] == [[address, False], [landing, True], [address, False],
                                                        [landing, True]], signed_starts
    senders = {call["args"][1] for call in run.calls("WebMessageReceived")}
    assert landing in senders and address not in senders

    assert by_step["other signer refused"].startswith(f"ok      other signer refused: \"{NAME} · atualização: "
                                                      "assinatura inválida\"; ")
    assert by_step["older build refused"].startswith(f"ok      older build refused: \"{NAME} · atualização: "
                                                     "versão mais antiga que a instalada\"; ")
    assert by_step["other edition refused"].startswith(f"ok      other edition refused: \"{NAME} · atualização: "
                                                       "edição diferente\"; ")
    assert by_step["signed update"].endswith(f"which shows \"{NAME} · versão 0.0.3 instalada\"")
    assert_nothing_left(local)
