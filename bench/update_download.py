#!/usr/bin/env python3
"""Self-update download benchmark under Wine: the program's update code
(bench/update_bench.cpp, the whole update through its seam: request, body
to the new-build file, program check, flush, exchange) against the floor, a
bare WinHTTP loop (bench/winhttp_floor.cpp: open, send, receive, read into a
1 MiB buffer, write to a file), fetching the same body from the same
loopback HTTPS server in alternating runs. curl is a reference line only: its
TLS is not what a Windows program reaches.

Two servers: the project's update test server (tests/update-server, which
writes 4 KiB pieces) and the same server writing 64 KiB pieces. Bodies of
16 and 256 MB, starting with a small whole program so that they pass the
program check. Prints each run's figures, the medians, the ratio
update/floor of the download (request to the body in the file), the whole
update's throughput beside it (the flush to the disk weighs there), and the
update's peak memory (it should not
grow with the size: the body is streamed to the file).

  bench/update_download.py [BUILD_DIR]    (default build/windows)

Environment: ROUNDS (default 5) alternating rounds per server and size;
SIZES_MB (default 16,256).
"""
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "update-server"))
import pki  # noqa: E402
import server  # noqa: E402

import own_processes  # noqa: E402  (bench/, beside this file)

MB = 1024 * 1024
ROUNDS = int(os.environ.get("ROUNDS", "5"))
SIZES_MB = [int(s) for s in os.environ.get("SIZES_MB", "16,256").split(",")]


class WidePieceHandler(server.Handler):
    """The test server's generated body written in 64 KiB pieces."""

    def _stream(self, n):
        self._start_body(n)
        pending = b""
        for piece in server.pattern(n, self._head()):
            pending += piece
            if len(pending) >= 64 * 1024:
                self.wfile.write(pending)
                pending = b""
        if pending:
            self.wfile.write(pending)


HANDLERS = {"test server, 4 KiB pieces": server.Handler, "64 KiB pieces": WidePieceHandler}


def serve(pki_dir, work):
    """Runs in a process of its own (so that this one's threads never hold
    its interpreter lock): both servers, each serving a folder with the small
    program as head.bin; prints their ports, serves until stdin closes."""
    pki_dir, work = pathlib.Path(pki_dir), pathlib.Path(work)
    chain = pki_dir / "server-chain.crt"
    chain.write_text((pki_dir / "server.crt").read_text() + (pki_dir / "root.crt").read_text())
    ports = []
    for index, handler in enumerate(HANDLERS.values()):
        files = work / f"serve-{index}"
        files.mkdir(parents=True, exist_ok=True)
        instance = server.Server(str(chain), str(pki_dir / "server.key"), str(files / "requests.log"), str(files))
        instance.RequestHandlerClass = handler
        ports.append(str(instance.start().server_port))
    print(" ".join(ports), flush=True)
    sys.stdin.read()


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def peak_rss_watch(stop, found):
    """Largest VmHWM seen of this run's processes running update_bench (the
    Wine process of the downloader), sampled every 20 ms; the processes are
    looked for until found, then only they are read."""
    pids = []
    while not stop.is_set():
        pids = pids or own_processes.find("update_bench")
        for pid in pids:
            try:
                status = pathlib.Path(f"/proc/{pid}/status").read_text()
            except OSError:
                continue
            m = re.search(r"VmHWM:\s+(\d+) kB", status)
            if m:
                found[0] = max(found[0], int(m.group(1)) * 1024)
        time.sleep(0.02)


def fields_of(out):
    return dict(kv.split("=", 1) for kv in out.stdout.split() if "=" in kv)


def run_update(bench_exe, url, work, env):
    """(seconds to the body being in the file, seconds of the whole update,
    seconds of WinHTTP's first load, peak working set, peak RSS of the Wine
    process)."""
    exe = work / "Player.exe"
    exe.write_bytes(b"stand-in running build\n")
    for leftover in (work / "Player.exe.velho", work / "Player.exe.novo"):
        leftover.unlink(missing_ok=True)
    found = [0]
    stop = threading.Event()
    watcher = threading.Thread(target=peak_rss_watch, args=(stop, found))
    watcher.start()
    out = subprocess.run(["wine", str(bench_exe), url, windows_path(exe)], env=env, capture_output=True, text=True)
    stop.set()
    watcher.join()
    if out.returncode != 0:
        sys.exit(f"update failed: {out.stdout} {out.stderr[-2000:]}")
    fields = fields_of(out)
    return (float(fields["download_seconds"]), float(fields["seconds"]), float(fields["winhttp_load_seconds"]),
            int(fields["peak_working_set"]), found[0])


