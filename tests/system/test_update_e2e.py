"""The whole road of a self-update through the real program under Wine, as a
user gets it: the page asks for an update, the program downloads the new
build over HTTPS from a server on loopback (its test root trusted in the
prefix), exchanges it for the running executable and restarts into it; the
new process takes the guard once the old one has ended, deletes the old
build and opens the player page again. Failures answer the page with the
error's text and leave the program untouched.

The product is unsigned (a development build), so the signature rule lets it
take any build; the new build here is the same program with a marked tail."""
import json
import re
import shutil
import sys
import time

import pytest

import harness
import player_run
import standin_runtime
from harness import DISPLAY_NAME, SEPARATOR

sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "update-server"))
import pki  # noqa: E402
import server  # noqa: E402

SERVED_NAME = "RadioKAMBRUL.exe"
# A PE file with bytes after its last section still runs; the tail makes the
# new build larger than the minimum download size and tells it apart.
NEW_BUILD_TAIL = b"nova versao de teste do programa\n"
MINIMUM_DOWNLOAD = 100_000


class UpdateServer:
    """The trusted HTTPS test server (certificate for "localhost") and one
    whose root nobody trusts, both on 127.0.0.1, with one request log."""

    def __init__(self, work):
        # Kept in the build tree: the test root is made once a week and added
        # to the prefix's Root store, not a new one on every run.
        pki_dir = pki.make_pki(harness.BUILD_DIR / "tests" / "system" / "update-e2e-pki")
        harness.wine([str(harness.TESTS_BIN / "trust_test_root.exe"),
                      harness.to_windows_path(pki_dir / "root.der")], check=True)
        self.trusted, self.untrusted = server.start_servers(pki_dir, work)
        self.files = work / "files"
        self.log_path = work / "requests.log"

    def url(self, path, trusted=True) -> str:
        port = (self.trusted if trusted else self.untrusted).server_port
        return f"https://localhost:{port}{path}"

    def requests(self) -> list:
        return [json.loads(line) for line in self.log_path.read_text().splitlines() if line]

    def forget_requests(self):
        self.log_path.write_text("")

    def stop(self):
        self.trusted.stop()
        self.untrusted.stop()


@pytest.fixture(scope="module")
def update_server(tmp_path_factory):
    served = UpdateServer(tmp_path_factory.mktemp("update-server"))
    yield served
    served.stop()


@pytest.fixture
def registered(registered, update_server):
    """The stand-in registered, and the server's request log started afresh."""
    update_server.forget_requests()


def new_build() -> bytes:
    build = harness.PLAYER_EXE.read_bytes() + NEW_BUILD_TAIL
    return build + b"\0" * max(0, MINIMUM_DOWNLOAD + 4096 - len(build))


def start_with_update_request(programs, tmp_path, address, extra_env=None, before_start=None):
    """The installed copy, started so that the player page asks once for an
    update to `address` (a restarted process does not ask again).
    `before_start` gets the installed copy's folder."""
    exe, env = harness.install_copy(tmp_path)
    if before_start:
        before_start(exe.parent)
    for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"):
        env.pop(name, None)
    env.update(extra_env or {})
    request = json.dumps({"id": 1, "method": "kbUpdate", "params": [address]}, separators=(",", ":"))
    run = standin_runtime.Run(tmp_path, env, web_messages=[request])
    run.env["STANDIN_WEB_MESSAGES_ONCE"] = "1"
    return exe, programs(exe, env=run.env), run


def replies(run) -> list:
    bodies = (harness.reply_body(call["args"][0]) for call in run.calls("ExecuteScript"))
    return [body for body in bodies if body is not None]


def sibling(path, suffix):
    return path.with_name(path.name + suffix)


def restarts(program, exe) -> list:
    """Command lines of the processes that `program` started from `exe`, from
    Wine's process trace."""
    found = re.findall(r'CreateProcessInternalW app L"(.*?)" cmdline L"(.*)"$', program.log(), re.M)
    target = harness.to_windows_path(exe).lower()
    return [harness.decode_wine_debugstr(cmdline) for app, cmdline in found
            if harness.decode_wine_debugstr(app).lower() == target]


def wait_for_player_window(program, timeout=60) -> int:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in program.windows():
            if harness.window_title(window) == DISPLAY_NAME:
                return window
        time.sleep(0.2)
    raise AssertionError("the restarted program shows no player window")


