#!/usr/bin/env python3
"""Browser-window benchmark, with the stand-in WebView2 runtime registered in
a Wine prefix of its own. Prints figures; never fails on slowness.

1. Time from process start to the Navigate call (the moment a program hands
   the page address to the browser control), median of RUNS starts, for the
   player and for the minimal WebView2 host (bench/minimal_webview2_host.cpp:
   class, maximised window, runtime DLL, environment, controller, Navigate,
   nothing else), and their ratio. Starts of the programs alternate, so a
   machine that gets busier part-way weighs on all alike.
2. Private memory SETTLE_S seconds after Navigate, in every run, of the
   player, the minimal host, and the minimal host built with the player's
   manifest (so the manifest's share shows apart); the ratio of the player's
   to the last; and the two compared mapping by mapping (medians of the
   runs). Wine reports no private bytes for another process
   (GetProcessMemoryInfo gives 0), so the figure is what Linux counts as the
   program's own: the private resident pages of its process (smaps,
   Private_Clean + Private_Dirty), Wine's own per-process share included.
   The browser's processes are not counted (the stand-in has none).
3. The player's memory and CPU time (user + system, from /proc) over IDLE_S
   seconds of idling: the message loop blocks, so the CPU should be near
   zero.

    bench/browser_window.py [build-dir]      (default $PLAYER_BUILD_DIR or build/windows)

Environment: RUNS (default 7), IDLE_S (default 60), BENCH_WINEPREFIX
(default /tmp/radiokambrul-bench-wine). Starts its own Xvfb unless DISPLAY is set.
"""
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[1]
BUILD_DIR = Path(sys.argv[1] if len(sys.argv) > 1 else
                 os.environ.get("PLAYER_BUILD_DIR", SOURCE_DIR / "build" / "windows")).resolve()
os.environ["PLAYER_BUILD_DIR"] = str(BUILD_DIR)
os.environ["PLAYER_SOURCE_DIR"] = str(SOURCE_DIR)
os.environ["WINEPREFIX"] = os.environ.get("BENCH_WINEPREFIX", "/tmp/radiokambrul-bench-wine")
sys.path.insert(0, str(SOURCE_DIR / "tests" / "system"))

import harness  # noqa: E402
import standin_runtime  # noqa: E402

import own_processes  # noqa: E402  (bench/, beside this file)

RUNS = int(os.environ.get("RUNS", "7"))
IDLE_S = float(os.environ.get("IDLE_S", "60"))
HOST_EXE = BUILD_DIR / "bench" / "minimal_webview2_host.exe"
# The same host carrying the player's manifest.
MANIFEST_HOST_EXE = BUILD_DIR / "bench" / "minimal_webview2_host_manifest.exe"
SETTLE_S = 3  # after Navigate, for the start-up's own work to finish
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
RECORD = Path("/tmp") / f"radiokambrul-bench-record-{os.getpid()}.jsonl"


def wine_env():
    """The prefix's environment, with this run's tag on every Wine process."""
    return own_processes.tag(harness.base_env())


def bench_env():
    env = wine_env()
    env["WINEDEBUG"] = "-all"
    env["STANDIN_RECORD"] = harness.to_windows_path(RECORD)
    return env


def boot_wine():
    """Starts the prefix's services from a process whose output goes nowhere:
    services started by a command whose output is captured would hold its
    pipe open and the capture would never end."""
    subprocess.run(["wineserver", "-p"], env=wine_env())
    subprocess.run(["wine", "wineboot"], env=wine_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def without_log_on_start(player: Path):
    """The installed player records its log-on start in the prefix at every
    start, and Wine's boot starts whatever is recorded there: such a copy
    would hold the single-copy guard and turn the next measured start into
    the "already open" message. The value goes, and a copy the boot started
    is ended."""
    subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run", "/v",
                    player.stem, "/f"], env=wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    own_processes.end(player.name, timeout=30)


