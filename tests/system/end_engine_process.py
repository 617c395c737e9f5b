"""Ends the stand-in's engine for a driver under Wine, as a crash would: its
renderer processes, or its browser process. Those are Linux processes, which
a Windows program cannot see; the engine is the last one the stand-in
recorded as started in its record.

    end_engine_process.py <stand-in record> renderer|browser

Prints nothing when it ended something (its output is the driver's); says on
standard error and ends with 1 when there was nothing to end."""
import json
import os
import signal
import sys
from pathlib import Path


def last_engine(record: Path):
    started = [json.loads(line) for line in record.read_text(encoding="utf-8", errors="replace").splitlines()
               if '"EngineStarted"' in line]
    return started[-1]["args"] if started else None


def renderers(profile: str) -> list:
    """The renderers of the engine using `profile` (each names it on its
    command line, which the engine rewrites as one blank-separated string)."""
    found = []
    marker = f"--user-data-dir={profile} ".encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ")
        except OSError:
            continue
        if b"--type=renderer" in command and marker in command:
            found.append(int(entry.name))
    return found


def main() -> int:
    record, kind = Path(sys.argv[1]), sys.argv[2]
    engine = last_engine(record) if record.exists() else None
    if engine is None:
        print("end_engine_process: the stand-in started no engine", file=sys.stderr)
        return 1
    pid, profile = engine[0], engine[1]
    targets = [pid] if kind == "browser" else renderers(profile)
    if not targets:
        print(f"end_engine_process: no {kind} process of engine {pid}", file=sys.stderr)
        return 1
    for target in targets:
        os.kill(target, signal.SIGKILL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