def test_update_asked_by_the_page_replaces_the_program_and_restarts_into_it(
        programs, tmp_path, registered, update_server):
    build = new_build()
    (update_server.files / SERVED_NAME).write_bytes(build)
    path = f"/file/{SERVED_NAME}"
    exe, program, run = start_with_update_request(programs, tmp_path, update_server.url(path),
                                                  extra_env={"WINEDEBUG": "-all,+process"})
    old_build = harness.PLAYER_EXE.read_bytes()
    assert exe.read_bytes() == old_build

    # The old process ends with exit code 0 once it has started the new build.
    assert program.wait(timeout=120) == 0
    assert [r["path"] for r in update_server.requests()] == [path]
    started = restarts(program, exe)
    assert len(started) == 1 and started[0].endswith(" --reiniciar"), program.log()[-3000:]

    # The new process waits for the old one, deletes the old build before it
    # opens the page, and opens the player page again.
    navigations = run.wait_for_call("Navigate", count=2, timeout=90)
    assert navigations[0]["args"] == navigations[1]["args"]
    assert not sibling(exe, ".velho").exists()
    assert not sibling(exe, ".novo").exists()
    assert exe.read_bytes() == build
    wait_for_player_window(program)

    # A successful update answers nothing, and the restarted program is not
    # asked again: no reply, no further download, no further restart.
    time.sleep(2)
    assert replies(run) == []
    assert len(run.calls("Navigate")) == 2
    assert len(update_server.requests()) == 1
    assert program.windows(), "the restarted program is still running"


def test_update_takes_no_dll_from_the_program_folder(programs, tmp_path, registered, update_server):
    """The update loads WinHTTP and the signature check's DLLs from System32
    only, even with DLLs of those names beside the program (see
    test_dll_search.py for the planted recording DLLs)."""
    build = new_build()
    (update_server.files / SERVED_NAME).write_bytes(build)
    exe, program, run = start_with_update_request(
        programs, tmp_path, update_server.url(f"/file/{SERVED_NAME}"),
        extra_env={"WINEDLLOVERRIDES": "mscoree,mshtml=;winhttp,wintrust,crypt32=n,b"},
        before_start=plant_recording_dlls)
    assert program.wait(timeout=120) == 0
    run.wait_for_call("Navigate", count=2, timeout=90)
    assert exe.read_bytes() == build
    assert sorted(path.name for path in exe.parent.glob("*.loaded")) == []


def plant_recording_dlls(folder):
    for name in ("winhttp", "wintrust", "crypt32"):
        shutil.copy(harness.TESTS_BIN / "recording_dll.dll", folder / f"{name}.dll")


@pytest.mark.parametrize("case", ["status 404", "short body", "untrusted certificate"])
def test_failed_update_answers_the_page_and_leaves_the_program_as_it_was(
        programs, tmp_path, registered, update_server, case):
    address, logged, answer = {
        "status 404": (update_server.url(f"/status/404/{SERVED_NAME}"), 1, re.escape('"download 404"')),
        "short body": (update_server.url(f"/bytes/{MINIMUM_DOWNLOAD - 1}/{SERVED_NAME}"), 1,
                       re.escape('"arquivo incompleto"')),
        # The client's own text: the operation, the address and the cause.
        # Nothing is asked of a server whose certificate is not trusted.
        "untrusted certificate": (update_server.url(f"/file/{SERVED_NAME}", trusted=False), 0, None),
    }[case]
    if answer is None:
        answer = re.escape(json.dumps(f'Get "{address}": ')[:-1]) + r'(?:[^"\\]|\\.)+"'
    exe, program, run = start_with_update_request(programs, tmp_path, address)

    run.wait_for_call("ExecuteScript", timeout=90)
    assert re.fullmatch(r"window\._rpc\[1\]\.resolve\(" + answer + r"\); window\._rpc\[1\] = undefined",
                        replies(run)[0]), replies(run)
    assert len(update_server.requests()) == logged
    assert exe.read_bytes() == harness.PLAYER_EXE.read_bytes()
    assert not sibling(exe, ".novo").exists()
    assert not sibling(exe, ".velho").exists()
    assert program.running()
    assert len(run.calls("Navigate")) == 1, "nothing restarted"


# --- a slow update: the window goes on ------------------------------------------

