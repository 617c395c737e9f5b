"""The player window of the real executable under Wine: the WebView2-missing
fallback when no runtime is installed, and, with the stand-in runtime
registered where a real one registers, every step of creating the window and
its browser control, checked through the stand-in's record of calls."""
import json
import subprocess
import time

import pytest

import harness
import standin_runtime
from harness import DISPLAY_NAME, EXTERNAL_SCRIPT, PLAYER_URL, WEBVIEW2_MISSING_TEXT

DOWNLOAD_PAGE = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
BROWSER_ARGUMENTS = ("--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
                     "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows")
SCREEN = (1280, 1024)  # the Xvfb screen of conftest.py
WINDOW = (1024, 680)


@pytest.fixture
def no_runtime():
    standin_runtime.unregister()
    yield


def start_with_standin(programs, tmp_path, args=(), fail=(), web_messages=None, extra_env=None):
    exe, env = harness.install_copy(tmp_path)
    env.update(extra_env or {})
    run = standin_runtime.Run(tmp_path, env, fail=fail, web_messages=web_messages)
    return programs(exe, args=args, env=run.env), run


def window_state() -> dict:
    """The player window as Win32 sees it (there is no window manager on the
    test display, so X shows neither maximised nor minimised states)."""
    result = harness.wine([str(harness.TESTS_BIN / "window_probe.exe")], check=True)
    return json.loads(result.stdout)


def window_state_once(condition, timeout=30) -> dict:
    """The window's state as soon as it meets `condition`: the show state is
    set just after the page is asked for, so a test that has seen Navigate
    may still find the window at its first size for a moment."""
    deadline = time.monotonic() + timeout
    while True:
        state = window_state()
        if condition(state) or time.monotonic() > deadline:
            return state
        time.sleep(0.2)


def player_window(program):
    """The player window: this process's largest window titled displayName."""
    windows = [w for w in program.windows() if harness.window_title(w) == DISPLAY_NAME]
    assert windows, "no player window"
    return max(windows, key=lambda w: harness.window_geometry(w)["WIDTH"])


def close_window(program, window):
    harness.press_key(window, "alt+F4")
    return program.wait(timeout=30)


# --- no runtime: the WebView2-missing fallback ------------------------------

def test_fallback_question_over_the_empty_window_and_no_starts_nothing(programs, tmp_path, no_runtime):
    exe, env = harness.install_copy(tmp_path)
    standins = harness.StandIns(tmp_path / "standins")
    program = programs(exe, env=standins.env(env))
    assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT

    # Two windows with the caption displayName: the question and, behind it,
    # the empty player window at its centred first size.
    # The box's text is traced as it is made, a moment before it shows.
    deadline = time.monotonic() + 10
    while True:
        titled = [w for w in program.windows() if harness.window_title(w) == DISPLAY_NAME]
        if len(titled) >= 2 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    assert len(titled) == 2, "the question's caption and the window title must both be displayName"
    state = window_state()
    left, top = (SCREEN[0] - WINDOW[0]) // 2, (SCREEN[1] - WINDOW[1]) // 2
    assert state["window"] == [left, top, left + WINDOW[0], top + WINDOW[1]], "centred, 1024 by 680"
    assert state["visible"] and not state["zoomed"] and not state["iconic"]
    # Kept in the build folder for people to look at; the window's own caption
    # strip (drawn by Wine, no window manager here) must show in it.
    shot = harness.screenshot_to_build("fallback-question.png")
    assert harness.mean_brightness(shot, (left, top, WINDOW[0], 18)) > 0.1, "no titled window in the screenshot"
    # Its client area is white, like an empty page; the question covers the
    # middle of the screen, so a band along the window's left edge is measured.
    x, y = state["client_origin"]
    assert harness.mean_brightness(shot, (x + 4, y + 4, 120, state["client"][1] - 8)) > 0.99, \
        "the empty window behind the question is not white"

    program.answer_message_box("n")
    assert program.wait(timeout=30) == 0
    assert standins.starts() == []


