"""The smoke driver (tests/smoke) under Wine: it starts the test edition from a
download folder and checks it from outside as it does on Windows. Here the
runtime is the stand-in, which runs no page script: the driver plays every
step the stand-in can (self-install, log-on start, shortcuts, the window and
its browser control's bounds, the mute button, the single-copy message,
closing, and an offline start through the stand-in's failed first load) and
says which it skips and why; without any runtime the window step fails with
the program's question. A runtime that is found but
will not start, and a player that dies, are each named as such, the second
at once. Without --keep it leaves nothing of the test edition behind; with
it, everything stays as the failure found it, until --end-test-edition ends
what was left running.

The driver is started as on GitHub's runner, from PowerShell 7, whose module
path the player and its Windows PowerShell would inherit."""
import re
import subprocess
import time

import harness
import standin_runtime
from test_window import BROWSER_ARGUMENTS

SMOKE_DIR = harness.BUILD_DIR / "smoke"
DRIVER = SMOKE_DIR / "smoke_driver.exe"
EDITION = SMOKE_DIR / "RadioKAMBRUL.exe"
POWERSHELL = harness.TESTS_BIN / "smoke-powershell"
NAME = "Rádio KAMBRUL Teste"
EDITION_NAME = "RadioKAMBRUL-teste"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
USER_DATA_POLICY = r"HKLM\Software\Policies\Microsoft\Edge\WebView2\UserDataFolder"
# PowerShell 7's module path as a pwsh session on a runner hands it down.
POWERSHELL_7_MODULE_PATH = (r"C:\Users\runneradmin\Documents\PowerShell\Modules;C:\Program Files\PowerShell\Modules;"
                            r"c:\program files\powershell\7\Modules;C:\Program Files\WindowsPowerShell\Modules;"
                            r"C:\Windows\system32\WindowsPowerShell\v1.0\Modules")


CANNOT_CONNECT = 12


def run_driver(tmp_path, timeout_seconds, fail=(), keep=False, loads=(), extra_env=None, driver_args=()):
    local = tmp_path / "local"
    local.mkdir()
    env = harness.base_env()
    env["LOCALAPPDATA"] = harness.to_windows_path(local)
    env["WINEPATH"] = harness.to_windows_path(POWERSHELL)
    env["PSModulePath"] = POWERSHELL_7_MODULE_PATH
    for name, value in (extra_env or {}).items():
        if value is None:
            env.pop(name, None)  # not handed down at all
        else:
            env[name] = value
    run = standin_runtime.Run(tmp_path, env, fail=fail)
    # Line n: how each process's n-th load goes.
    plan = tmp_path / "loads.txt"
    plan.write_text("\n".join(loads), encoding="utf-8")
    run.env["STANDIN_LOADS"] = harness.to_windows_path(plan)
    args = ["--timeout", str(timeout_seconds), *(["--keep"] if keep else []), *driver_args,
            harness.to_windows_path(EDITION)]
    env, command = harness._through_shim_if_needed(run.env, DRIVER, args)
    # To a file: with --keep the player runs on, holding the output Wine handed down.
    output = tmp_path / "driver.log"
    with output.open("wb") as out:
        code = subprocess.run(command, env=env, stdout=out, stderr=subprocess.DEVNULL, timeout=600).returncode
    lines = output.read_text(encoding="utf-8").splitlines()
    print("\n".join(lines))
    return code, lines, local, run


def steps_only(lines):
    """The step lines, without the figures measured on the way."""
    return [line for line in lines if not line.startswith("figure  ")]


def step_names(lines):
    return [line.split(":")[0] for line in lines]


def assert_nothing_left(local):
    assert not (local / EDITION_NAME).exists()
    assert harness.reg_query(RUN_KEY, EDITION_NAME) is None


