"""The player keeps playing unattended: the real executable under Wine with
the stand-in runtime, whose scripted page decides how each load goes (a
network failure, a server redirect, a browser process that fails) and which
records the time of every call, so the retry pauses are measured from its
clock. Also: the computer is kept awake, replies never go into another
site's document, over-long messages are dropped, and queued work runs while a
page's alert is up."""
import json
import re
import subprocess
import time

import pytest

import harness
from harness import DISPLAY_NAME, PLAYER_URL, SEPARATOR
from player_run import replies, request, start, stays, wait_for_replies, wait_for_title

BARE_DOMAIN_URL = "https://radiokambrul.com.br/player"
ONE_MIB = 1024 * 1024

CANNOT_CONNECT, SERVER_UNREACHABLE, HOST_NAME_NOT_RESOLVED = 12, 6, 13
CERTIFICATE_EXPIRED, OPERATION_CANCELED = 2, 14


def navigations(run) -> list:
    return run.calls("Navigate")


# --- kept awake --------------------------------------------------------------------

ES_CONTINUOUS, ES_SYSTEM_REQUIRED = 0x80000000, 0x00000001


def test_the_computer_is_kept_awake_for_the_whole_run(programs, tmp_path, registered):
    # Wine traces each execution state a thread asks for (and keeps none):
    # the player asks once for the system to stay awake until it ends (a
    # continuous state), never for the display, and never takes it back.
    program, run = start(programs, tmp_path, extra_env={"WINEDEBUG": "-all,+msgbox,warn+ntdll"})
    run.wait_for_call("NavigationCompleted")
    time.sleep(2)
    asked = re.findall(r"NtSetThreadExecutionState \(0x([0-9a-f]+),", program.log())
    assert [int(state, 16) for state in asked] == [ES_CONTINUOUS | ES_SYSTEM_REQUIRED]
    assert program.running()


# --- offline at start ------------------------------------------------------------

def test_offline_start_is_tried_again_after_2_4_8_seconds_until_the_page_loads(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, loads=[f"fail {CANNOT_CONNECT}", f"fail {HOST_NAME_NOT_RESOLVED}",
                                                    f"fail {SERVER_UNREACHABLE}", "ok"])
    # The fourth try's end, not its start: the stand-in records the start
    # first, so reading the ends at the fourth start can miss the last one.
    completed = run.wait_for_call("NavigationCompleted", count=4, timeout=60)
    assert [n["args"] for n in navigations(run)] == [[PLAYER_URL]] * 4
    assert [c["args"][1:] for c in completed] == [[False, 12], [False, 13], [False, 6], [True, 0]]
    # Each pause runs from the failed load's end to the next try.
    pauses = [(n["at"] - c["at"]) / 1000 for c, n in zip(completed, navigations(run)[1:])]
    print("pauses (s):", pauses)
    for pause, expected in zip(pauses, [2, 4, 8]):
        assert expected - 0.05 <= pause < expected + 2, pauses
    # The successful load ends the retries: no fifth try where a 16 s pause
    # would not yet be over, nor a quick one.
    stays(run, "Navigate", 4, 5)
    assert program.running()


def test_window_stays_live_during_the_pause(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, loads=[f"fail {CANNOT_CONNECT}"] * 3)
    run.wait_for_call("NavigationCompleted", count=2, timeout=60)  # now in the 4 s pause
    assert run.calls("ContentLoading")[-1]["args"][1] is True, "the browser's error page shows"
    # A sleep would leave the window hung; a timer leaves it live: it takes a
    # new size and fits the control to it before the next try.
    offline = DISPLAY_NAME + SEPARATOR + "sem conex\u00e3o"  # the caption while a retry waits
    window = max((w for w in program.windows() if harness.window_title(w) == offline),
                 key=lambda w: harness.window_geometry(w)["WIDTH"])
    before = len(run.calls("put_Bounds"))
    subprocess.run(["xdotool", "windowsize", str(window), "700", "500"], check=True)
    resized = run.wait_for_call("put_Bounds", count=before + 1, timeout=10)[-1]
    tries = navigations(run)
    assert len(tries) == 2 or resized["at"] < tries[2]["at"], "handled during the pause"
    assert program.running()


