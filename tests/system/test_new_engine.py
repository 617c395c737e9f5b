"""A newer browser engine taken up unasked: the real executable under Wine
with the stand-in runtime, which raises NewBrowserVersionAvailable when the
page's script says "new-version" (tests/standin-runtime/README.md). The
player restarts into it once, at a quiet moment: at once while minimised
and silent, never while the page plays; the restarted copy, on the same
engine, does not restart again for the same news. The page is told
nothing."""
import json
import re
import time

import pytest

import harness
import standin_runtime
from harness import DISPLAY_NAME
from player_run import request, start

MINIMISE, RESTORE = "6", "9"


def processes(run) -> int:
    return len(run.calls("CreateWebViewEnvironmentWithOptionsInternal"))


def started_command_lines(program, tmp_path) -> list:
    """The player's own starts seen in Wine's +process trace."""
    exe = harness.to_windows_path(tmp_path / "local" / "RadioKAMBRUL" / "RadioKAMBRUL.exe")
    return [harness.decode_wine_debugstr(cmdline) for app, cmdline in
            re.findall(r'CreateProcessInternalW app L"(.*?)" cmdline L"(.*)"$', program.log(), re.M)
            if harness.decode_wine_debugstr(app).lower() == exe.lower()]


def window_state() -> dict:
    result = harness.wine([str(harness.TESTS_BIN / "window_probe.exe")], check=True)
    return json.loads(result.stdout)


def page_was_told_nothing(run):
    # The program's only script into the page at start is its start-up
    # script; anything run or posted would be news of the restart.
    assert run.calls("ExecuteScript") == [] and run.calls("PostWebMessageAsString") == []


def kambrul_variables(run) -> list:
    """The program's own hand-over variables each process's runtime saw, one
    dict per process."""
    return [dict(entry.split("=", 1) for entry in call["args"]) for call in run.calls("environment.KAMBRUL")]


# What a copy tells a debugger when it still runs the engine its restart left,
# as Wine's "seh" channel shows each OutputDebugString.
STILL_ON_THE_ENGINE_LEFT = re.compile(r"^[0-9a-f]+:warn:seh:OutputDebugStringA .*trouxe a vers", re.M)


def told_still_on_the_engine_left(program) -> int:
    return len(STILL_ON_THE_ENGINE_LEFT.findall(program.log()))


def test_minimised_and_silent_restarts_at_once_and_again_while_still_on_the_old_engine(
        programs, tmp_path, registered):
    # Every process gets the news (the messages are not emptied once read),
    # and the stand-in's engine never changes: a copy still on the engine
    # its restart left restarts again at the news, inside the recovery
    # budget, which stops it at the third restart within ten minutes.
    program, run = start(programs, tmp_path, ["new-version"], args=("--auto",), messages_once=False,
                         extra_env={"WINEDEBUG": "-all,+process,warn+seh"})
    assert program.wait(timeout=90) == 0, "the first process ends once it started the next"
    assert started_command_lines(program, tmp_path)[-1].endswith(" --reiniciar --minimizada")
    run.wait_for_call("NewBrowserVersionAvailable", count=4, timeout=120)
    time.sleep(3)
    assert processes(run) == 4, "three restarts, then the budget's refusal"
    assert harness.find_windows(DISPLAY_NAME), "the last copy keeps its window"
    assert window_state()["iconic"], "back minimised, as it was"
    page_was_told_nothing(run)
    # Each restarted copy knew the engine its restart left (and the runtime never saw it).
    assert told_still_on_the_engine_left(program) == 3
    assert all("KAMBRUL_ENGINE_LEFT" not in variables for variables in kambrul_variables(run))


