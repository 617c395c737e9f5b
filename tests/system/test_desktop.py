"""The player on the listener's desktop: autoplay of the player page, the
taskbar preview's mute button, the caption in the system's theme, less memory
while minimised and silent, and the caption while offline. The real
executable under Wine with the stand-in runtime, checked through what the
stand-in records and what the window shows. Wine stubs the taskbar's
thumbnail buttons and DWM: the tests drive the window with the messages the
desktop would send (tests/window-probe) and look at what the program asks
for."""
import shutil
import time

import pytest

import harness
from harness import DISPLAY_NAME, PLAYER_URL, SEPARATOR
from player_run import request, start, wait_for_title

OTHER_ORIGIN = "https://outro.example/pagina"
AUTOPLAY, MICROPHONE, NOTIFICATIONS = 9, 1, 4
CANNOT_CONNECT = 12
PERSONALIZE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def args_of(run, name) -> list:
    return [call["args"] for call in run.calls(name)]


def settle(seconds=1.5):
    time.sleep(seconds)


# --- autoplay ------------------------------------------------------------------

def test_only_the_player_pages_autoplay_request_is_allowed(programs, tmp_path, registered):
    requests = [f"permission:{AUTOPLAY}", f"permission:{MICROPHONE}", f"permission:{NOTIFICATIONS}",
                f"permission:{AUTOPLAY}", f"permission:{AUTOPLAY}"]
    sources = ["", "", "", OTHER_ORIGIN, "https://www.radiokambrul.com.br.outro.example/player"]
    program, run = start(programs, tmp_path, messages=requests, sources=sources)
    answered = [a for a in run.wait_for_call("PermissionRequested", count=len(requests))]
    # (kind, origin, state the program left: 0 the runtime's default, 1 allow)
    assert [(a["args"][0], a["args"][2]) for a in answered] == [
        (AUTOPLAY, 1), (MICROPHONE, 0), (NOTIFICATIONS, 0), (AUTOPLAY, 0), (AUTOPLAY, 0)]
    assert answered[0]["args"][1] == PLAYER_URL
    assert program.running()


# --- the media overlay ------------------------------------------------------------

def test_the_media_session_gets_the_player_pages_title(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, messages=[request(1, "kbTitle", "primeira")])
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "primeira")
    run.wait_for_call("ExecuteScript", count=2)  # the media session, then the reply
    media = [a[0] for a in args_of(run, "ExecuteScript") if "mediaSession" in a[0]]
    assert len(media) == 1 and '"primeira"' in media[0]


def test_nothing_goes_into_another_sites_document(programs, tmp_path, registered):
    # The window shows another site; a message from the player's origin (a
    # frame of it, say) names a song: the caption follows, but neither the
    # media-session script nor the reply goes into the other site's document.
    messages = [f"navigate:{OTHER_ORIGIN}", request(2, "kbTitle", "segunda")]
    program, run = start(programs, tmp_path, messages=messages, sources=["", PLAYER_URL])
    run.wait_for_call("WebMessageReceived")
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "segunda")
    settle()
    scripts = [a[0] for a in args_of(run, "ExecuteScript")]
    assert all("segunda" not in s and "mediaSession" not in s for s in scripts), scripts


# --- the mute button -------------------------------------------------------------

def test_the_mute_button_mutes_and_unmutes_the_web_view(programs, tmp_path, registered):
    program, run = start(programs, tmp_path)
    run.wait_for_call("NavigationCompleted")
    assert ["ICoreWebView2_8", True] in args_of(run, "QueryInterface")
    harness.send_to_window("taskbar-created")  # the taskbar's button exists: the thumbnail button is added
    harness.send_to_window("mute-click")
    assert args_of(run, "put_IsMuted") == [[True]]
    run.wait_for_call("IsMutedChanged")
    harness.send_to_window("mute-click")
    assert args_of(run, "put_IsMuted") == [[True], [False]]
    # Explorer restarted: a new taskbar announces itself and gets the button
    # again; the button still works.
    harness.send_to_window("taskbar-created")
    harness.send_to_window("mute-click")
    assert args_of(run, "put_IsMuted") == [[True], [False], [True]]
    assert program.running()


