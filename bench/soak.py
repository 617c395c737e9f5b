#!/usr/bin/env python3
"""Soak: the real player under Wine with the stand-in runtime, driven through
a compressed week of a listener's doings, sampled every 1,000 events.

    cmake --build build/windows -j2     # the program, the stand-in runtime, bench/soak_driver.exe
    bench/soak.py [build-dir]

Events, interleaved in a fixed pseudo-random order: now-playing titles from
the page (kbTitle), mute toggles (the taskbar preview's button), minimise and
restore cycles, theme switches (AppsUseLightTheme and the setting-change
broadcast), page reloads (the page's own navigation to the player page) and
offline periods (the renderer ends, the program's reload fails for want of a
connection, its retry 2 s later loads the page). The page's doings reach the
stand-in as batches of lines (STANDIN_WEB_MESSAGES_FOLLOW); the desktop's
go through bench/soak_driver.exe, which also reads the player's handle count
and GDI and USER objects (GetGuiResources) from inside Wine. Private memory
is what Linux counts as the process's own (smaps: Private_Clean +
Private_Dirty): Wine answers no private bytes for another process.

Offline periods are spaced OFFLINE_EVERY_S apart (default 210 s): each costs
one of the recoveries the program allows (three in ten minutes), and a
fourth inside ten minutes would, by design, leave the page as it is.

Environment: TITLES (10000), MUTES (1000), CYCLES (1000), THEMES (200),
RELOADS (50), OFFLINE (200, at most one per OFFLINE_EVERY_S), BENCH_WINEPREFIX
(default /tmp/radiokambrul-bench-wine). Starts its own Xvfb unless DISPLAY is set.
Prints figures; never fails on slowness.
"""
import json
import os
import random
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

import browser_window  # noqa: E402  (bench/: the prefix, the installed copy, process lookup)
import own_processes  # noqa: E402

COUNTS = {"title": int(os.environ.get("TITLES", "10000")), "mute": int(os.environ.get("MUTES", "1000")),
          "cycle": int(os.environ.get("CYCLES", "1000")), "theme": int(os.environ.get("THEMES", "200")),
          "reload": int(os.environ.get("RELOADS", "50")), "offline": int(os.environ.get("OFFLINE", "200"))}
OFFLINE_EVERY_S = float(os.environ.get("OFFLINE_EVERY_S", "210"))
SAMPLE_EVERY = 1000
BATCH = 50  # page-side lines per batch file
DRIVER_EXE = BUILD_DIR / "bench" / "soak_driver.exe"
WORK = Path("/tmp") / f"radiokambrul-soak-{os.getpid()}"
RECORD = WORK / "record.jsonl"
LOADS = WORK / "loads.txt"
FOLLOW = WORK / "follow"
RENDER_PROCESS_EXITED = 1
CANNOT_CONNECT = 12


def request(number, method, *params):
    return json.dumps({"id": number, "method": method, "params": list(params)}, separators=(",", ":"))


class Record:
    """The stand-in's record, read on from where the last look stopped."""

    def __init__(self, path):
        self.path, self.offset, self.counts = path, 0, {}

    def update(self):
        if not self.path.exists():
            return
        with open(self.path, "rb") as record:
            record.seek(self.offset)
            data = record.read()
        end = data.rfind(b"\n") + 1  # whole lines only
        self.offset += end
        for line in data[:end].splitlines():
            try:
                call = json.loads(line)["call"]
            except ValueError:
                continue
            self.counts[call] = self.counts.get(call, 0) + 1

    def count(self, call):
        self.update()
        return self.counts.get(call, 0)

    def wait_for(self, call, count, timeout=120):
        deadline = time.monotonic() + timeout
        while self.count(call) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"{call}: {self.count(call)} of {count} within {timeout} s")
            time.sleep(0.05)