def test_the_engine_left_is_handed_to_the_restarted_copy_alone(programs, tmp_path, registered):
    # A copy started by a restart for a new engine (the variable given
    # here), still on that engine, shown: the news waits for a quiet moment;
    # the page restarts it meanwhile. That child inherits no memory of an
    # engine left: its own news of the same engine is news.
    follow = tmp_path / "follow"
    follow.mkdir()
    program, run = start(programs, tmp_path, ["new-version", request(1, "kbRestart")],
                         extra_env={"KAMBRUL_ENGINE_LEFT": standin_runtime.VERSION,
                                    "WINEDEBUG": "-all,warn+seh",
                                    "STANDIN_WEB_MESSAGES_FOLLOW": harness.to_windows_path(follow)})
    assert program.wait(timeout=90) == 0
    assert told_still_on_the_engine_left(program) == 1, "the first copy knew the engine left"
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2, timeout=90)
    (follow / "batch").write_text("new-version", encoding="utf-8")
    (follow / "batch").rename(follow / "1.txt")
    run.wait_for_call("NewBrowserVersionAvailable", count=2, timeout=60)
    time.sleep(2)
    assert told_still_on_the_engine_left(program) == 1, "the child inherited the engine left"
    assert all("KAMBRUL_ENGINE_LEFT" not in variables for variables in kambrul_variables(run)), \
        "read and taken out before the browser starts"


def test_the_new_copy_starts_once_the_old_browser_process_has_ended(programs, tmp_path, registered):
    # The stand-in's browser process outlives its controller by 3 s, as a
    # real one may: the new copy must not find it alive and attach to it,
    # old engine and all.
    program, run = start(programs, tmp_path, ["new-version"], args=("--auto",),
                         extra_env={"STANDIN_BROWSER_LINGER_MS": "3000"})
    assert program.wait(timeout=90) == 0
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2, timeout=90)
    calls = [c for c in run.calls() if c["call"] in (
        "BrowserProcessStarted", "get_BrowserProcessId", "Close", "BrowserProcessExited",
        "CreateWebViewEnvironmentWithOptionsInternal")]
    names = [c["call"] for c in calls]
    first_exit = names.index("BrowserProcessExited")
    second_start = [i for i, n in enumerate(names) if n == "CreateWebViewEnvironmentWithOptionsInternal"][1]
    assert names.index("get_BrowserProcessId") < names.index("Close") < first_exit < second_start, names
    assert calls[first_exit]["args"] == [calls[names.index("BrowserProcessStarted")]["args"][0]]


def test_never_while_the_page_plays(programs, tmp_path, registered):
    follow = tmp_path / "follow"
    follow.mkdir()
    program, run = start(programs, tmp_path, ["audio:playing", "new-version"], args=("--auto",),
                         extra_env={"STANDIN_WEB_MESSAGES_FOLLOW": harness.to_windows_path(follow)})
    run.wait_for_call("NewBrowserVersionAvailable")
    time.sleep(3)
    assert processes(run) == 1 and program.running(), "restarted while the page played"
    # The sound stops while the window is still minimised: now it is quiet.
    (follow / "batch").write_text("audio:silent", encoding="utf-8")
    (follow / "batch").rename(follow / "1.txt")
    assert program.wait(timeout=60) == 0
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2)
    page_was_told_nothing(run)


@pytest.mark.parametrize("fail", [(), ("no-webview8",)], ids=["silent", "cannot-tell-the-sound"])
def test_a_shown_window_waits_and_a_minimise_restarts(programs, tmp_path, registered, fail):
    # Shown and silent waits a whole minute (the host's table); a runtime that
    # cannot tell whether the page plays waits for a minimised window alone.
    program, run = start(programs, tmp_path, ["new-version"], fail=fail)
    run.wait_for_call("NewBrowserVersionAvailable")
    time.sleep(3)
    assert processes(run) == 1 and program.running(), "restarted while shown"
    # Not send_to_window: the window may be gone before the probe hears back.
    harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "show", MINIMISE], check=True)
    assert program.wait(timeout=60) == 0
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2)


def test_a_runtime_that_refuses_the_news_leaves_the_player_playing(programs, tmp_path, registered):
    # Minimised and silent: it would restart at once if it had heard.
    program, run = start(programs, tmp_path, ["new-version"], fail=["add:NewBrowserVersionAvailable"],
                         args=("--auto",))
    run.wait_for_call("NewBrowserVersionAvailable")
    time.sleep(3)
    assert ["refused"] in [c["args"] for c in run.calls("add_NewBrowserVersionAvailable")]
    assert processes(run) == 1 and program.running()
    assert len(run.calls("Navigate")) == 1, "the page plays on as it was"