def test_every_step_the_stand_in_can_play_passes_and_the_others_say_why_they_are_skipped(tmp_path, registered):
    # Every process's first load finds no connection, as at log-on before
    # the network is up; the retry goes through.
    log = tmp_path / "evidence" / "driver.log"
    log.parent.mkdir()
    code, all_lines, local, run = run_driver(tmp_path, 30, loads=[f"fail {CANNOT_CONNECT}"],
                                             driver_args=["--log", harness.to_windows_path(log)])
    lines = steps_only(all_lines)

    no_script = "skipped under the stand-in: it runs no page script"
    assert [line.split(": ")[0] for line in lines] == [
        "ok      user", "skipped page served", "ok      first start", "ok      installed file",
        "ok      log-on start", "ok      shortcuts", "ok      window", "skipped runtime settings", "ok      bounds",
        "skipped title bar", "skipped caption", "skipped autoplay sound", "skipped media controls",
        "skipped mute button",
        "skipped update refused", "skipped restart", "skipped page again", "skipped memory", "ok      soak",
        "skipped renderer ends", "skipped browser ends", "ok      single copy", "ok      close",
        "ok      offline start", "skipped signed install", "skipped redirected page",
        "skipped other signer refused", "skipped older build refused", "skipped other edition refused",
        "skipped signed update", "passed  every step"]
    assert code == 0
    # Each line is an 8-column word, the step's name, ": " and what was seen.
    by_step = {line[8:].split(": ")[0]: line for line in lines}
    installed = f"{harness.to_windows_path(local)}\\{EDITION_NAME}\\{EDITION_NAME}.exe"
    assert by_step["log-on start"].endswith(f'{EDITION_NAME} = "{installed}" --auto')
    assert f"-> {installed}" in by_step["shortcuts"]
    assert by_step["title bar"] == ("skipped title bar: skipped under the stand-in: Wine draws its own caption and "
                                    "its DWM keeps no window attribute")
    assert by_step["caption"] == f"skipped caption: {no_script}"
    assert by_step["media controls"] == ("skipped media controls: skipped under the stand-in: it runs no page "
                                         "script, so no media plays, and Wine has no media session manager")
    # The control covers the whole client area, whatever its size.
    client, control = by_step["bounds"].split(": ", 1)[1].split(", browser control ")
    assert client.removeprefix("client ") == control and control != "(0,0)-(0,0)"
    # The thumbnail button's two clicks reached the web view's mute, but the
    # step cannot see that from outside, nor the taskbar, nor a click from
    # below (Wine's copy lowered to medium integrity keeps high), and says
    # so rather than pass.
    assert by_step["mute button"] == (
        "skipped mute button: pressed twice (mute, unmute), the player answering; not shown: Wine's taskbar cannot "
        "be read through UI Automation; the copy of the driver started at medium integrity still ran at high "
        "integrity here, so no click could come from below; whether the web view was muted: the program shows it "
        "only on the taskbar, and no sound of the page reached an audio device to fall silent")
    mutes = [call["args"] for call in run.calls("put_IsMuted")]
    assert mutes[:2] == [[True], [False]]
    # Then the soak's player of its own, with its 100 presses, each the
    # opposite of the last, ending unmuted.
    assert mutes[2:] == [[True], [False]] * 50
    # Its page named its titles and reloaded itself, and went offline once,
    # each followed in the caption, and the player answered throughout.
    # Its objects judged flat (Wine answers GDI and USER with 0; handles are
    # counted in the system's table).
    assert re.fullmatch(r"ok      soak: 1000 titles, 100 mutes, 100 minimise/restore cycles, 20 theme switches, "
                        r"5 reloads, 1 offline period on one player, which answered after each; its caption "
                        r"followed the page; its objects stayed flat from event 25 \([+-]\d+ handles, \+0 GDI, "
                        r"\+0 USER objects, within \+64 handles, \+16 GDI and \+16 USER objects; memory a figure, "
                        r"not checked\)", by_step["soak"]), by_step["soak"]
    soak_figures = [line for line in all_lines if line.startswith("figure  soak")]
    assert soak_figures[0].startswith("figure  soak at the start: ")
    assert [line.split(":")[0] for line in soak_figures[1:-2]] == [
        f"figure  soak after {events} events" for events in range(25, 246, 25)]
    assert soak_figures[-2].startswith("figure  soak after 246 events: ")
    assert soak_figures[-1].startswith("figure  soak growth from event 25: ")
    assert by_step["single copy"] == (f"ok      single copy: \"A {NAME} já está aberta neste computador.\"; the second copy "
                                 "ended with exit code 0, the player runs on")
    assert by_step["close"].endswith("ended with exit code 0")
    assert by_step["offline start"].startswith(f"ok      offline start: \"{NAME} · sem conexão\" while nothing served "
                                         f"the page; \"{NAME}\" ")
    # The installed copy opened the test page's address in the stand-in
    # runtime: first start (and its retry, unless the soak closed it first),
    # the soak's player (its offline period's failed reload and the retry),
    # the offline start and its retry.
    navigated = [call["args"][0] for call in run.calls("Navigate")]
    assert set(navigated) == {"http://dev.localhost:47613/player"} and len(navigated) in (6, 7), navigated
    # The listener's settings the driver gives: the program replaced the
    # browser switch it was handed with its own, and, elevated as Wine's
    # token is, took its user data from the machine's policy value the
    # driver set for the test edition's file, not from the variable.
    installed_dir = f"{harness.to_windows_path(local)}\\{EDITION_NAME}"
    created = run.calls("CreateWebViewEnvironmentWithOptionsInternal")
    assert created and {call["args"][2] for call in created} == {f"{installed_dir}\\dados-da-politica"}
    switches = {tuple(call["args"]) for call in run.calls("environment.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")}
    assert switches == {(BROWSER_ARGUMENTS,)}
    # The runtime settings step looks for the same switches on the real browser's command line.
    listed = re.search(r"kProgramSwitches = \{(.*?)\};", (harness.SOURCE_DIR / "tests" / "smoke" /
                                                           "start_journeys.cpp").read_text(encoding="utf-8"), re.S)[1]
    assert " ".join(re.findall(r'"([^"]+)"', listed)) == BROWSER_ARGUMENTS
    # The policy value was the run's alone.
    assert harness.reg_query(USER_DATA_POLICY, f"{EDITION_NAME}.exe") is None
    # The log holds the same lines, UTF-8 with Windows line ends.
    assert log.read_bytes().decode("utf-8").split("\r\n") == all_lines + [""]
    assert_nothing_left(local)