def test_the_button_follows_a_mute_from_elsewhere(programs, tmp_path, registered):
    # Something besides the program mutes the web view: the program reads the
    # new state when the event comes (for the button's face; Wine draws no
    # thumbnail toolbar, so the read is what shows here), and the next click
    # unmutes.
    program, run = start(programs, tmp_path, messages=["mute:on"])
    run.wait_for_call("IsMutedChanged")
    deadline = time.monotonic() + 10
    while [True] not in args_of(run, "get_IsMuted") and time.monotonic() < deadline:
        time.sleep(0.1)
    assert [True] in args_of(run, "get_IsMuted"), "the program looked at the new state"
    harness.send_to_window("taskbar-created")
    harness.send_to_window("mute-click")
    assert args_of(run, "put_IsMuted") == [[False]]


def test_an_older_runtime_gets_no_mute_button_and_plays_as_before(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, fail=["no-webview8"], messages=[f"permission:{AUTOPLAY}"])
    run.wait_for_call("PermissionRequested")
    assert ["ICoreWebView2_8", False] in args_of(run, "QueryInterface")
    harness.send_to_window("taskbar-created")
    harness.send_to_window("mute-click")
    harness.send_to_window("show", "6")
    settle()
    assert args_of(run, "put_IsMuted") == [] and args_of(run, "put_MemoryUsageTargetLevel") == []
    assert run.calls("PermissionRequested")[0]["args"][2] == 1, "autoplay needs no later interface"
    assert len(run.calls("Navigate")) == 1 and program.running()


# --- memory while minimised and silent ----------------------------------------------

@pytest.mark.parametrize("args, messages, steps, levels", [
    # (start arguments, what the page does once loaded, show commands, levels set)
    ((), [], ["6", "9"], [1, 0]),                                   # minimised silent, then back
    ((), ["audio:playing"], ["6", "9"], []),                        # playing: stays normal
    ((), ["audio:playing", "audio:silent"], ["6", "9"], [1, 0]),   # stopped before minimising
    (("--auto",), ["audio:playing"], [], [1, 0]),                   # started minimised, then it plays
    (("--auto",), ["audio:playing", "audio:silent"], [], [1, 0, 1]),  # ... and stops again
], ids=["silent", "playing", "stopped", "auto-then-plays", "auto-plays-stops"])
def test_memory_target_follows_minimised_and_silent(programs, tmp_path, registered, args, messages, steps, levels):
    program, run = start(programs, tmp_path, messages=messages, args=args)
    run.wait_for_call("NavigationCompleted")
    if messages:
        run.wait_for_call("IsDocumentPlayingAudioChanged", count=len(messages))
    settle(0.5)
    for step in steps:
        harness.send_to_window("show", step)
        settle(0.5)
    settle()
    assert [a[0] for a in args_of(run, "put_MemoryUsageTargetLevel")] == levels


def test_a_runtime_without_the_memory_target_keeps_the_mute_button(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, fail=["no-webview19"])
    run.wait_for_call("NavigationCompleted")
    harness.send_to_window("show", "6")
    harness.send_to_window("mute-click")
    settle()
    assert args_of(run, "put_MemoryUsageTargetLevel") == []
    assert args_of(run, "put_IsMuted") == [[True]]


# --- the caption while offline --------------------------------------------------------

def test_offline_at_start_then_back(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, loads=[f"fail {CANNOT_CONNECT}", f"fail {CANNOT_CONNECT}", ""])
    offline = DISPLAY_NAME + SEPARATOR + "sem conex\u00e3o"
    run.wait_for_call("NavigationCompleted")
    wait_for_title(program, offline, timeout=5)
    run.wait_for_call("NavigationCompleted", count=2)
    assert offline in [harness.window_title(w) for w in program.windows()], "still waiting"
    run.wait_for_call("NavigationCompleted", count=3)
    wait_for_title(program, DISPLAY_NAME, timeout=5)


