"""What the program trusts as the player page, in the real executable under
Wine with the stand-in runtime: the start-up script (window.KAMBRULApp and the
device record) is registered gated to the player page's top-level document,
and registered again when the program's own load lands on a new origin,
followed by one more load; and a navigation is taken for the program's own
load only by its address, so a page's navigation to another site never
widens what the bridge answers.

The stand-in runs no script: it records which document-start scripts each
new top-level document runs (those in place when its navigation started),
and the test reads the gate off the script the program registered."""
import json
import re
import time
from urllib.parse import urlsplit

import pytest

import harness
import standin_runtime
from harness import DISPLAY_NAME, PLAYER_URL, SEPARATOR

PLAYER_ORIGIN = "https://www.radiokambrul.com.br"
BARE_DOMAIN_URL = "https://radiokambrul.com.br/player"
BARE_DOMAIN_ORIGIN = "https://radiokambrul.com.br"
OTHER_URL = "https://outro.example/pagina"
GATE = re.compile(r"if \(window === window\.top && \[(.*?)\]\.indexOf\(location\.origin\) >= 0\) \{\n(.*)\n\}",
                  re.S)


def request(number, method, *params):
    return json.dumps({"id": number, "method": method, "params": list(params)}, separators=(",", ":"))


def start(programs, tmp_path, loads=(), messages=(), fail=()):
    """The installed program with the stand-in: `loads` says line by line how
    each of the program's navigations goes, `messages` what the page does
    once loaded (see tests/standin-runtime/README.md)."""
    exe, env = harness.install_copy(tmp_path)
    run = standin_runtime.Run(tmp_path, env, fail=fail, web_messages=list(messages))
    run.env["STANDIN_WEB_MESSAGES_ONCE"] = "1"
    plan = tmp_path / "loads.txt"
    plan.write_text("\n".join(loads), encoding="utf-8")
    run.env["STANDIN_LOADS"] = harness.to_windows_path(plan)
    return programs(exe, env=run.env), run


def stays(run, name, count, seconds):
    """Waits `seconds` and checks the stand-in saw `name` exactly `count` times."""
    time.sleep(seconds)
    assert len(run.calls(name)) == count, [c["call"] for c in run.calls()]


def origin_of(url):
    parts = urlsplit(url)
    default = {"https": 443, "http": 80}.get(parts.scheme)
    port = f":{parts.port}" if parts.port and parts.port != default else ""
    return f"{parts.scheme}://{parts.hostname}{port}"


def startup_scripts(run) -> dict:
    """The registered start-up scripts by id: their gate's origins (None
    when registered without a gate)."""
    scripts = {}
    for call in run.calls("AddScriptToExecuteOnDocumentCreated"):
        text, _, number = call["args"]
        if "window.KAMBRULApp = {" not in text:
            continue
        gate = GATE.fullmatch(text)
        scripts[str(number)] = json.loads("[" + gate.group(1) + "]") if gate else None
    return scripts


def documents(run) -> list:
    """Each top-level document the page loaded (error pages left out): its
    address, and whether a start-up script that ran in it defines
    window.KAMBRULApp there (its gate lets the document's origin in)."""
    scripts = startup_scripts(run)
    found = []
    for call in run.calls():
        if call["call"] == "ContentLoading" and not call["args"][1]:
            found.append([call["args"][2], False])
        elif call["call"] == "DocumentScriptRan" and call["args"][0] in scripts:
            origins = scripts[call["args"][0]]
            if origins is None or origin_of(call["args"][1]) in origins:
                found[-1][1] = True
    return [tuple(document) for document in found]


def replies(run) -> list:
    bodies = (harness.reply_body(call["args"][0]) for call in run.calls("ExecuteScript"))
    return [body for body in bodies if body is not None]


# --- the start-up script only in the player page ------------------------------

def test_the_start_up_script_is_registered_for_the_player_page_alone(programs, tmp_path, registered):
    program, run = start(programs, tmp_path)
    run.wait_for_call("NavigationCompleted")
    registered_scripts = run.calls("AddScriptToExecuteOnDocumentCreated")
    assert len(registered_scripts) == 1, "window.external, the bindings and the start-up script, all gated"
    text, with_handler, number = registered_scripts[0]["args"]
    gate = GATE.fullmatch(text)
    assert gate and json.loads("[" + gate.group(1) + "]") == [PLAYER_ORIGIN], text
    assert gate.group(2).startswith(harness.EXTERNAL_SCRIPT + ";\n")
    assert "(function () {\n  var info = {" in gate.group(2)
    assert with_handler, "registered with a completion, for its id"
    assert [c["args"] for c in run.wait_for_call("AddScriptCompleted")] == [[0, str(number)]]
    assert documents(run) == [(PLAYER_URL, True)]
    # Landing where it was asked for: nothing to register again, no extra load.
    stays(run, "Navigate", 1, 3)
    assert run.calls("RemoveScriptToExecuteOnDocumentCreated") == []
    assert program.running()