def test_a_pass_that_must_run_as_a_standard_user_fails_at_once_when_elevated(tmp_path, registered):
    # Wine gives every process an elevated administrator's token: as on a
    # runner where the standard user's pass fell back to the administrator.
    code, lines, local, run = run_driver(tmp_path, 20, driver_args=["--expect-standard-user"])

    assert code == 1
    assert len(lines) == 1
    assert lines[0].startswith("FAIL    user: ")
    assert lines[0].endswith(": high integrity, elevated, an administrator: not a standard user, so this pass "
                             "proves nothing of one")
    assert run.calls() == []
    assert_nothing_left(local)


def test_the_pass_as_another_user_says_when_it_cannot_start_as_that_user(tmp_path, registered):
    # Wine cannot log on another user (its CreateProcessWithLogonW is a
    # stub): the pass says so, in its line and in its log, and starts nothing.
    log = tmp_path / "evidence.log"
    code, lines, local, run = run_driver(
        tmp_path, 20, extra_env={"SMOKE_USER_PASSWORD": "not-a-real-one"},
        driver_args=["--log", harness.to_windows_path(log), "--as-user", "kambrul-ouvinte"])

    assert code == 1
    assert lines == ["FAIL    user: cannot start the driver as kambrul-ouvinte: the system gave no reason"]
    assert log.read_text(encoding="utf-8").splitlines() == lines
    assert run.calls() == []


def test_without_a_runtime_the_window_step_reports_the_programs_question(tmp_path):
    code, lines, local, _ = run_driver(tmp_path, 20)

    assert code == 1
    assert lines[-1] == ("FAIL    window: the installed copy shows a message instead of the player: "
                         "Para tocar a rádio, o Windows precisa do Microsoft Edge WebView2 (gratuito). "
                         "Quer abrir a página para instalar agora?")
    assert_nothing_left(local)


def test_finds_the_runtime_as_the_program_does(tmp_path, registered):
    found = harness.wine([str(DRIVER), "--find-runtime"])
    assert found.returncode == 0
    assert found.stdout.decode().strip() == (f"WebView2 Runtime {standin_runtime.VERSION} at "
                                             f"C:\\StandInRuntimes\\{tmp_path.name}\\Application\\"
                                             f"{standin_runtime.VERSION}")
    standin_runtime.unregister()
    missing = harness.wine([str(DRIVER), "--find-runtime"])
    assert missing.returncode == 1
    assert missing.stdout.decode().startswith("no WebView2 Runtime the program can use: ")


