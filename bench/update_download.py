#!/usr/bin/env python3
"""Self-update download benchmark under Wine: a 256 MB update (and a 16 MB
one) from the loopback HTTPS test server, fetched by the program's update
code and by curl from the same server in the same run. Prints throughput,
the ratio to curl, and the downloading process's peak memory for both sizes
(it should not grow with the size: the body is streamed to the file).

  bench/update_download.py [BUILD_DIR]    (default build/windows)
"""
import os
import pathlib
import re
import shutil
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


def peak_rss_watch(stop, found):
    """Largest VmRSS seen of this run's processes running update_bench (the
    Wine process of the downloader), sampled every 20 ms."""
    while not stop.is_set():
        for pid in own_processes.find("update_bench"):
            try:
                status = pathlib.Path(f"/proc/{pid}/status").read_text()
            except OSError:
                continue
            m = re.search(r"VmHWM:\s+(\d+) kB", status)
            if m:
                found[0] = max(found[0], int(m.group(1)) * 1024)
        time.sleep(0.02)


def run_program(bench_exe, url, work, env):
    exe = work / "Player.exe"
    exe.write_bytes(b"stand-in running build\n")
    for leftover in (work / "Player.exe.velho", work / "Player.exe.novo"):
        leftover.unlink(missing_ok=True)
    found = [0]
    stop = threading.Event()
    watcher = threading.Thread(target=peak_rss_watch, args=(stop, found))
    watcher.start()
    start = time.monotonic()
    out = subprocess.run(["wine", str(bench_exe), url, "Z:" + str(exe).replace("/", "\\")],
                         env=env, capture_output=True, text=True)
    wall = time.monotonic() - start
    stop.set()
    watcher.join()
    fields = dict(kv.split("=", 1) for kv in out.stdout.split() if "=" in kv)
    return float(fields.get("seconds", "nan")), wall, int(fields.get("peak_working_set", 0)), found[0], out


def run_curl(url, root_crt):
    out = subprocess.run(["curl", "-s", "--cacert", str(root_crt), "-o", "/dev/null", "-w", "%{time_total}", url],
                         capture_output=True, text=True, check=True)
    return float(out.stdout)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "windows").resolve()
    bench_exe = build / "bench" / "update_bench.exe"
    trust = build / "tests-bin" / "trust_test_root.exe"
    if not bench_exe.exists():
        sys.exit(f"{bench_exe} missing: build the Windows preset first")
    work = pathlib.Path(tempfile.mkdtemp(prefix="update-bench-"))
    env = own_processes.tag(dict(os.environ, WINEPREFIX=str(work / "prefix"), WINEDEBUG="-all",
                                 WINEDLLOVERRIDES="mscoree,mshtml="))
    try:
        subprocess.run(["wineboot", "-i"], env=env, check=True, capture_output=True)
        pki_dir = pki.make_pki(work / "pki")
        subprocess.run(["wine", str(trust), str(pki_dir / "root.der")], env=env, check=True)
        trusted, untrusted = server.start_servers(pki_dir, work / "serve")
        try:
            port = trusted.server_port
            for size_mb in (16, 256):
                url = f"https://localhost:{port}/bytes/{size_mb * MB}/big.exe"
                seconds, wall, peak_ws, peak_rss, out = run_program(bench_exe, url, work, env)
                if out.returncode != 0:
                    print(out.stdout, out.stderr)
                    sys.exit("download failed")
                curl_seconds = run_curl(url, pki_dir / "root.crt")
                print(f"{size_mb:4d} MB: update {size_mb / seconds:7.1f} MB/s ({seconds:.2f} s, {wall:.2f} s with Wine start), "
                      f"curl {size_mb / curl_seconds:7.1f} MB/s ({curl_seconds:.2f} s), "
                      f"ratio update/curl {curl_seconds / seconds:.2f}; "
                      f"peak working set {peak_ws / MB:.1f} MB, peak RSS of the Wine process {peak_rss / MB:.1f} MB")
        finally:
            trusted.stop()
            untrusted.stop()
    finally:
        own_processes.end()  # the prefix's services and wineserver, started by this run
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
