#!/usr/bin/env python3
"""Browser-window benchmark, with the stand-in WebView2 runtime registered in
a Wine prefix of its own. Prints two figures; never fails on slowness.

1. Time from process start to the Navigate call (the moment the program
   hands the player address to the browser control), median of RUNS starts,
   as a ratio to the time a minimal Win32 program (bench/minimal_window.exe)
   takes to show its window.
2. The program's CPU time while idle for IDLE_S seconds (default 60) after
   the page was opened: the message loop blocks, so it should be near zero.

    bench/browser_window.py [build-dir]      (default $PLAYER_BUILD_DIR or build/windows)

Environment: RUNS (default 5), IDLE_S (default 60), BENCH_WINEPREFIX
(default /tmp/radiokambrul-bench-wine). Starts its own Xvfb unless DISPLAY is set.
"""
import os
import subprocess
import sys
import tempfile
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

RUNS = int(os.environ.get("RUNS", "5"))
IDLE_S = float(os.environ.get("IDLE_S", "60"))
MINIMAL_EXE = BUILD_DIR / "bench" / "minimal_window.exe"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def boot_wine():
    """Starts the prefix's services from a process whose output goes nowhere:
    services started by a command whose output is captured would hold its
    pipe open and the capture would never end."""
    subprocess.run(["wineserver", "-p"], env=harness.base_env())
    subprocess.run(["wine", "wineboot"], env=harness.base_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def player_start(folder: Path):
    """Starts the installed copy with the stand-in; gives (program, run, start time in ms)."""
    exe, env = harness.install_copy(folder)
    env["WINEDEBUG"] = "-all"
    run = standin_runtime.Run(folder, env)
    started = time.time() * 1000
    program = harness.Program(exe, ["--instalou"], env=run.env, log_dir=folder, name="player")
    return program, run, started


def time_to_navigate():
    with tempfile.TemporaryDirectory() as folder:
        program, run, started = player_start(Path(folder))
        try:
            navigate = run.wait_for_call("Navigate", timeout=60)[0]
            return navigate["at"] - started
        except AssertionError as failure:
            print(f"no navigation: {failure}; message boxes {program.message_boxes()}; "
                  f"running {program.running()}; log {program.log()[-800:]!r}", file=sys.stderr)
            return None
        finally:
            end_player(program)


def end_player(program):
    """Ends the player and waits until its process is gone, keeping Wine
    itself running (restarting it between runs made starts hang at times)."""
    program.stop()
    subprocess.run(["wine", "taskkill", "/f", "/im", "RadioKAMBRUL.exe"], env=harness.base_env(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    deadline = time.monotonic() + 30
    while any_player_process() and time.monotonic() < deadline:
        time.sleep(0.1)


def any_player_process():
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and b"RadioKAMBRUL.exe" in (entry / "cmdline").read_bytes():
                return True
        except OSError:
            continue
    return False


def time_to_minimal_window():
    started = time.monotonic()
    process = subprocess.Popen(["wine", str(MINIMAL_EXE)], env=harness.base_env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - started < 60:
            for window in harness.find_windows("Minimal window"):
                if harness.window_geometry(window)["WIDTH"] >= 900:
                    return (time.monotonic() - started) * 1000
            time.sleep(0.02)
        return None
    finally:
        process.kill()
        process.wait()


def program_cpu_seconds(mark_exe="RadioKAMBRUL.exe"):
    """User plus system CPU time of the Unix processes running the program."""
    total = 0
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if mark_exe.encode() not in (entry / "cmdline").read_bytes():
                continue
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            continue
    return total / CLOCK_TICKS


def idle_cpu():
    with tempfile.TemporaryDirectory() as folder:
        program, run, _ = player_start(Path(folder))
        try:
            run.wait_for_call("Navigate", timeout=60)
            time.sleep(3)  # let the start-up's own work finish
            before = program_cpu_seconds()
            time.sleep(IDLE_S)
            return program_cpu_seconds() - before
        finally:
            end_player(program)


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable,
                               __file__, str(BUILD_DIR)])
    for needed in (harness.PLAYER_EXE, MINIMAL_EXE, standin_runtime.BUILT):
        if not Path(needed).exists():
            sys.exit(f"missing {needed}: build the windows preset first")
    harness.wine_prefix()
    boot_wine()
    standin_runtime.register(standin_runtime.lay_out("bench"))
    try:
        time_to_navigate()  # warm-up: file cache, prefix
        time_to_minimal_window()
        navigate = [time_to_navigate() for _ in range(RUNS)]
        minimal = [time_to_minimal_window() for _ in range(RUNS)]
        idle = idle_cpu()
    finally:
        standin_runtime.unregister()
        harness.stop_all_wine_processes()

    def show(values):
        return " ".join("-" if v is None else f"{v:.0f}" for v in values)

    player_ms, minimal_ms = median(navigate), median(minimal)
    print(f"{'median start to Navigate (ms)':40} {player_ms if player_ms is None else round(player_ms)}")
    print(f"{'median start to minimal window (ms)':40} {minimal_ms if minimal_ms is None else round(minimal_ms)}")
    if player_ms and minimal_ms:
        print(f"{'ratio (player / minimal)':40} {player_ms / minimal_ms:.2f}")
    print(f"{'CPU while idle for %.0f s (s)' % IDLE_S:40} {idle:.3f}")
    print(f"runs (ms): player {show(navigate)}; minimal {show(minimal)}")
    print(f"({RUNS} runs each after one warm-up; Navigate timed by the stand-in's own clock, "
          f"the minimal window polled every 20 ms; wine {subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()} under Xvfb)")


if __name__ == "__main__":
    main()