class Driver:
    def __init__(self, env):
        self.process = subprocess.Popen(["wine", str(DRIVER_EXE)], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def __call__(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


class PageSide:
    """Lines for the stand-in's page, handed over a batch at a time."""

    def __init__(self):
        FOLLOW.mkdir(parents=True)
        self.pending, self.batches = [], 0

    def add(self, line):
        self.pending.append(line)
        if len(self.pending) >= BATCH:
            self.flush()

    def flush(self):
        if not self.pending:
            return
        self.batches += 1
        part = FOLLOW / f"{self.batches}.part"
        part.write_text("\n".join(self.pending), encoding="utf-8")
        part.rename(FOLLOW / f"{self.batches}.txt")  # appears whole
        self.pending = []


def schedule():
    events = [kind for kind, count in COUNTS.items() if kind != "offline" for _ in range(count)]
    random.Random(7).shuffle(events)
    return events


def sample(driver, exe_name):
    fields = driver("sample").split()
    handles, gdi, user, wine_private = (int(f) for f in fields) if len(fields) == 4 else (None,) * 4
    return {"handles": handles, "gdi": gdi, "user": user, "wine_private": wine_private,
            "private": browser_window.private_bytes(exe_name)}


def show(value):
    return "-" if value is None or value < 0 else f"{value:,}"


def main():
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable,
                               __file__, str(BUILD_DIR)])
    for needed in (harness.PLAYER_EXE, DRIVER_EXE, standin_runtime.BUILT):
        if not Path(needed).exists():
            sys.exit(f"missing {needed}: build the windows preset first")
    WORK.mkdir(parents=True)
    LOADS.write_text("\n", encoding="utf-8")  # the first load succeeds
    harness.wine_prefix()
    browser_window.boot_wine()
    standin_runtime.register(standin_runtime.lay_out("bench"))
    player = browser_window.installed_player()
    browser_window.without_log_on_start(player)
    env = browser_window.wine_env()
    env["WINEDEBUG"] = "-all"
    env.update(STANDIN_RECORD=harness.to_windows_path(RECORD), STANDIN_LOADS=harness.to_windows_path(LOADS),
               STANDIN_WEB_MESSAGES_FOLLOW=harness.to_windows_path(FOLLOW))
    record, page = Record(RECORD), PageSide()
    process = subprocess.Popen(["wine", str(player), "--instalou"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    driver = None
    samples, done = [], {kind: 0 for kind in COUNTS}
    started = time.monotonic()
    try:
        record.wait_for("NavigationCompleted", 1, timeout=180)
        driver = Driver(env)
        while driver("taskbar-created") != "ok":
            time.sleep(0.2)
        samples.append((0, sample(driver, player.name)))
        next_offline = time.monotonic() + OFFLINE_EVERY_S
        titles = loads_expected = 0
        navigations = record.count("NavigationCompleted")
        events = schedule()
        for number, kind in enumerate(events, 1):
            if kind == "title":
                titles += 1
                page.add(request(titles, "kbTitle", f"Faixa {titles} \u00b7 Artista {titles % 97}"))
            elif kind == "reload":
                page.add(f"navigate:{harness.PLAYER_URL}")
                navigations += 1
            elif kind == "mute":
                assert driver("mute-click") == "ok"
            elif kind == "cycle":
                assert driver("minimise-restore") == "ok"
            elif kind == "theme":
                assert driver(f"theme {done['theme'] % 2}") == "ok"
            done[kind] += 1
            if done["offline"] < COUNTS["offline"] and time.monotonic() >= next_offline:
                # The renderer ends; the program's reload finds no connection;
                # its retry 2 s later loads the page.
                page.flush()
                record.wait_for("WebMessageReceived", titles)
                with open(LOADS, "a", encoding="utf-8") as loads:
                    loads.write(f"fail {CANNOT_CONNECT}\n\n")
                page.add(f"process-failed:{RENDER_PROCESS_EXITED}")
                page.flush()
                navigations += 2
                record.wait_for("NavigationCompleted", navigations, timeout=60)
                done["offline"] += 1
                next_offline = time.monotonic() + OFFLINE_EVERY_S
            if number % SAMPLE_EVERY == 0 or number == len(events):
                page.flush()
                record.wait_for("WebMessageReceived", titles)
                record.wait_for("NavigationCompleted", navigations)
                samples.append((number, sample(driver, player.name)))
                s = samples[-1][1]
                print(f"{number:>6} events {time.monotonic() - started:6.0f} s: handles {show(s['handles'])}, "
                      f"GDI {show(s['gdi'])}, USER {show(s['user'])}, private {show(s['private'])} B",
                      flush=True)
        alive = process.poll() is None
    finally:
        if driver:
            driver.close()
        process.kill()
        process.wait()
        own_processes.end(player.name, timeout=30)
        browser_window.without_log_on_start(player)
        standin_runtime.unregister()
        own_processes.end()

    print()
    print(f"events: {done['title']:,} titles, {done['mute']:,} mute toggles, {done['cycle']:,} minimise/restore "
          f"cycles, {done['theme']:,} theme switches, {done['reload']:,} page reloads, {done['offline']:,} "
          f"offline periods with a retry; {time.monotonic() - started:.0f} s; player still running: {alive}")
    print(f"mute calls seen by the runtime: {record.count('put_IsMuted')}, "
          f"memory-target calls: {record.count('put_MemoryUsageTargetLevel')}")
    warm, last = samples[1][1], samples[-1][1]
    print(f"growth from the first sample after warm-up ({samples[1][0]:,} events) to the last "
          f"({samples[-1][0]:,}):")
    for key, label in (("handles", "handles"), ("gdi", "GDI objects"), ("user", "USER objects"),
                       ("private", "private bytes (Linux)"), ("wine_private", "private bytes (Wine)")):
        a, b = warm[key], last[key]
        if a is None or b is None or a < 0 or b < 0 or (key == "wine_private" and a == 0):
            print(f"  {label}: Wine does not answer")
        else:
            print(f"  {label}: {a:,} -> {b:,} ({b - a:+,})")
    print(f"({subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()} under Xvfb; "
          f"record and batches in {WORK})")


if __name__ == "__main__":
    main()
