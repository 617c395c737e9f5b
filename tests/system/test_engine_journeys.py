"""The listener's page journeys on a real engine: the real executable under
Wine with the stand-in runtime's engine page side (STANDIN_ENGINE=chromium),
a headless Chromium that runs the station's page, its frames, the program's
document-start scripts and its replies. Pages are served over https at the
player's real address (engine_pages.py) and report what they saw; the test
reads those reports, the window caption and the stand-in's record, every
wait bounded."""
import hashlib
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import engine_pages
import harness
import standin_runtime
from engine_pages import PLAYER_HOST
from harness import DISPLAY_NAME, SEPARATOR

sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "standin-runtime" / "demo"))
import run_on_engine  # noqa: E402

PLAYER = f"https://{PLAYER_HOST}/player"
OTHER_SITE = "https://outro-site.test"
NEW_ORIGIN = "https://novo.radiokambrul.com.br"

# The player page: the interface's object, the device record, a call and its
# reply; a frame of another site; then, when asked, another site's page.
PLAYER_PAGE = """<title>Player de teste</title>
<iframe src="https://outro-site.test/quadro"></iframe>
<iframe src="/quadro-proprio"></iframe>
<script>
report('app', typeof window.KAMBRULApp);
if (window.KAMBRULApp) report('info', JSON.parse(KAMBRULApp.info()));
window.kbTitle('Samba ao vivo').then(function (v) { report('reply', v === null ? 'resolved' : String(v)); },
                                     function (e) { report('reply', 'rejected: ' + e); });
// Once the frame has made its call, one more of our own: its reply comes
// after the program has dealt with the frame's.
window.addEventListener('message', function (event) {
  if (event.data !== 'frame-called') return;
  window.kbTitle('Depois do quadro').then(function () {
    report('after-frame', 'resolved').then(function () { location.href = 'https://outro-site.test/pagina'; });
  });
});
</script>"""

# A frame of the player's own origin: still no object, it is not the top.
OWN_FRAME_PAGE = """<script>report('own-frame-app', typeof window.KAMBRULApp);</script>"""

# Another site's page, reached from the player page: no object; its call
# goes unanswered; then back to the station.
OTHER_PAGE = """<script>
report('other-app', typeof window.KAMBRULApp);
window.chrome.webview.postMessage(JSON.stringify({id: 1, method: 'kbTitle', params: ['Alheio']}));
report('other-called', true).then(function () { location.href = 'https://www.radiokambrul.com.br/volta'; });
</script>"""

BACK_PAGE = """<script>
window.kbTitle('De volta').then(function () { report('back-reply', 'resolved'); });
</script>"""

# A page that starts a tone at once, without a gesture, and names the song.
TONE_PAGE = """<title>Tom</title>
<body style="background: #000; margin: 0; height: 100vh">
<input id="typed" autofocus style="position: absolute; left: 30%; top: 40%; width: 40%; height: 20%">
<script>
document.addEventListener('click', function () { report('clicked', true); });
document.getElementById('typed').addEventListener('input', function (event) {
  report('typed', event.target.value);
});
report('app', typeof window.KAMBRULApp);
var context = new AudioContext();
var tone = context.createOscillator();
tone.connect(context.destination);
tone.start();
setTimeout(function () { report('tone', context.state); }, 300);
KAMBRULApp.nowPlaying('Tom de teste');
var tries = 0;
var watch = setInterval(function () {
  var metadata = navigator.mediaSession.metadata;
  if (metadata || ++tries > 100) {
    clearInterval(watch);
    report('media-session', metadata ? {title: metadata.title, artist: metadata.artist} : null);
  }
}, 100);
</script>"""

# The page as the listener's first use sees it, wherever it landed.
LANDING_PAGE = """<script>
report('app', typeof window.KAMBRULApp);
if (window.KAMBRULApp) window.kbTitle('Na nova origem').then(function () { report('reply', 'resolved'); });
</script>"""