def installed_player() -> Path:
    """The player copied to where it installs itself in the prefix's own
    profile, so that it starts as the installed copy does at log-on: straight
    from Wine, with no helper process in between."""
    users = harness.wine_prefix() / "drive_c" / "users"
    local = next(p for p in users.glob("*/AppData/Local") if p.parts[-3] != "Public")
    target = local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(harness.PLAYER_EXE, target)
    return target


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def navigate_at(timeout=60):
    """Wall-clock time (ms) of the first Navigate in the stand-in's record."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if RECORD.exists():
            for line in RECORD.read_text(encoding="utf-8", errors="replace").splitlines():
                try:
                    call = json.loads(line)
                except ValueError:  # a line still being written
                    continue
                if call["call"] == "Navigate":
                    return call["at"]
        time.sleep(0.05)
    raise AssertionError(f"no Navigate within {timeout} s")


def start(exe: Path, args=()):
    RECORD.unlink(missing_ok=True)
    started = time.time() * 1000
    process = subprocess.Popen(["wine", str(exe), *args], env=bench_env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, started


def end(process, exe: Path):
    """Ends the program (the process started here, and any it started) and
    waits until it is gone, keeping Wine itself running (restarting it between
    runs made starts hang at times)."""
    process.kill()
    process.wait()
    own_processes.end(exe.name, timeout=30)


def unix_processes(exe_name):
    """The Unix processes of this run that run the program (others on the
    machine may run programs of the same name)."""
    return [Path("/proc") / str(pid) for pid in own_processes.find(exe_name)]


def time_to_navigate(exe: Path, args=(), timeout=60):
    """(ms from start to Navigate, private memory by mapping SETTLE_S seconds
    later)."""
    process, started = start(exe, args)
    try:
        navigated = navigate_at(timeout) - started
        time.sleep(SETTLE_S)
        return navigated, private_by_mapping(exe.name)
    except AssertionError as failure:
        print(f"{exe.name}: no navigation: {failure}", file=sys.stderr)
        return None, {}
    finally:
        end(process, exe)


def cpu_seconds(exe_name):
    """User plus system CPU time of the Unix processes running the program."""
    total = 0
    for entry in unix_processes(exe_name):
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            continue
    return total / CLOCK_TICKS


def private_bytes(exe_name):
    """Private resident memory of the Unix processes running the program."""
    total = 0
    for entry in unix_processes(exe_name):
        try:
            for line in (entry / "smaps_rollup").read_text().splitlines():
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1]) * 1024
        except OSError:
            continue
    return total or None


def mapping_name(header: str) -> str:
    """What a line of smaps that opens a mapping maps: the file's name (a
    DLL, the executable, a font), or the kind of anonymous memory."""
    fields = header.split(None, 5)
    path = fields[5].strip() if len(fields) > 5 else ""
    if not path:
        return "anonymous (heaps, stacks, Wine's own)"
    return path if path.startswith("[") else Path(path.replace(" (deleted)", "")).name


def private_by_mapping(exe_name):
    """Private resident KiB of the program's Unix processes, by what is
    mapped (summed over mappings of the same name)."""
    found = {}
    for entry in unix_processes(exe_name):
        try:
            lines = (entry / "smaps").read_text().splitlines()
        except OSError:
            continue
        name = None
        for line in lines:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                name = mapping_name(line)
            elif first in ("Private_Clean:", "Private_Dirty:"):
                found[name] = found.get(name, 0) + int(line.split()[1])
    return found


def memory_and_idle_cpu(exe: Path, args=()):
    """(private bytes once the page was opened, after IDLE_S seconds more,
    CPU seconds used meanwhile)."""
    process, _ = start(exe, args)
    try:
        navigate_at()
        time.sleep(SETTLE_S)
        opened = private_bytes(exe.name)
        before = cpu_seconds(exe.name)
        time.sleep(IDLE_S)
        cpu = cpu_seconds(exe.name) - before
        return opened, private_bytes(exe.name), cpu
    finally:
        end(process, exe)


def median_mapping(snapshots):
    """Per mapping name, the median over runs (0 where a run lacks it)."""
    names = set().union(*snapshots) if snapshots else set()
    return {name: median([snap.get(name, 0) for snap in snapshots]) for name in names}


def print_mapping(player, host):
    """The player's private memory against the host's with the same
    manifest, mapping by mapping; differences under 100 KiB summed."""
    rows = sorted(((player.get(n, 0) - host.get(n, 0), n) for n in set(player) | set(host)),
                  key=lambda row: -abs(row[0]))
    print("private memory by mapping (KiB, medians of the runs): player, minimal host with manifest, difference")
    rest = 0
    for difference, name in rows:
        if abs(difference) >= 100:
            print(f"  {name[:52]:52} {player.get(name, 0):7,.0f} {host.get(name, 0):7,.0f} {difference:+7,.0f}")
        else:
            rest += difference
    print(f"  {'every other mapping (each under 100 KiB)':52} {'':7} {'':7} {rest:+7,.0f}")
    total = sum(player.values()) - sum(host.values())
    print(f"  {'total':52} {sum(player.values()):7,.0f} {sum(host.values()):7,.0f} {total:+7,.0f}")


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable,
                               __file__, str(BUILD_DIR)])
    for needed in (harness.PLAYER_EXE, HOST_EXE, MANIFEST_HOST_EXE, standin_runtime.BUILT):
        if not Path(needed).exists():
            sys.exit(f"missing {needed}: build the windows preset first")
    harness.wine_prefix()
    boot_wine()
    standin_runtime.register(standin_runtime.lay_out("bench"))
    player = installed_player()
    without_log_on_start(player)
    programs = {"player": (player, ["--instalou"]), "minimal host": (HOST_EXE, []),
                "minimal host with manifest": (MANIFEST_HOST_EXE, [])}
    times = {name: [] for name in programs}
    maps = {name: [] for name in programs}
    try:
        # Warm-up: file cache, prefix, the player's first-run registry writes.
        for exe, args in programs.values():
            time_to_navigate(exe, args, timeout=180)  # the prefix's first start may take minutes
        for _ in range(RUNS):
            for name, (exe, args) in programs.items():
                navigated, mapping = time_to_navigate(exe, args)
                times[name].append(navigated)
                if mapping:
                    maps[name].append(mapping)
        opened, idled, idle_cpu = memory_and_idle_cpu(player, ["--instalou"])
        host_opened, host_idled, _ = memory_and_idle_cpu(MANIFEST_HOST_EXE)
    finally:
        without_log_on_start(player)
        standin_runtime.unregister()
        own_processes.end()  # the prefix's services and wineserver, if this run started them
        RECORD.unlink(missing_ok=True)

    def show(values):
        return " ".join("-" if v is None else f"{v:.0f}" for v in values)

    def kib(value):
        return "-" if value is None else f"{value / 1024:,.0f} KiB"

    def total_kib(snapshots):
        return [sum(snap.values()) for snap in snapshots]

    player_ms, host_ms = median(times["player"]), median(times["minimal host"])
    print(f"{'size of RadioKAMBRUL.exe (bytes)':48} {harness.PLAYER_EXE.stat().st_size:,}")
    print(f"{'median start to Navigate, player (ms)':48} {'-' if player_ms is None else round(player_ms)}")
    print(f"{'median start to Navigate, minimal host (ms)':48} {'-' if host_ms is None else round(host_ms)}")
    if player_ms and host_ms:
        print(f"{'ratio (player / minimal host)':48} {player_ms / host_ms:.2f}")
    print(f"runs (ms): " + "; ".join(f"{name} {show(times[name])}" for name in programs))
    private = {name: median(total_kib(maps[name])) for name in programs}
    for name in programs:
        print(f"{'private memory, page opened (KiB): ' + name:62} {show([private[name]])}"
              f"   runs: {show(total_kib(maps[name]))}")
    if private["minimal host"] and private["minimal host with manifest"]:
        share = private["minimal host with manifest"] - private["minimal host"]
        print(f"{'the manifest share (host with it - without, KiB)':62} {share:,.0f}")
    if private["player"] and private["minimal host with manifest"]:
        print(f"{'memory ratio (player / minimal host with manifest)':62} "
              f"{private['player'] / private['minimal host with manifest']:.2f}")
    print(f"{'private memory, after %.0f s idle: player' % IDLE_S:48} {kib(idled)} (at its start: {kib(opened)})")
    print(f"{'... minimal host with manifest':48} {kib(host_idled)} (at its start: {kib(host_opened)})")
    print(f"{'CPU while idle for %.0f s (s)' % IDLE_S:48} {idle_cpu:.3f}")
    print_mapping(median_mapping(maps["player"]), median_mapping(maps["minimal host with manifest"]))
    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"({RUNS} alternating runs each after one warm-up; Navigate timed by the stand-in's own clock "
          f"from the moment wine is started; memory {SETTLE_S} s after Navigate; {wine_version} under Xvfb)")


if __name__ == "__main__":
    main()