def run_floor(floor_exe, url, work, env):
    target = work / "floor.bin"
    out = subprocess.run(["wine", str(floor_exe), url, windows_path(target)], env=env, capture_output=True,
                         text=True)
    target.unlink(missing_ok=True)
    if out.returncode != 0:
        sys.exit(f"floor failed: {out.stdout} {out.stderr[-2000:]}")
    return float(fields_of(out)["seconds"])


def run_curl(url, root_crt):
    out = subprocess.run(["curl", "-s", "--cacert", str(root_crt), "-o", "/dev/null", "-w", "%{time_total}", url],
                         capture_output=True, text=True, check=True)
    return float(out.stdout)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "windows").resolve()
    bench_exe = build / "bench" / "update_bench.exe"
    floor_exe = build / "bench" / "winhttp_floor.exe"
    trust = build / "tests-bin" / "trust_test_root.exe"
    small_program = build / "tests" / "update-server" / "small_program.exe"
    for needed in (bench_exe, floor_exe, trust, small_program):
        if not needed.exists():
            sys.exit(f"{needed} missing: build the Windows preset first")
    work = pathlib.Path(tempfile.mkdtemp(prefix="update-bench-"))
    env = own_processes.tag(dict(os.environ, WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all",
                                 WINEDLLOVERRIDES="mscoree,mshtml="))
    servers = None
    try:
        subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True)
        pki_dir = pki.make_pki(work / "pki")
        subprocess.run(["wine", str(trust), str(pki_dir / "root.der")], env=env, check=True)
        for index in range(len(HANDLERS)):
            # Generated bodies start with a whole small program, as the
            # update tests serve them.
            (work / f"serve-{index}").mkdir()
            shutil.copyfile(small_program, work / f"serve-{index}" / "head.bin")
        servers = subprocess.Popen([sys.executable, __file__, "--serve", str(pki_dir), str(work)],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ports = servers.stdout.readline().split()
        results = []
        for name, port in zip(HANDLERS, ports):
            for size_mb in SIZES_MB:
                url = f"https://localhost:{port}/bytes/{size_mb * MB}/big.exe"
                run_floor(floor_exe, url, work, env)  # warm-up: file cache, the server's first body
                update_s, whole_s, loads, floor_s, curl_s, peaks = [], [], [], [], [], []
                for round_number in range(ROUNDS):
                    # Who goes first changes every round.
                    if round_number % 2:
                        floor_s.append(run_floor(floor_exe, url, work, env))
                    seconds, whole, load, peak_ws, peak_rss = run_update(bench_exe, url, work, env)
                    update_s.append(seconds)
                    whole_s.append(whole)
                    loads.append(load)
                    peaks.append((peak_ws, peak_rss))
                    if not round_number % 2:
                        floor_s.append(run_floor(floor_exe, url, work, env))
                    curl_s.append(run_curl(url, pki_dir / "root.crt"))
                results.append((name, size_mb, update_s, whole_s, loads, floor_s, curl_s, peaks))
                report(*results[-1])
        ratios = [statistics.median(f) / statistics.median(u) for _, _, u, _, _, f, _, _ in results]
        print(f"lowest ratio update/floor: {min(ratios):.2f}")
    finally:
        if servers:
            servers.stdin.close()
            servers.wait()
        own_processes.end()  # the prefix's services and wineserver, started by this run
        shutil.rmtree(work, ignore_errors=True)


def report(name, size_mb, update_s, whole_s, loads, floor_s, curl_s, peaks):
    def speeds(values):
        return " ".join(f"{size_mb / s:.0f}" for s in values)

    update_m, whole_m, floor_m, curl_m = (statistics.median(v) for v in (update_s, whole_s, floor_s, curl_s))
    peak_ws = max(p[0] for p in peaks)
    peak_rss = max(p[1] for p in peaks)
    print(f"{name}, {size_mb} MB ({len(update_s)} alternating rounds)")
    print(f"  update, download       median {size_mb / update_m:6.1f} MB/s  runs: {speeds(update_s)}")
    print(f"  WinHTTP loop           median {size_mb / floor_m:6.1f} MB/s  runs: {speeds(floor_s)}")
    print(f"  ratio update/WinHTTP loop {floor_m / update_m:.2f}")
    print(f"  update, whole          median {size_mb / whole_m:6.1f} MB/s  runs: {speeds(whole_s)}"
          "  (check, flush to the disk, exchange included)")
    print(f"  WinHTTP's first load in the update, not timed above: median {statistics.median(loads) * 1000:.0f} ms")
    print(f"  curl (reference)       median {size_mb / curl_m:6.1f} MB/s  runs: {speeds(curl_s)}")
    print(f"  update's peak working set {peak_ws / MB:.1f} MB, peak RSS of its Wine process {peak_rss / MB:.1f} MB")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--serve"]:
        serve(*sys.argv[2:4])
    else:
        main()