def test_fallback_yes_opens_the_download_page_once_without_waiting(programs, tmp_path, no_runtime):
    exe, env = harness.install_copy(tmp_path)
    standins = harness.StandIns(tmp_path / "standins")
    env = standins.env(env)
    env["PLAYER_STANDIN_STAY_MS"] = "60000"  # rundll32 stays; the program must not wait for it
    program = programs(exe, env=env)
    program.wait_for_message_box(timeout=90)
    program.answer_message_box("y")
    assert program.wait(timeout=30) == 0

    deadline = time.monotonic() + 30  # the child may record itself after the program ended
    while not standins.starts("rundll32") and time.monotonic() < deadline:
        time.sleep(0.2)
    time.sleep(1)
    starts = standins.starts("rundll32")
    assert len(starts) == 1
    assert starts[0]["argv"][1:] == ["url.dll,FileProtocolHandler", DOWNLOAD_PAGE]
    assert starts[0]["commandLine"].endswith(" url.dll,FileProtocolHandler " + DOWNLOAD_PAGE)


@pytest.mark.parametrize("case", ["dll-missing", "export-missing", "too-old", "refused-at-once"])
def test_unusable_runtime_gives_the_fallback(programs, tmp_path, case):
    if case == "dll-missing":
        folder = standin_runtime.lay_out(tmp_path.name, with_dll=False)
    elif case == "export-missing":
        folder = standin_runtime.lay_out(tmp_path.name, built=standin_runtime.BUILT_WITHOUT_EXPORT)
    elif case == "too-old":
        folder = standin_runtime.lay_out(tmp_path.name, version="86.0.615.0")
    else:
        folder = standin_runtime.lay_out(tmp_path.name)
    standin_runtime.register(folder)
    try:
        program, run = start_with_standin(programs, tmp_path,
                                          fail=("environment-now",) if case == "refused-at-once" else ())
        assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
        program.answer_message_box("n")
        assert program.wait(timeout=30) == 0
        created = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
        assert len(created) == (1 if case == "refused-at-once" else 0)
    finally:
        standin_runtime.unregister()


# --- with the stand-in runtime ---------------------------------------------

def test_window_hosts_the_control_as_configured(programs, tmp_path, registered):
    program, run = start_with_standin(programs, tmp_path,
                                      extra_env={"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--stale-switch"})
    run.wait_for_call("Navigate")
    window = player_window(program)
    state = window_state_once(lambda s: s["zoomed"])
    assert state["visible"] and state["zoomed"] and not state["iconic"]
    assert state["children"] == 1, "the control's window inside the player window"

    calls = run.calls()
    names = [c["call"] for c in calls]
    created = run.calls("CreateWebViewEnvironmentWithOptionsInternal")[0]["args"]
    assert created[:2] == [1, 0], "installed runtime kind"
    assert created[2] == run.env["LOCALAPPDATA"] + "\\RadioKAMBRUL\\dados", "installDir() joined with dados"
    assert created[3:] == [True, True], "an options object and a handler"

    # The switches replace what the variable held, both in the environment and in the options.
    assert run.calls("environment.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")[0]["args"] == [BROWSER_ARGUMENTS]
    assert len(BROWSER_ARGUMENTS.encode()) == 154
    assert run.calls("options")[0]["args"] == [True, BROWSER_ARGUMENTS, None, "86.0.622.22", False]

    # The five events are subscribed before any script. The page's scripts are
    # one, for the player page alone, window.external first in it.
    scripts = run.calls("AddScriptToExecuteOnDocumentCreated")
    assert len(scripts) == 1 and scripts[0]["args"][1:] == [True, 1]
    assert scripts[0]["args"][0].startswith("if (window === window.top && [")
    assert scripts[0]["args"][0].split("{\n", 1)[1].startswith(EXTERNAL_SCRIPT + ";\n")
    for event in ("add_WebMessageReceived", "add_PermissionRequested", "add_WebResourceRequested",
                  "add_NavigationCompleted", "add_AcceleratorKeyPressed"):
        assert names.index(event) < names.index("AddScriptToExecuteOnDocumentCreated"), event

    assert run.calls("put_AreDefaultContextMenusEnabled")[0]["args"] == [False]
    assert run.calls("put_AreDevToolsEnabled")[0]["args"] == [False]
    bounds = run.calls("put_Bounds")
    assert bounds and all(b["args"][:2] == [0, 0] for b in bounds)
    assert all(b["args"][2:4] == b["args"][4:6] for b in bounds), "the control fills the client area"
    assert names.index("put_AreDevToolsEnabled") < names.index("Navigate")
    assert run.calls("Navigate")[0]["args"] == [PLAYER_URL]
    assert run.calls("unexpected") == []

    assert close_window(program, window) == 0
    assert program.message_boxes() == []


