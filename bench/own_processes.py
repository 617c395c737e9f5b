"""The processes a benchmark run started, and only those.

Every Wine process a run starts is given the run's tag in its environment;
Wine hands the environment on to what it starts on the run's behalf (the
program's own child processes, the prefix's services, the wineserver it
launched), and to nothing else. The run ends exactly those, by process id,
so that other runs, other prefixes and other users' programs of the same
name are never touched."""
import os
import signal
import time
from pathlib import Path

NAME = "RADIOKAMBRUL_BENCH_RUN"


def tag(env: dict) -> dict:
    """`env` with this run's tag added."""
    return dict(env, **{NAME: str(os.getpid())})


def find(exe_name: str = "") -> list:
    """Process ids carrying this run's tag (running `exe_name`, when given)."""
    marker = f"{NAME}={os.getpid()}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if marker not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            if exe_name and exe_name.encode() not in (entry / "cmdline").read_bytes():
                continue
        except OSError:  # gone, or not ours to read
            continue
        found.append(int(entry.name))
    return found


def end(exe_name: str = "", timeout: float = 10) -> None:
    """Ends this run's processes (those running `exe_name`, when given):
    asked first, then killed if still there after `timeout` seconds."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in find(exe_name):
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + timeout
        while find(exe_name) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not find(exe_name):
            return