def test_back_from_sleep_the_waiting_retry_is_made_at_once(programs, tmp_path, registered):
    # Two failed loads: the next try waits 4 s. Back from sleep, the network
    # may be up already: the page is asked for at once, and the schedule
    # starts again from 2 s. A page that shows is then left alone.
    program, run = start(programs, tmp_path, loads=[f"fail {CANNOT_CONNECT}"] * 3 + ["ok"])
    second = run.wait_for_call("NavigationCompleted", count=2, timeout=60)[-1]
    harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "resume"], env=run.env, check=True)
    third = run.wait_for_call("Navigate", count=3, timeout=10)[-1]
    assert third["at"] - second["at"] < 4000 - 500, "made before the 4 s pause ran out"
    failed = run.wait_for_call("NavigationCompleted", count=3, timeout=10)[-1]
    fourth = run.wait_for_call("Navigate", count=4, timeout=10)[-1]
    assert 2000 - 50 <= fourth["at"] - failed["at"] < 4000, "the pauses start again from 2 s"
    run.wait_for_call("NavigationCompleted", count=4, timeout=10)
    harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "resume"], env=run.env, check=True)
    stays(run, "Navigate", 4, 2)
    assert program.running()


@pytest.mark.parametrize("status", [CERTIFICATE_EXPIRED, OPERATION_CANCELED])
def test_other_failures_are_not_retried(programs, tmp_path, registered, status):
    program, run = start(programs, tmp_path, loads=[f"fail {status}", "ok"])
    run.wait_for_call("NavigationCompleted")
    stays(run, "Navigate", 1, 4)
    assert program.running()


def test_a_navigation_of_the_page_that_fails_offline_is_not_retried(programs, tmp_path, registered):
    program, run = start(programs, tmp_path,
                         messages=[f"navigate:https://www.radiokambrul.com.br/outra fail {CANNOT_CONNECT}"])
    run.wait_for_call("NavigationCompleted", count=2)
    assert run.calls("NavigationCompleted")[1]["args"][1:] == [False, CANNOT_CONNECT]
    stays(run, "Navigate", 1, 4)


# --- browser process failures ------------------------------------------------

@pytest.mark.parametrize("kind, reloads", [(1, True), (2, True), (3, False), (6, False)])
def test_renderer_failures_load_the_page_again(programs, tmp_path, registered, kind, reloads):
    program, run = start(programs, tmp_path, messages=[f"process-failed:{kind}"])
    run.wait_for_call("ProcessFailed")
    if reloads:
        assert [n["args"] for n in run.wait_for_call("Navigate", count=2)] == [[PLAYER_URL]] * 2
        stays(run, "Navigate", 2, 2)
    else:
        stays(run, "Navigate", 1, 3)
    assert program.running()


@pytest.mark.parametrize("loads, messages, processes, settled", [
    # The browser process dies at every start: each process restarts the program.
    (["crash 0"], [], 4, []),
    # The renderer crashes at every load: the page is loaded again in the same process.
    (["crash 1"] * 8, [], 1, []),
    # The page asks for a restart at every load (its messages are not emptied
    # once read): the fourth process refuses, and the page's promise rejects with why.
    ([], [request(1, "kbRestart")], 4,
     ['window._rpc[1].reject("rein\u00edcios demais em pouco tempo; tente mais tarde"); window._rpc[1] = undefined']),
], ids=["browser-process-ends", "renderer-crashes", "page-asks-restart"])
def test_three_recoveries_then_the_program_stays(programs, tmp_path, registered, loads, messages, processes,
                                                 settled):
    # Whatever the cause, the recoveries share one budget (passed on to the
    # restarted processes): three within ten minutes, then the player stays
    # as it is, window and all.
    program, run = start(programs, tmp_path, messages, loads=loads, messages_once=False)
    if processes > 1:
        assert program.wait(timeout=90) == 0, "the first process ends once it started the next"
    run.wait_for_call("Navigate", count=4, timeout=120)
    if settled:
        assert wait_for_replies(run, len(settled)) == settled
    stays(run, "Navigate", 4, 5)
    assert len(run.calls("CreateWebViewEnvironmentWithOptionsInternal")) == processes
    assert harness.find_windows(DISPLAY_NAME), "the last one keeps its window"