def test_auto_start_leaves_the_window_minimised(programs, tmp_path, registered):
    program, run = start_with_standin(programs, tmp_path, args=["--auto"])
    run.wait_for_call("Navigate")
    state = window_state_once(lambda s: s["iconic"])
    assert state["iconic"], "minimised at once"
    # Maximised first (the control was fitted to the whole screen), so that
    # restoring the window shows it maximised.
    assert any(b["args"][2] > WINDOW[0] for b in run.calls("put_Bounds"))


def test_control_bounds_follow_a_resize(programs, tmp_path, registered):
    program, run = start_with_standin(programs, tmp_path)
    run.wait_for_call("Navigate")
    window = player_window(program)
    window_state_once(lambda s: s["zoomed"])  # the maximised size has been passed on
    before = len(run.calls("put_Bounds"))
    subprocess.run(["xdotool", "windowsize", str(window), "700", "500"], check=True)
    bounds = run.wait_for_call("put_Bounds", count=before + 1)[-1]["args"]
    # Wine draws the frame itself here, so 700 by 500 is the outer size.
    client = window_state()["client"]
    assert bounds == [0, 0, *client, *client], "the control fills the new client area"
    assert 600 < client[0] <= 700 and 400 < client[1] <= 500, "the window took the new size"


def test_page_calls_are_posted_back_unchanged_in_order(programs, tmp_path, registered):
    calls = ['{"id":1,"method":"nada","params":[]}', '{"id":2,"method":"nada","params":["com acentuação ♪"]}']
    # The page's own strings are no calls: the program drops them and posts
    # nothing back. The page also asks for the microphone (kind 1): the
    # runtime's default answer stays.
    program, run = start_with_standin(programs, tmp_path,
                                      web_messages=["plain", calls[0], "permission:1", "com \"aspas\"", calls[1]])
    posted = run.wait_for_call("PostWebMessageAsString", count=len(calls))
    assert [p["args"][0] for p in posted] == calls
    # The request for a function nobody bound is answered with null through
    # the work queue, after its message went back.
    reply = run.wait_for_call("ExecuteScript")[0]
    assert harness.reply_body(reply["args"][0]) == "window._rpc[1].resolve(null); window._rpc[1] = undefined"
    assert reply["args"][1] is False
    assert run.calls("PermissionRequested")[0]["args"] == [1, PLAYER_URL, 0]
    assert [c["args"] for c in run.calls("args.put_State")] == [[0]]
    names = [c["call"] for c in run.calls()]
    assert names.index("ExecuteScript") > len(names) - 1 - names[::-1].index("PostWebMessageAsString")
    assert program.running()


# Every event the window subscribes: a refused subscription (a slot declared
# in the wrong place answers so) must end the program, never leave it deaf.
SUBSCRIBED_EVENTS = ("WebMessageReceived", "PermissionRequested", "WebResourceRequested", "NavigationStarting",
                     "ContentLoading", "NavigationCompleted", "ProcessFailed", "AcceleratorKeyPressed")