STALLED_SIZE = 1_200_000  # /stall/ sends half, then waits for a "release" file
UPDATE_RUNNING = "uma atualização já está em andamento"


def stalled_update(programs, tmp_path, update_server, extra_env=None):
    """The installed player whose page asks, once the taskbar has its button,
    for an update the server stalls halfway through; returns once the
    download waits there. Later page messages go through `send`."""
    (update_server.files / "release").unlink(missing_ok=True)
    exe, env = harness.install_copy(tmp_path)
    for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"):
        env.pop(name, None)
    env.update(extra_env or {})
    run = standin_runtime.Run(tmp_path, env, web_messages=[])
    follow = tmp_path / "page-batches"
    follow.mkdir()
    run.env["STANDIN_WEB_MESSAGES_FOLLOW"] = harness.to_windows_path(follow)
    program = programs(exe, env=run.env)
    run.wait_for_call("NavigationCompleted", timeout=90)
    harness.send_to_window("taskbar-created")  # the progress needs the taskbar's button

    batches = []

    def send(*messages):
        batches.append(messages)
        part = follow / "batch.part"
        part.write_text("\n".join(messages), encoding="utf-8")
        part.rename(follow / f"{len(batches)}.txt")

    send(player_run.request(1, "kbUpdate", update_server.url(f"/stall/{STALLED_SIZE}/{SERVED_NAME}")))
    new_build = sibling(exe, ".novo")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and (not new_build.exists() or new_build.stat().st_size < 300_000):
        time.sleep(0.1)
    assert new_build.exists() and new_build.stat().st_size >= 300_000, "the download did not reach the stall"
    return exe, program, run, send


@pytest.fixture
def recording_taskbar(tmp_path):
    """The prefix's explorerframe.dll, which serves the taskbar list,
    replaced for this test's programs only (a native-first override in their
    environment) by one that records the taskbar button's calls (Wine's own
    shows nothing, and reports only the first call of each kind); the
    original back afterwards."""
    system32 = harness.wine_prefix() / "drive_c" / "windows" / "system32"
    original = system32 / "explorerframe.dll"
    kept = tmp_path / "explorerframe.original.dll"
    shutil.copy(original, kept)
    shutil.copy(harness.TESTS_BIN / "recording-taskbar" / "explorerframe.dll", original)
    record = tmp_path / "taskbar-record.txt"
    env = {"TASKBAR_RECORD": harness.to_windows_path(record),
           "WINEDLLOVERRIDES": harness.base_env()["WINEDLLOVERRIDES"] + ";explorerframe=n"}
    yield env, record
    shutil.copy(kept, original)


def taskbar_progress(record) -> list:
    """The progress calls recorded: ("state", flags) and ("value", completed, total)."""
    calls = []
    for line in record.read_text().splitlines() if record.exists() else []:
        name, *numbers = line.split()
        if name == "SetProgressState":
            calls.append(("state", int(numbers[0])))
        elif name == "SetProgressValue":
            calls.append(("value", int(numbers[0]), int(numbers[1])))
    return calls


NO_PROGRESS, INDETERMINATE, NORMAL = 0, 1, 2