def ticks() -> int:
    """The prefix's tick count, the clock of the player's recovery budget."""
    probe = harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "ticks"], check=True)
    return json.loads(probe.stdout)["ticks"]


def test_recovering_starts_again_once_the_recent_recoveries_have_aged_out(programs, tmp_path, registered):
    # Three recoveries handed down by the process before, the oldest nearly
    # ten minutes old: a renderer end now is refused. Once they have aged
    # out, the next renderer end is recovered and the page's restart made.
    now = ticks()
    if now < 10 * 60 * 1000:
        pytest.skip("the prefix's clock has not yet run ten minutes")
    ages_out = now + 40_000
    history = ",".join(str(ages_out - 10 * 60 * 1000 + offset) for offset in (0, 1000, 2000))
    follow = tmp_path / "follow"
    follow.mkdir()
    program, run = start(programs, tmp_path, ["process-failed:1"],
                         extra_env={"KAMBRUL_RECOVERIES": history,
                                    "STANDIN_WEB_MESSAGES_FOLLOW": harness.to_windows_path(follow)})
    run.wait_for_call("ProcessFailed")
    stays(run, "Navigate", 1, 3)
    assert ticks() < ages_out, "the machine was too slow to see the refusal while the three were recent"

    while ticks() < ages_out + 3000:
        time.sleep(0.5)

    def send(number, *lines):
        part = follow / "batch.part"
        part.write_text("\n".join(lines), encoding="utf-8")
        part.rename(follow / f"{number}.txt")

    send(1, "process-failed:1")
    assert [n["args"] for n in run.wait_for_call("Navigate", count=2)] == [[PLAYER_URL]] * 2
    send(2, request(1, "kbRestart"))
    assert program.wait(timeout=90) == 0, "the page's restart was refused"
    # The restarted copy follows the same folder: it must not play them again.
    for played in follow.glob("*.txt"):
        played.unlink()
    assert replies(run) == [], "the restart was answered with a refusal"
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2, timeout=90)


# --- the player page reached through the server's redirects ---------------------

@pytest.mark.parametrize("redirects, answered", [
    ([BARE_DOMAIN_URL], True),
    (["http://radiokambrul.com.br/player", BARE_DOMAIN_URL], False),  # through plain http
    (["http://radiokambrul.com.br/player"], False),                   # landing in plain http
])
def test_calls_from_where_the_player_page_was_redirected(programs, tmp_path, registered, redirects, answered):
    landing = redirects[-1]
    messages = [
        request(1, "kbTitle", "da p\u00e1gina"),           # from the landing
        request(2, "kbTitle", "intruso"),                  # from another origin
        request(3, "kbUpdate", "http://radio.example/novo.exe"),
        request(4, "kbTitle", "do endere\u00e7o original"),  # from playerURL's own origin
    ]
    sources = ["", "https://outro.example/player", "", PLAYER_URL]
    # Every load is redirected alike: a landing on a new origin brings one
    # more load (for the start-up script), which lands there again.
    program, run = start(programs, tmp_path, loads=["redirect " + " redirect ".join(redirects)] * 2,
                         messages=messages, sources=sources)
    starting = run.wait_for_call("NavigationStarting", count=1 + len(redirects))[:1 + len(redirects)]
    assert [s["args"][1:3] for s in starting] == [[PLAYER_URL, False]] + [[hop, True] for hop in redirects]
    assert len({s["args"][0] for s in starting}) == 1, "one navigation id"
    run.wait_for_call("WebMessageReceived", count=4)
    if answered:
        wait_for_replies(run, 3)
        assert replies(run) == [
            "window._rpc[1].resolve(null); window._rpc[1] = undefined",
            'window._rpc[3].resolve("endere\u00e7o inv\u00e1lido"); window._rpc[3] = undefined',
            "window._rpc[4].resolve(null); window._rpc[4] = undefined",
        ]
        wait_for_title(program, DISPLAY_NAME + SEPARATOR + "do endere\u00e7o original")
    else:
        # Only the message from playerURL's origin is handled, and its reply
        # is not run in the document of the landing.
        wait_for_title(program, DISPLAY_NAME + SEPARATOR + "do endere\u00e7o original")
        time.sleep(1)
        assert replies(run) == []
    assert [s["args"][0] for s in run.calls("get_Source")][-1:] == [landing]