def test_a_runtime_found_but_not_started_is_named_as_such(tmp_path):
    folder = standin_runtime.lay_out(tmp_path.name, built=standin_runtime.BUILT_WITHOUT_EXPORT)
    standin_runtime.register(folder)
    try:
        code, lines, local, _ = run_driver(tmp_path, 20)
    finally:
        standin_runtime.unregister()

    assert code == 1
    assert lines[-1] == ("FAIL    window: runtime found but not started (export or creation refused): the program's "
                         f"own search finds WebView2 Runtime {standin_runtime.VERSION} at {folder}, yet the installed "
                         "copy asks: Para tocar a rádio, o Windows precisa do Microsoft Edge WebView2 (gratuito). "
                         "Quer abrir a página para instalar agora?")
    assert_nothing_left(local)


def test_a_player_that_dies_is_reported_with_its_exit_code_at_once(tmp_path, registered):
    timeout = 240
    began = time.monotonic()
    code, lines, local, run = run_driver(tmp_path, timeout, fail=("crash",))
    took = time.monotonic() - began

    assert code == 1
    assert step_names(lines) == ["ok      user", "skipped page served", "ok      first start", "ok      installed file",
                                 "ok      log-on start", "ok      shortcuts", "FAIL    window"]
    assert lines[-1].startswith("FAIL    window: the installed copy (process ")
    assert lines[-1].endswith(") ended with 0xC0000005 (a crash: access violation)")
    assert run.calls("CreateWebViewEnvironmentWithOptionsInternal"), "the player asked the stand-in to start"
    # Reported when the process ended, not after the window step's own limit.
    assert took < timeout
    assert_nothing_left(local)


def test_a_page_server_that_does_not_listen_ends_the_run_before_anything_starts(tmp_path, registered):
    code, lines, local, run = run_driver(tmp_path, 10, driver_args=["--page-server", "cmd /c exit 3"])

    assert code == 1
    assert step_names(lines) == ["ok      user", "FAIL    page served"]
    assert lines[-1] == "FAIL    page served: the page server ended"
    assert run.calls() == []
    assert_nothing_left(local)


def test_keep_leaves_the_failure_as_it_was(tmp_path, registered):
    # A runtime that takes longer to start than the step's limit: the window
    # step fails with the player still waiting for its browser.
    code, lines, local, _ = run_driver(tmp_path, 10, keep=True, extra_env={"STANDIN_ENVIRONMENT_DELAY_MS": "120000"})
    try:
        assert code == 1
        assert step_names(lines)[-2] == "FAIL    window"
        assert lines[-1] == f"kept    {harness.to_windows_path(local)}\\{EDITION_NAME} and the running test edition"
        installed = local / EDITION_NAME / f"{EDITION_NAME}.exe"
        assert installed.read_bytes() == EDITION.read_bytes()
        assert harness.reg_query(RUN_KEY, EDITION_NAME) is not None
        # The player still shows its window, for a screenshot to find it as the failure left it.
        assert harness.find_windows(NAME)

        # Then, as the workflow does before the next pass, what the pass
        # left running is ended: the player, which was asked to close first.
        ended = harness.wine([str(DRIVER), "--end-test-edition", f"{harness.to_windows_path(local)}\\{EDITION_NAME}"])
        said = ended.stdout.decode("utf-8").splitlines()
        assert ended.returncode == 0, said
        assert len(said) == 1 and re.fullmatch(r"ended   player process \d+: (closed|ended)", said[0]), said
        assert not harness.find_windows(NAME)
        # Nothing more to end the second time.
        again = harness.wine([str(DRIVER), "--end-test-edition", f"{harness.to_windows_path(local)}\\{EDITION_NAME}"])
        assert again.returncode == 0
        assert again.stdout.decode("utf-8").splitlines() == [
            f"nothing of {harness.to_windows_path(local)}\\{EDITION_NAME} was running"]
    finally:
        harness.stop_all_wine_processes()
        harness.reg_delete(RUN_KEY, EDITION_NAME)