def test_during_a_slow_update_the_window_answers_and_a_second_update_is_refused(
        programs, tmp_path, registered, update_server, recording_taskbar):
    taskbar_env, taskbar_record = recording_taskbar
    exe, program, run, send = stalled_update(programs, tmp_path, update_server, extra_env=taskbar_env)

    # The window's thread answers while the download waits on the server.
    probe = harness.wine([str(harness.TESTS_BIN / "window_probe.exe"), "answers", "20"], check=True)
    answers = json.loads(probe.stdout.decode())
    print(f"window answers during the download: {answers}")
    assert answers["answered"] == answers["sent"], answers

    # The page goes on: its caption follows, a second update and a restart
    # are refused at once; the first update's call is still open.
    title = "durante a atualização"
    send(player_run.request(2, "kbTitle", title), player_run.request(3, "kbUpdate", update_server.url("/x.exe")),
         player_run.request(4, "kbRestart"))
    player_run.wait_for_title(program, DISPLAY_NAME + SEPARATOR + title)
    refusal = json.dumps(UPDATE_RUNNING, ensure_ascii=False)
    assert player_run.wait_for_replies(run, 3) == [
        "window._rpc[2].resolve(null); window._rpc[2] = undefined",
        f"window._rpc[3].resolve({refusal}); window._rpc[3] = undefined",
        f"window._rpc[4].reject({refusal}); window._rpc[4] = undefined",
    ]
    assert len(update_server.requests()) == 1, "the second update sent nothing"

    # The server goes on; the body is no program (the stall serves a
    # pattern), so the first update answers with its refusal and the
    # program stays as it was.
    (update_server.files / "release").write_text("go on")
    replies_now = player_run.wait_for_replies(run, 4)
    assert replies_now[3] == 'window._rpc[1].resolve("arquivo inválido"); window._rpc[1] = undefined'
    assert program.running() and len(run.calls("Navigate")) == 1
    assert exe.read_bytes() == harness.PLAYER_EXE.read_bytes()
    assert not sibling(exe, ".novo").exists()

    # The taskbar button's progress: moving until the length is known, then
    # the share received, then none.
    calls = taskbar_progress(taskbar_record)
    assert calls[0] == ("state", INDETERMINATE), calls
    values = [c for c in calls if c[0] == "value"]
    assert values and all(total == STALLED_SIZE for _, _, total in values), calls
    completed = [c for _, c, _ in values]
    assert completed == sorted(completed) and completed[-1] == STALLED_SIZE, completed
    assert any(0 < c < STALLED_SIZE for c in completed), "the bar moved before the end"
    assert calls[1] == ("state", NORMAL), calls
    assert calls[-1] == ("state", NO_PROGRESS) and calls.count(("state", NO_PROGRESS)) == 1, calls
    (update_server.files / "release").unlink()


def test_closing_the_window_during_a_download_ends_the_program(programs, tmp_path, registered, update_server):
    exe, program, run, send = stalled_update(programs, tmp_path, update_server)
    closed_at = time.monotonic()
    harness.send_to_window("close")
    assert program.wait(timeout=60) == 0
    print(f"closed during the download: the process ended after {time.monotonic() - closed_at:.1f} s")
    assert exe.read_bytes() == harness.PLAYER_EXE.read_bytes()
    # Wine's WinHTTP goes on waiting past the cancel, so the process may end
    # with the download's part on the disk; the next start deletes it.
    (update_server.files / "release").write_text("go on")
    for batch in (tmp_path / "page-batches").glob("*.txt"):
        batch.unlink()  # the next start's page asks for nothing
    again = programs(exe, env=run.env)
    run.wait_for_call("Navigate", count=2, timeout=90)
    assert not sibling(exe, ".novo").exists()
    assert again.running()
    (update_server.files / "release").unlink()


def test_a_new_engine_restart_decided_before_an_update_waits_for_its_end(
        programs, tmp_path, registered, update_server):
    # Minimised and silent, the news of a new engine makes the restart at
    # once, from the queue; the page's update request, already on its way,
    # is handled before that queued restart runs. The restart must not cut
    # the download short: it waits, and comes once the update has answered.
    (update_server.files / "release").unlink(missing_ok=True)
    exe, env = harness.install_copy(tmp_path)
    for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"):
        env.pop(name, None)
    messages = ["new-version",
                player_run.request(1, "kbUpdate", update_server.url(f"/stall/{STALLED_SIZE}/{SERVED_NAME}"))]
    run = standin_runtime.Run(tmp_path, env, web_messages=messages)
    run.env["STANDIN_WEB_MESSAGES_ONCE"] = "1"
    program = programs(exe, args=("--auto",), env=run.env)
    new_build = sibling(exe, ".novo")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and (not new_build.exists() or new_build.stat().st_size < 300_000):
        time.sleep(0.1)
    assert new_build.exists() and new_build.stat().st_size >= 300_000, "the download did not reach the stall"
    time.sleep(2)
    assert program.running(), "the restart cut the download short"
    assert len(run.calls("CreateWebViewEnvironmentWithOptionsInternal")) == 1

    (update_server.files / "release").write_text("go on")
    assert player_run.wait_for_replies(run, 1) == [
        'window._rpc[1].resolve("arquivo inválido"); window._rpc[1] = undefined']
    # Then the new engine: the restart looks again within its minute.
    assert program.wait(timeout=120) == 0
    run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", count=2, timeout=60)
    assert exe.read_bytes() == harness.PLAYER_EXE.read_bytes()
    (update_server.files / "release").unlink()
