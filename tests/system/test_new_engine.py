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
from harness import DISPLAY_NAME
from player_run import start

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


def test_minimised_and_silent_restarts_at_once_and_only_once(programs, tmp_path, registered):
    # Every process gets the news (the messages are not emptied once read):
    # the restarted one runs the same engine, which a restart did not change.
    program, run = start(programs, tmp_path, ["new-version"], args=("--auto",), messages_once=False,
                         extra_env={"WINEDEBUG": "-all,+process"})
    assert program.wait(timeout=90) == 0, "the first process ends once it started the next"
    assert started_command_lines(program, tmp_path)[-1].endswith(" --reiniciar --minimizada")
    run.wait_for_call("NewBrowserVersionAvailable", count=2)
    time.sleep(3)
    assert processes(run) == 2, "the restarted copy restarted again for the same engine"
    assert harness.find_windows(DISPLAY_NAME), "the restarted copy keeps its window"
    assert window_state()["iconic"], "back minimised, as it was"
    page_was_told_nothing(run)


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