@pytest.mark.parametrize("failure", ["environment", "controller", "settings-read", "settings-write"] +
                         ["add:" + event for event in SUBSCRIBED_EVENTS])
def test_browser_failure_after_acceptance_ends_with_exit_code_1_silently(programs, tmp_path, registered, failure):
    program, run = start_with_standin(programs, tmp_path, fail=(failure,))
    assert program.wait(timeout=90) == 1
    assert program.message_boxes() == []
    assert run.calls("Navigate") == []
    if failure.startswith("add:"):
        assert [c["args"] for c in run.calls("add_" + failure[4:])] == [["refused"]]


def test_window_is_white_under_an_arrow_until_the_control_covers_it(programs, tmp_path, registered):
    # A slow runtime start (every cold start at log-on is one): the window
    # stands empty for 20 s before the control can cover it.
    program, run = start_with_standin(programs, tmp_path,
                                      extra_env={"STANDIN_ENVIRONMENT_DELAY_MS": "20000"})
    program.wait_for_window(timeout=90)
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal")
    state = window_state()
    assert state["children"] == 0, "the control is not there yet"
    (x, y), (width, height) = state["client_origin"], state["client"]
    # Wine copies the window's drawing to the display a moment after the
    # program painted it, so the screen is looked at a few times.
    for _ in range(20):
        shot = harness.screenshot_to_build("window-before-control.png")
        brightness = harness.mean_brightness(shot, (x, y, width, height))
        if brightness > 0.99:
            break
        time.sleep(0.25)
    assert brightness > 0.99, "the empty client area is not white"

    # The pointer enters the client area over the left sizing edge, which
    # shows a sizing cursor; inside it must become the class's arrow, not stay
    # what it was.
    left = state["window"][0]
    cursors = []
    for point in ((left + 1, y + height // 2), (x + width // 2, y + height // 2)) * 2:
        subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], check=True)
        time.sleep(0.5)
        probe = harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "cursor"], check=True)
        cursors.append(json.loads(probe.stdout)["cursor"])
    edge, inside, edge_again, inside_again = cursors
    assert edge and edge == edge_again, f"no sizing cursor on the edge: {cursors}"
    assert inside and inside == inside_again and inside != edge, f"no cursor of its own inside: {cursors}"
    assert run.calls("Navigate") == []


def test_window_closed_while_the_control_starts_ends_quietly(programs, tmp_path, registered):
    program, run = start_with_standin(programs, tmp_path,
                                      extra_env={"STANDIN_ENVIRONMENT_DELAY_MS": "20000"})
    window = program.wait_for_window(timeout=90)
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal")
    assert close_window(program, window) == 0
    assert run.calls("EnvironmentCompleted") == [] and run.calls("Navigate") == []
    assert program.message_boxes() == []


def test_a_window_that_cannot_be_made_ends_with_exit_code_1_and_offers_nothing(programs, tmp_path, no_runtime):
    # A system-wide CBT hook refuses the player's window class in this
    # program only: CreateWindowExW fails as when the system cannot make a
    # window. That is no missing runtime, so the download is not offered.
    refuser = subprocess.Popen(["wine", str(harness.TESTS_BIN / "window_refuser.exe")], env=harness.base_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        assert refuser.stdout.readline().strip() == b"ready"
        exe, env = harness.install_copy(tmp_path)
        standins = harness.StandIns(tmp_path / "standins")
        env = standins.env(env)
        env["PLAYER_TEST_REFUSE_WINDOW_CLASS"] = "RadioKAMBRUL.PlayerWindow"
        program = programs(exe, env=env)
        assert program.wait(timeout=90) == 1
        assert program.message_boxes() == []
        assert standins.starts() == []
    finally:
        refuser.kill()
        refuser.wait(timeout=10)