# It has no call functions either, so it writes the player page's call itself.
FRAME_PAGE = """<script>
report('frame-app', typeof window.KAMBRULApp);
window.chrome.webview.postMessage(JSON.stringify({id: 1, method: 'kbTitle', params: ['Do quadro']}));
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


@pytest.fixture
def start(programs, tmp_path, pages, registered):
    """Starts the installed program on the engine page side; ends every
    engine it started afterwards, whatever became of the program."""
    runs = []

    def start_program():
        exe, env = harness.install_copy(tmp_path)
        run = standin_runtime.Run(tmp_path, env)
        run.env["STANDIN_ENGINE"] = "chromium"
        run.env["STANDIN_ENGINE_ARGS"] = pages.engine_args()
        runs.append(run)
        return programs(exe, env=run.env), run

    yield start_program
    # The programs first: an engine ended under a running program would
    # have it start again.
    harness.stop_all_wine_processes()
    for run in runs:
        for call in run.calls("EngineStarted"):
            try:
                os.kill(call["args"][0], signal.SIGKILL)
            except OSError:
                pass


def replies(run) -> list:
    """The program's reply scripts (each settles one call of the page)."""
    return [c["args"][0] for c in run.calls("ExecuteScript") if "window._rpc[" in c["args"][0]]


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


def renderers(run) -> list:
    """The engine's renderer processes: each names the engine's profile on
    its command line (which the engine rewrites as one blank-separated
    string)."""
    profile = run.wait_for_call("EngineStarted")[-1]["args"][1].encode()
    found = []
    for entry in Path("/proc").iterdir():
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ") if entry.name.isdigit() else b""
        except OSError:
            continue
        if b"--type=renderer" in command and b"--user-data-dir=" + profile + b" " in command:
            found.append(int(entry.name))
    return found


def test_the_player_page_reaches_the_interface_and_frames_and_other_sites_do_not(start, served):
    served.serve(PLAYER_HOST, "/player", PLAYER_PAGE)
    served.serve("outro-site.test", "/quadro", FRAME_PAGE)
    served.serve("outro-site.test", "/pagina", OTHER_PAGE)
    served.serve(PLAYER_HOST, "/volta", BACK_PAGE)
    served.serve(PLAYER_HOST, "/quadro-proprio", OWN_FRAME_PAGE)
    program, run = start()

    assert served.wait_for_report("app", PLAYER_HOST)[0][2] == "object"
    assert served.wait_for_report("reply", PLAYER_HOST)[0][2] == "resolved"
    record = served.wait_for_report("info", PLAYER_HOST)[0][2]
    assert record["app"] == "1.0.2" and record["loja"] == "direto"
    assert set(record) == {"app", "ligadoMin", "livreMb", "loja", "modelo", "totalMb", "windows"}

    assert served.wait_for_report("own-frame-app", PLAYER_HOST)[0][2] == "undefined"
    # The frame of another site: no object; its call reached the program
    # (from the frame's own address) and got no answer.
    assert served.wait_for_report("frame-app", "outro-site.test")[0][2] == "undefined"
    # (Its caption is not waited for: the page moves on at once.)
    served.wait_for_report("after-frame", PLAYER_HOST)
    sources = [c["args"][1] for c in run.calls("WebMessageReceived")]
    assert f"{OTHER_SITE}/quadro" in sources
    assert len(replies(run)) == 2, replies(run)

    # Another site's page in the window: no object, its call unanswered; the
    # station's page after it is answered again.
    assert served.wait_for_report("other-app", "outro-site.test")[0][2] == "undefined"
    served.wait_for_report("other-called", "outro-site.test")
    served.wait_for_report("back-reply", PLAYER_HOST)
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "De volta")
    assert f"{OTHER_SITE}/pagina" in [c["args"][1] for c in run.calls("WebMessageReceived")]
    assert len(replies(run)) == 3, replies(run)


