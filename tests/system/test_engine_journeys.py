"""The listener's page journeys on a real engine: the real executable under
Wine with the stand-in runtime's engine page side (STANDIN_ENGINE=chromium),
a headless Chromium that runs the station's page, its frames, the program's
document-start scripts and its replies. Pages are served over https at the
player's real address (engine_pages.py) and report what they saw; the test
reads those reports, the window caption and the stand-in's record, every
wait bounded."""
import os
import signal
import time
from pathlib import Path

import pytest

import engine_pages
import harness
import standin_runtime
from engine_pages import PLAYER_HOST
from harness import DISPLAY_NAME, SEPARATOR

PLAYER = f"https://{PLAYER_HOST}/player"
OTHER_SITE = "https://outro-site.test"
NEW_ORIGIN = "https://novo.radiokambrul.com.br"

# The player page: the interface's object, the device record, a call and its
# reply; a frame of another site; then, when asked, another site's page.
PLAYER_PAGE = """<title>Player de teste</title>
<iframe src="https://outro-site.test/quadro"></iframe>
<script>
report('app', typeof window.KAMBRULApp);
if (window.KAMBRULApp) report('info', JSON.parse(KAMBRULApp.info()));
window.kbTitle('Samba ao vivo').then(function (v) { report('reply', v === null ? 'resolved' : String(v)); },
                                     function (e) { report('reply', 'rejected: ' + e); });
// Once the frame has made its call, one more of our own: its reply comes
// after the program has dealt with the frame's.
window.addEventListener('message', function (event) {
  if (event.data !== 'frame-called') return;
  window.kbTitle('Depois do quadro').then(function () { report('after-frame', 'resolved'); });
});
</script>"""

FRAME_PAGE = """<script>
report('frame-app', typeof window.KAMBRULApp);
if (typeof window.kbTitle === 'function') {
  window.kbTitle('Do quadro').then(function () { report('frame-reply', 'resolved'); },
                                   function () { report('frame-reply', 'rejected'); });
}
parent.postMessage('frame-called', '*');
</script>"""


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    server = engine_pages.PageServer(tmp_path_factory.mktemp("engine-pages"))
    server.pick_address()
    yield server
    server.stop()


@pytest.fixture
def served(pages):
    pages.clear()
    if not pages.up:
        pages.start()
    return pages


def start(programs, tmp_path, pages):
    exe, env = harness.install_copy(tmp_path)
    run = standin_runtime.Run(tmp_path, env)
    run.env["STANDIN_ENGINE"] = "chromium"
    run.env["STANDIN_ENGINE_ARGS"] = pages.engine_args()
    program = programs(exe, env=run.env)
    return program, run


def replies(run) -> list:
    return [c["args"][0] for c in run.calls("ExecuteScript") if c["args"][0].startswith("window._rpc[")]


def wait_for_title(program, title, timeout=60):
    deadline = time.monotonic() + timeout
    seen = set()
    while time.monotonic() < deadline:
        for window in program.windows():
            seen.add(harness.window_title(window))
            if harness.window_title(window) == title:
                return
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r} within {timeout} s; saw {sorted(seen)}")


def engine_processes(run) -> list:
    """The engine's process and all it started (its renderers among them)."""
    root = run.wait_for_call("EngineStarted")[-1]["args"][0]
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
                parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    family = {root}
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in family and pid not in family:
                family.add(pid)
                grew = True
    return sorted(family)


def renderers(run) -> list:
    found = []
    for pid in engine_processes(run):
        try:
            command = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if b"--type=renderer" in command and not any(arg.startswith(b"--extension-process") for arg in command):
            found.append(pid)
    return found


def test_the_player_page_reaches_the_interface_and_frames_and_other_sites_do_not(programs, tmp_path, served,
                                                                                 registered):
    served.serve(PLAYER_HOST, "/player", PLAYER_PAGE)
    served.serve("outro-site.test", "/quadro", FRAME_PAGE)
    program, run = start(programs, tmp_path, served)

    assert served.wait_for_report("app", PLAYER_HOST)[0][2] == "object"
    assert served.wait_for_report("reply", PLAYER_HOST)[0][2] == "resolved"
    record = served.wait_for_report("info", PLAYER_HOST)[0][2]
    assert record["app"] == "1.0.2" and record["loja"] == "direto"
    assert set(record) == {"app", "ligadoMin", "livreMb", "loja", "modelo", "totalMb", "windows"}

    # The frame of another site: no object; its call reached the program
    # (from the frame's own address) and got no answer.
    assert served.wait_for_report("frame-app", "outro-site.test")[0][2] == "undefined"
    served.wait_for_report("after-frame", PLAYER_HOST)
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "Depois do quadro")
    sources = [c["args"][1] for c in run.calls("WebMessageReceived")]
    assert f"{OTHER_SITE}/quadro" in sources
    assert len(replies(run)) == 2, replies(run)
    assert not served.reported("frame-reply")