def test_a_later_navigation_to_a_third_origin_is_not_answered(programs, tmp_path, registered):
    messages = ["navigate:https://terceiro.example/pagina", request(1, "kbTitle", "terceiro")]
    program, run = start(programs, tmp_path, loads=[f"redirect {BARE_DOMAIN_URL}"], messages=messages)
    message = run.wait_for_call("WebMessageReceived")[0]
    assert message["args"][1] == "https://terceiro.example/pagina"
    time.sleep(1)  # handled by now
    assert replies(run) == []
    assert run.calls("PostWebMessageAsString") == [], "nor its string posted back"
    assert harness.find_windows(DISPLAY_NAME), "caption unchanged"


# --- replies go only into the player page ----------------------------------------

def test_a_reply_that_arrives_after_the_page_went_to_another_origin_is_not_run_there(programs, tmp_path,
                                                                                     registered):
    # The title is set at once; the reply waits in the queue behind the
    # page's own navigation to another site, and must not be run there.
    messages = [request(1, "kbTitle", "antes de sair"), "navigate:https://outro.example/"]
    program, run = start(programs, tmp_path, messages=messages)
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "antes de sair")
    run.wait_for_call("NavigationCompleted", count=2)
    time.sleep(1)
    assert replies(run) == []
    names = [c["call"] for c in run.calls()]
    assert names.index("WebMessageReceived") < names.index("NavigationStarting", names.index("WebMessageReceived"))


def test_messages_over_one_mebibyte_are_dropped(programs, tmp_path, registered):
    head = request(1, "kbTitle", "enorme")[:-1]
    over = head + " " * (ONE_MIB + 1 - len(head) - 1) + "}"
    exact = request(2, "kbTitle", "exato")[:-1]
    exact = exact + " " * (ONE_MIB - len(exact) - 1) + "}"
    assert len(over.encode()) == ONE_MIB + 1 and len(exact.encode()) == ONE_MIB
    program, run = start(programs, tmp_path, messages=[over, exact, request(3, "kbTitle", "depois")])
    wait_for_replies(run, 2)
    assert replies(run) == ["window._rpc[2].resolve(null); window._rpc[2] = undefined",
                            "window._rpc[3].resolve(null); window._rpc[3] = undefined"]
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "depois")


# --- queued work inside modal loops ---------------------------------------------

def test_title_set_while_a_page_alert_is_up(programs, tmp_path, registered):
    messages = ["alert:Ol\u00e1 da p\u00e1gina", request(1, "kbTitle", "durante o alerta")]
    program, run = start(programs, tmp_path, messages=messages, extra_env={"WINEDEBUG": "-all,+msgbox"})
    run.wait_for_call("ScriptDialogOpening")
    # The caption changes, and the page gets its answer, while the box is up.
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "durante o alerta")
    wait_for_replies(run, 1)
    assert run.calls("ScriptDialogClosed") == []
    alert = [w for w in program.windows() if harness.window_title(w) == "Alerta da p\u00e1gina"]
    assert alert, "the alert is still up"
    harness.press_key(alert[0], "Return")
    run.wait_for_call("ScriptDialogClosed")
    assert program.running()