def test_a_tone_plays_without_a_gesture_and_the_page_comes_back_after_its_renderer_dies(start, served, tmp_path):
    served.serve(PLAYER_HOST, "/player", TONE_PAGE)
    program, run = start()
    assert served.wait_for_report("tone", PLAYER_HOST)[0][2] == "running"
    assert served.wait_for_report("media-session", PLAYER_HOST)[0][2] == {"title": "Tom de teste",
                                                                           "artist": DISPLAY_NAME}
    run.wait_for_call("IsDocumentPlayingAudioChanged")
    assert run.calls("IsDocumentPlayingAudioChanged")[0]["args"] == [True]

    # The page is painted into the window (black, where the window alone is
    # white), and a click and typed text in the window reach it.
    window = program.wait_for_window(DISPLAY_NAME + SEPARATOR + "Tom de teste")
    geometry = harness.window_geometry(window)
    middle = (geometry["X"] + geometry["WIDTH"] // 4, geometry["Y"] + geometry["HEIGHT"] // 4,
              geometry["WIDTH"] // 2, geometry["HEIGHT"] // 2)
    deadline = time.monotonic() + 30
    brightness = 1.0
    while time.monotonic() < deadline and brightness > 0.3:
        brightness = harness.mean_brightness(harness.screenshot(tmp_path / "window.png"), middle)
    assert brightness <= 0.3, f"the window shows no page (brightness {brightness:.2f})"
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(geometry["WIDTH"] // 2),
                    str(geometry["HEIGHT"] // 2), "click", "1"], check=True)
    served.wait_for_report("clicked", PLAYER_HOST, timeout=30)
    subprocess.run(["xdotool", "type", "--window", str(window), "ok"], check=True)
    assert served.wait_for_report("typed", PLAYER_HOST, count=2, timeout=30)[-1][2] == "ok"

    # The real renderer ends: the program loads the page again.
    killed = renderers(run)
    assert killed
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    run.wait_for_call("ProcessFailed")
    assert run.calls("ProcessFailed")[0]["args"] == [1]
    served.wait_for_report("app", PLAYER_HOST, count=2)
    assert program.running()


def test_the_player_address_redirected_to_a_new_origin_has_the_interface_from_its_first_use(start, served):
    served.redirect(PLAYER_HOST, "/player", f"{NEW_ORIGIN}/player")
    served.serve("novo.radiokambrul.com.br", "/player", LANDING_PAGE)
    program, run = start()
    served.wait_for_report("reply", "novo.radiokambrul.com.br")
    starts = run.calls("NavigationStarting")
    first = starts[0]["args"]
    assert first[1] == PLAYER and first[2] is False
    assert [first[0], f"{NEW_ORIGIN}/player", True] == starts[1]["args"][:3]
    # Every document the listener could use had the object: a load that
    # landed before the script for the new origin was in place is replaced
    # before the page is shown as loaded again.
    landed = served.reported("app", "novo.radiokambrul.com.br")
    assert landed[-1][2] == "object"
    assert program.running()


def test_an_offline_start_gets_the_page_once_the_server_is_up(start, pages):
    pages.clear()
    pages.stop()
    pages.serve(PLAYER_HOST, "/player", LANDING_PAGE)
    program, run = start()
    failed = run.wait_for_call("NavigationCompleted")[0]["args"]
    assert failed[1:] == [False, 12]  # CANNOT_CONNECT: the connection was refused
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "sem conex\u00e3o")
    pages.start()
    assert pages.wait_for_report("app", PLAYER_HOST, timeout=90)[0][2] == "object"
    pages.wait_for_report("reply", PLAYER_HOST)


def test_the_program_starts_again_when_the_engine_ends(start, served):
    served.serve(PLAYER_HOST, "/player", LANDING_PAGE)
    program, run = start()
    served.wait_for_report("reply", PLAYER_HOST)
    engine = run.calls("EngineStarted")[0]["args"][0]
    os.kill(engine, signal.SIGKILL)
    run.wait_for_call("ProcessFailed")
    assert run.calls("ProcessFailed")[0]["args"] == [0]  # BROWSER_PROCESS_EXITED
    # The restarted program starts its own engine and the page again.
    run.wait_for_call("EngineStarted", count=2)
    served.wait_for_report("reply", PLAYER_HOST, count=2)


def test_an_update_asked_for_by_the_page_is_installed_and_the_new_build_loads_the_page(start, served, tmp_path):
    from test_update_e2e import SERVED_NAME, UpdateServer, new_build

    updates = UpdateServer(tmp_path / "update-server")
    try:
        build = new_build()
        (updates.files / SERVED_NAME).write_bytes(build)
        address = updates.url(f"/file/{SERVED_NAME}")
        served.serve(PLAYER_HOST, "/player", f"""<script>
report('app', typeof window.KAMBRULApp);
KAMBRULApp.update({address!r});
report('update-asked', true);
</script>""")
        program, run = start()
        served.wait_for_report("update-asked", PLAYER_HOST)
        # The new build gets the plain page: it must not ask again.
        served.serve(PLAYER_HOST, "/player", LANDING_PAGE)
        assert program.wait(timeout=120) == 0
        exe = tmp_path / "local" / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
        assert exe.read_bytes() == build
        # The restarted program, on an engine of its own, loads the page again.
        run.wait_for_call("EngineStarted", count=2, timeout=90)
        served.wait_for_report("reply", PLAYER_HOST, timeout=90)
        assert [r["path"] for r in updates.requests()] == [f"/file/{SERVED_NAME}"]
    finally:
        updates.stop()


# A station's page built on the page kit, with a rollout checked every few
# seconds (the kit's own pace is a few times a day) and this player in group
# 50 of 100: half-way through a rollout it is its turn.
KIT_PAGE = """<script type="importmap">{"imports": {"kambrul-kit": "/kit/kambrul-kit.js"}}</script>
<script type="module">
import { detectPlayer, startRollout, STORAGE_KEYS } from 'kambrul-kit';
if (localStorage.getItem(STORAGE_KEYS.group) === null) localStorage.setItem(STORAGE_KEYS.group, '50');
report('player', detectPlayer());
startRollout({
  manifestUrl: '/atualizacoes/manifest.json',
  checkEveryHours: 0.0025,
  onStatus: function (status) { report('status', Object.assign({now: Date.now()}, status)); },
});
</script>"""
KIT_SOURCE = harness.SOURCE_DIR / "page-kit" / "kambrul-kit.js"


def iso_time(seconds: float) -> str:
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + f".{int(seconds * 1000) % 1000:03d}Z"


def statuses(served, reason=None, state=None) -> list:
    return [r[2] for r in served.reported("status", PLAYER_HOST)
            if (reason is None or r[2].get("reason") == reason) and (state is None or r[2]["state"] == state)]


def wait_for_status(served, timeout=60, count=1, **match) -> list:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = statuses(served, **match)
        if len(found) >= count:
            return found
        time.sleep(0.1)
    raise AssertionError(f"{count} status(es) {match} expected within {timeout} s; saw {statuses(served)}")


def update_calls(run) -> list:
    return [c for c in run.calls("WebMessageReceived") if '"kbUpdate"' in c["args"][0]]


def test_a_staged_rollout_updates_only_when_the_groups_turn_has_come(start, served, tmp_path):
    from test_update_e2e import SERVED_NAME, UpdateServer

    updates = UpdateServer(tmp_path / "update-server")
    try:
        build = harness.PLAYER_VERSION_EXE.read_bytes()  # the same program at version 1.2.3
        (updates.files / SERVED_NAME).write_bytes(build)
        address = updates.url(f"/file/{SERVED_NAME}")

        def publish(version, published, rollout_days, paused):
            manifest = {"version": version, "url": address, "size": len(build),
                        "sha256": hashlib.sha256(build).hexdigest(), "published": iso_time(published),
                        "rolloutDays": rollout_days, "paused": paused, "edition": "production"}
            served.serve(PLAYER_HOST, "/atualizacoes/manifest.json", json.dumps(manifest).encode(),
                         headers={"Content-Type": "application/json"})

        served.serve(PLAYER_HOST, "/player", KIT_PAGE)
        served.serve(PLAYER_HOST, "/kit/kambrul-kit.js", engine_pages.page_text(KIT_SOURCE),
                     headers={"Content-Type": "text/javascript"})
        # An older build, everyone's turn long past: not taken.
        publish("1.0.1", time.time() - 86400, 0, False)
        program, run = start()
        player = served.wait_for_report("player", PLAYER_HOST)[0][2]
        assert player == {"inside": True, "platform": "windows", "version": "1.0.2", "edition": "production"}
        wait_for_status(served, reason="not-newer", count=2)

        # A newer build, everyone's turn past, but paused: not taken.
        publish("1.2.3", time.time() - 86400, 0, True)
        wait_for_status(served, reason="paused", count=2)
        assert update_calls(run) == [] and updates.requests() == []
        assert statuses(served, state="updating") == []

        # Unpaused and published anew over 40 s: group 50's turn is 20 s on.
        published = time.time()
        publish("1.2.3", published, 40 / 86400, False)
        turn_ms = int(published * 1000) + 20000
        waiting = wait_for_status(served, state="waiting")[0]
        assert (waiting["version"], waiting["at"]) == ("1.2.3", turn_ms) and waiting["now"] < turn_ms
        assert program.wait(timeout=120) == 0
        asked = update_calls(run)
        assert len(asked) == 1 and json.loads(asked[0]["args"][0])["params"] == [address]
        assert asked[0]["at"] >= turn_ms, "asked for the update before the group's turn"
        assert statuses(served, state="updating")[0]["now"] >= turn_ms
        exe = tmp_path / "local" / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
        assert exe.read_bytes() == build

        # The new build loads the page again: the kit tells the update's outcome.
        run.wait_for_call("EngineStarted", count=2, timeout=90)
        assert served.wait_for_report("player", PLAYER_HOST, count=2, timeout=90)[1][2]["version"] == "1.2.3"
        assert wait_for_status(served, state="updated")[0] == {
            "state": "updated", "from": "1.0.2", "version": "1.2.3", "now": ANY_TIME}
        wait_for_status(served, reason="up-to-date")
        assert [r["path"] for r in updates.requests()] == [f"/file/{SERVED_NAME}"]
    finally:
        updates.stop()


class _AnyTime:
    def __eq__(self, other):
        return isinstance(other, int) and other > 0


ANY_TIME = _AnyTime()


# Added after the demonstration page's own script: where its "next song"
# button is laid out and how large the page's view is (again at every
# resize), and which element takes the focus.
DEMO_LAYOUT = """<script>
function layout() {
  var button = document.getElementById('next').getBoundingClientRect();
  report('layout', {x: button.left + button.width / 2, y: button.top + button.height / 2,
                    width: innerWidth, height: innerHeight});
}
layout();
addEventListener('resize', layout);
document.addEventListener('focusin', function (event) { report('focus', event.target.id); });
</script>"""


@pytest.fixture
def placed_by_wine():
    """No window manager runs on the test display: Wine places the player's
    windows itself, so the maximised window is shown where Wine has it."""
    harness.let_wine_place_the_players_windows()
    yield
    harness.leave_the_players_windows_to_the_window_manager()


def focused(served):
    reports = served.reported("focus", PLAYER_HOST)
    return reports[-1][2] if reports else None


def painted_point(served, window):
    """The screen point where the page paints the button's middle: the page's
    view fills the window's client area, which has equal borders left, right
    and below. Waits until the page's last view fits the window as shown."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        geometry = harness.window_geometry(window)
        last = served.reported("layout", PLAYER_HOST)[-1][2]
        border = (geometry["WIDTH"] - last["width"]) / 2
        if 0 <= border <= 16 and border == int(border) and geometry["HEIGHT"] > last["height"] + 2 * border:
            left = geometry["X"] + border
            top = geometry["Y"] + geometry["HEIGHT"] - border - last["height"]
            return int(left + last["x"]), int(top + last["y"])
        time.sleep(0.2)
    raise AssertionError(f"the page's view {last} does not fit the window as shown {geometry}")


def test_the_demonstration_page_answers_a_click_where_its_button_is_painted_and_the_keyboard(
        start, served, placed_by_wine, tmp_path):
    run_on_engine.serve_demo(served, harness.BUILD_DIR, harness.PLAYER_EXE)
    served.add_to(PLAYER_HOST, "/player", DEMO_LAYOUT)
    program, run = start()
    window = program.wait_for_window(DISPLAY_NAME + SEPARATOR + "Tom de 440 Hz", timeout=90)
    served.wait_for_report("layout", PLAYER_HOST)
    x, y = painted_point(served, window)
    # The button is painted there: light, on the page's dark ground.
    shot = harness.screenshot(tmp_path / "demo.png")
    assert harness.mean_brightness(shot, (x - 3, y - 3, 6, 6)) > 0.6, f"no button painted at {x}, {y}"

    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "Samba de demonstração", timeout=30)

    # The clicked button has the focus: Enter presses it again, and Tab
    # moves on (past the page's end and round to its first button).
    harness.send_key(window, "Return")
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "Forró de teste", timeout=30)
    for _ in range(3):
        harness.send_key(window, "Tab")
        time.sleep(0.5)
        if focused(served) == "toggle":
            break
    assert focused(served) == "toggle"
