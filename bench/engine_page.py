#!/usr/bin/env python3
"""The engine page side's figures: the real executable under Wine on the
stand-in runtime with a headless Chromium behind it (STANDIN_ENGINE=chromium).
Prints figures; never fails on slowness.

1. Start -> page loaded: from the process start to the player page's first
   report (its script ran, KAMBRULApp in place), median of RUNS starts.
2. Call -> reply: CALLS calls of kbTitle made one after another by the page,
   each timed in the page from the call to its promise settling (the
   message to the program, the program's reply script back through the
   engine), median and 90th percentile per call, over the runs.

    bench/engine_page.py [build-dir]      (default $PLAYER_BUILD_DIR or build/windows)

Environment: RUNS (default 5), CALLS (default 50). Uses the tests' Wine prefix
(<build>/wineprefix) and its own Xvfb unless DISPLAY is set; the page server
listens on a free loopback port that the engine maps the player's name to,
so any user runs it.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
if len(sys.argv) > 1:
    os.environ["PLAYER_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
sys.path.insert(0, str(SOURCE / "tests" / "system"))
import engine_pages  # noqa: E402
import harness  # noqa: E402
import standin_runtime  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
CALLS = int(os.environ.get("CALLS", "50"))

PAGE = """<script>
report('loaded', true);
(async function () {
  var times = [];
  for (var i = 0; i < %d; i++) {
    var t0 = performance.now();
    await window.kbTitle('Chamada ' + i);
    times.push(performance.now() - t0);
  }
  report('calls', times);
})();
</script>""" % CALLS


def one_run(work: Path, pages) -> tuple:
    exe, env = harness.install_copy(work)
    run = standin_runtime.Run(work, env)
    run.env["STANDIN_ENGINE"] = "chromium"
    run.env["STANDIN_ENGINE_ARGS"] = pages.engine_args()
    pages.clear()
    pages.serve(engine_pages.PLAYER_HOST, "/player", PAGE)
    started = time.monotonic()
    program = harness.Program(exe, env=run.env, log_dir=work / "logs")
    try:
        pages.wait_for_report("loaded", timeout=120)
        loaded = time.monotonic() - started
        calls = pages.wait_for_report("calls", timeout=300)[0][2]
        return loaded, calls
    finally:
        program.stop()
        harness.stop_all_wine_processes()


def main():
    display = None
    if not os.environ.get("DISPLAY"):
        display = subprocess.Popen(["Xvfb", ":87", "-screen", "0", "1280x1024x24"], stderr=subprocess.DEVNULL)
        os.environ["DISPLAY"] = ":87"
    standin_runtime.register(standin_runtime.lay_out("engine-bench"))
    with tempfile.TemporaryDirectory() as temporary:
        pages = engine_pages.PageServer(Path(temporary) / "pages")
        pages.start()
        loads, calls = [], []
        try:
            for index in range(RUNS):
                loaded, times = one_run(Path(temporary) / f"run-{index}", pages)
                loads.append(loaded)
                calls += times
                print(f"run {index + 1}: page loaded {loaded:.2f} s after start; "
                      f"call->reply median {statistics.median(times):.2f} ms", flush=True)
        finally:
            pages.stop()
            standin_runtime.unregister()
            if display:
                display.terminate()
    calls.sort()
    print(f"start -> page loaded: median {statistics.median(loads):.2f} s of {len(loads)} starts "
          f"(min {min(loads):.2f}, max {max(loads):.2f})")
    print(f"call -> reply: median {statistics.median(calls):.2f} ms, "
          f"90th percentile {calls[int(len(calls) * 0.9)]:.2f} ms, max {calls[-1]:.2f} ms of {len(calls)} calls")


if __name__ == "__main__":
    main()