def test_a_landing_on_a_new_origin_registers_the_script_again_and_loads_the_page_once_more(
        programs, tmp_path, registered):
    program, run = start(programs, tmp_path, loads=[f"redirect {BARE_DOMAIN_URL}"] * 3)
    navigations = run.wait_for_call("Navigate", count=2)
    assert [n["args"] for n in navigations] == [[PLAYER_URL]] * 2
    # The old registration out, the new one in for both origins, and the
    # extra load only once the new one is in place.
    assert [c["args"] for c in run.calls("RemoveScriptToExecuteOnDocumentCreated")] == [["1", True]]
    assert startup_scripts(run) == {"1": [PLAYER_ORIGIN], "2": [PLAYER_ORIGIN, BARE_DOMAIN_ORIGIN]}
    completed = [c for c in run.calls("AddScriptCompleted") if c["args"][1] == "2"]
    assert completed and completed[0]["at"] <= navigations[1]["at"]
    # The extra load lands on the same origin again: nothing more.
    stays(run, "Navigate", 2, 4)
    assert len(run.calls("AddScriptToExecuteOnDocumentCreated")) == 2
    # The document that landed first could not run the new script; the
    # player page's next document, the one the listener uses, has the object.
    assert documents(run) == [(BARE_DOMAIN_URL, False), (BARE_DOMAIN_URL, True)]
    assert program.running()


def test_a_server_that_moves_the_player_at_every_load_makes_no_loop(programs, tmp_path, registered):
    program, run = start(programs, tmp_path,
                         loads=[f"redirect {BARE_DOMAIN_URL}", "redirect https://player.radiokambrul.com.br/",
                                f"redirect {BARE_DOMAIN_URL}", "redirect https://player.radiokambrul.com.br/"])
    run.wait_for_call("Navigate", count=2)
    stays(run, "Navigate", 2, 4)
    # The extra load's landing still changes what is registered, for the
    # loads to come, but loads nothing again.
    assert list(startup_scripts(run).values())[-1] == [PLAYER_ORIGIN, "https://player.radiokambrul.com.br"]
    assert program.running()


@pytest.mark.parametrize("fail, loads, documents_seen", [
    # The first registration refused: the page loads without the object.
    ("add-script:1", [], [(PLAYER_URL, False)]),
    # The new one refused: no extra load, which could not help.
    ("add-script:2", [f"redirect {BARE_DOMAIN_URL}"] * 2, [(BARE_DOMAIN_URL, False)]),
    # The old one cannot be removed: it stays, the new one is added beside it.
    ("remove-script", [f"redirect {BARE_DOMAIN_URL}"] * 2, [(BARE_DOMAIN_URL, False), (BARE_DOMAIN_URL, True)]),
])
def test_a_registration_the_runtime_refuses_leaves_the_player_running(programs, tmp_path, registered, fail,
                                                                      loads, documents_seen):
    program, run = start(programs, tmp_path, loads=loads, fail=[fail],
                         messages=[request(1, "kbTitle", "ainda aqui")])
    # The reply, not the caption: an extra load that comes after the call
    # gives the window the new document's caption.
    deadline = time.monotonic() + 60
    while not replies(run):
        assert time.monotonic() < deadline, ("the bridge still answers the player page",
                                             [c["call"] for c in run.calls()])
        time.sleep(0.1)
    stays(run, "Navigate", len(documents_seen), 3)
    assert documents(run) == documents_seen
    assert program.running()


# --- own loads known by their address ---------------------------------------------

@pytest.mark.parametrize("reload", [
    "no-start",  # the reload never starts (a beforeunload prompt kept the page)
    "",          # it starts, but after the page's own navigation started
])
def test_a_page_navigation_around_a_reload_is_not_taken_for_the_player_page(programs, tmp_path, registered,
                                                                           reload):
    # The renderer fails and the program loads the player page again; the
    # page goes to another https site before that reload starts, and that
    # site then calls the program.
    messages = ["process-failed:1", f"navigate:{OTHER_URL}", request(1, "kbTitle", "intruso"),
                request(2, "kbUpdate", "http://radio.example/novo.exe")]
    program, run = start(programs, tmp_path, loads=["", reload], messages=messages)
    run.wait_for_call("Navigate", count=2)
    received = run.wait_for_call("WebMessageReceived", count=2)
    assert [m["args"][1] for m in received] == [OTHER_URL] * 2
    time.sleep(1)  # both handled by now
    assert replies(run) == [], "the other site gets no answer"
    assert run.calls("PostWebMessageAsString") == [], "nor its strings posted back"
    assert DISPLAY_NAME + SEPARATOR + "intruso" not in [harness.window_title(w) for w in program.windows()]
    # Nor was it registered as a player origin for the start-up script.
    assert all(origin_of(OTHER_URL) not in origins for origins in startup_scripts(run).values())
    starting = [s["args"][1] for s in run.calls("NavigationStarting")]
    if reload == "no-start":
        assert starting == [PLAYER_URL, OTHER_URL]
    else:
        assert starting[:2] == [PLAYER_URL, OTHER_URL]
        assert run.wait_for_call("NavigationStarting", count=3)[2]["args"][1] == PLAYER_URL
    assert program.running()