def test_a_caption_the_page_sets_while_offline_shows_when_it_is_back(programs, tmp_path, registered):
    # A message from the player's origin during the wait (the error page
    # cannot send one; a frame of the player can): its caption is kept and
    # shown once the page is back, not over the offline caption.
    program, run = start(programs, tmp_path, loads=[f"fail {CANNOT_CONNECT}", ""],
                         messages=[request(1, "kbTitle", "depois")], sources=[PLAYER_URL])
    offline = DISPLAY_NAME + SEPARATOR + "sem conex\u00e3o"
    run.wait_for_call("WebMessageReceived")
    settle(0.5)
    if len(run.calls("NavigationCompleted")) < 2:
        assert offline in [harness.window_title(w) for w in program.windows()]
    run.wait_for_call("NavigationCompleted", count=2)
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "depois", timeout=5)


# --- the caption in the system's theme -------------------------------------------------

@pytest.fixture
def recording_dwmapi(tmp_path):
    """The prefix's dwmapi.dll replaced, for this test's programs only (a
    native-first override in their environment), by one that records the
    attributes set; the original back afterwards, and the theme value gone."""
    system32 = harness.wine_prefix() / "drive_c" / "windows" / "system32"
    original = system32 / "dwmapi.dll"
    kept = tmp_path / "dwmapi.original.dll"
    shutil.copy(original, kept)
    shutil.copy(harness.TESTS_BIN / "recording-dwmapi" / "dwmapi.dll", original)
    record = tmp_path / "dwmapi-record.txt"
    env = {"DWMAPI_RECORD": harness.to_windows_path(record),
           "WINEDLLOVERRIDES": harness.base_env()["WINEDLLOVERRIDES"] + ";dwmapi=n"}
    yield env, record
    shutil.copy(kept, original)
    harness.reg_delete(PERSONALIZE_KEY, "AppsUseLightTheme")
    harness.reg_delete(PLAYER_APP_DEFAULTS, "Version")


# The test prefix says Windows 7, older than the attribute; Wine's per-program
# setting makes the player alone see Windows 10 (build 19045).
PLAYER_APP_DEFAULTS = r"HKCU\Software\Wine\AppDefaults\RadioKAMBRUL.exe"


def set_windows_version(version):
    harness.wine(["reg", "add", PLAYER_APP_DEFAULTS, "/v", "Version", "/t", "REG_SZ", "/d", version, "/f"],
                 check=True)


def set_theme(light):
    if light is None:
        harness.reg_delete(PERSONALIZE_KEY, "AppsUseLightTheme")
    else:
        harness.wine(["reg", "add", PERSONALIZE_KEY, "/v", "AppsUseLightTheme", "/t", "REG_DWORD",
                      "/d", str(light), "/f"], check=True)


def attributes_set(record) -> list:
    if not record.exists():
        return []
    return [tuple(int(n) for n in line.split()) for line in record.read_text().splitlines() if line]


def attributes_once_set(record, count, timeout=10) -> list:
    """The attributes recorded, once there are `count` of them (or the
    deadline passed): the window is found by its title from its creation,
    a moment before its caption is first set."""
    deadline = time.monotonic() + timeout
    while len(attributes_set(record)) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return attributes_set(record)


# Wine's "win10" is build 18362, before 20H1: the attribute's older number.
DARK_CAPTION = 19


@pytest.mark.parametrize("light, dark", [(0, 1), (1, 0), (None, 0)], ids=["dark", "light", "missing"])
def test_the_caption_follows_the_app_theme(programs, tmp_path, registered, recording_dwmapi, light, dark):
    env, record = recording_dwmapi
    set_windows_version("win10")
    set_theme(light)
    program, run = start(programs, tmp_path, extra_env=env)
    program.wait_for_window()
    assert attributes_once_set(record, 1) == [(DARK_CAPTION, dark)]
    # The user switches the theme: Windows announces it, the caption follows.
    set_theme(dark)  # AppsUseLightTheme 1 is light: the value that gives the other caption
    harness.send_to_window("theme-changed")
    assert attributes_set(record) == [(DARK_CAPTION, dark), (DARK_CAPTION, 1 - dark)]
    harness.send_to_window("mute-click")  # any other message sets nothing
    assert len(attributes_set(record)) == 2


def test_a_windows_too_old_for_the_attribute_gets_none(programs, tmp_path, registered, recording_dwmapi):
    env, record = recording_dwmapi
    set_windows_version("win7")
    set_theme(0)
    program, run = start(programs, tmp_path, extra_env=env)
    program.wait_for_window()
    harness.send_to_window("theme-changed")
    assert attributes_set(record) == []
    assert program.running()
