"""Self-install and start at log-on, on the real executable under Wine.

A start from anywhere but the installed place copies the executable into
LOCALAPPDATA, has PowerShell make the shortcuts (a stand-in first on PATH
records how it was started) and hands over to the installed copy with
"--instalou". Every start that takes the single-copy guard writes the Run
value. Under Wine there is no WebView2 Runtime, so a copy that gets past the
guard stops at the WebView2-missing question: that question, from a given
process, shows that the start went on there.
"""
import functools
import json
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import harness
from harness import ALREADY_OPEN_TEXT, WEBVIEW2_MISSING_TEXT, to_windows_path

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_SUBKEY = r"Software\Microsoft\Windows\CurrentVersion\Run"
PROBE = harness.TESTS_BIN / "install_probe.exe"
# The same program built with quotes in its display name.
QUOTES_EXE = harness.TESTS_BIN / "quotes" / "RadioKAMBRUL.exe"
QUOTES_DISPLAY_NAME = "Rádio d'Ana ‘KAMBRUL’ ‚x‛"
# PowerShell 7's module path, as a player started from a pwsh session inherits it.
POWERSHELL_7_MODULE_PATH = r"C:\Users\Zé\Documents\PowerShell\Modules;C:\Program Files\PowerShell\7\Modules"
POWERSHELL_OPTIONS = ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command"]
SINGLE_QUOTES = "'\u2018\u2019\u201a\u201b"
EDITIONS = ("RadioKAMBRUL", "RadioKAMBRUL-teste")


# --- helpers -------------------------------------------------------------------

def use_local_app_data(folder) -> str:
    """Makes `folder` the LOCALAPPDATA of every program this test starts, and
    clears both editions' Run values.

    Wine gives a process started from Linux the LOCALAPPDATA of the registry's
    volatile environment, whatever the caller's environment says, so the value
    goes there. The key lives as long as the wineserver: it is made persistent
    here, before anything runs, and clear_run_values_afterwards ends it with the
    test, which brings the usual value back. Call before starting anything."""
    Path(folder).mkdir(parents=True, exist_ok=True)
    env = harness.base_env()
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)
    # A server started here runs on in the background: give it no pipe to hold.
    subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    # The first Wine program starts Wine's services, which inherit its output
    # and, with a persistent server, never close it: start them on no pipe.
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    value = to_windows_path(folder)
    result = harness.wine(["reg", "add", r"HKCU\Volatile Environment", "/v", "LOCALAPPDATA", "/d", value, "/f"])
    assert result.returncode == 0, result.stderr
    for name in EDITIONS:
        harness.reg_delete(RUN_KEY, name)
    return value


def run_value(name):
    """(type, size in bytes, data bytes) of a Run value as RegQueryValueExW
    gives them, or None when there is none."""
    result = harness.wine([str(PROBE), "query-value", RUN_SUBKEY, name])
    if result.returncode != 0:
        return None
    fields = result.stdout.decode().split()
    return int(fields[0]), int(fields[1]), bytes.fromhex(fields[2] if len(fields) > 2 else "")


def assert_run_value(name, exe_windows_path):
    """The value is REG_SZ "<path>" --auto in UTF-16LE, its size counting the NUL."""
    text = f'"{exe_windows_path}" --auto'
    assert run_value(name) == (1, 2 * (len(text.encode("utf-16-le")) // 2 + 1), (text + "\0").encode("utf-16-le"))


def split_command_line(line: str) -> list:
    """The arguments CommandLineToArgvW gives for a command line."""
    args, i, n = [], 0, len(line)
    if line.startswith('"'):  # the program name: quotes only, no escapes
        end = line.find('"', 1)
        end = n if end < 0 else end
        args.append(line[1:end])
        i = end + 1
    else:
        name = re.match(r"[^ \t]*", line).group()
        args.append(name)
        i = len(name)
    while True:
        while i < n and line[i] in " \t":
            i += 1
        if i >= n:
            return args
        arg, quoted = [], False
        while i < n and (quoted or line[i] not in " \t"):
            if line[i] == "\\":
                j = i
                while j < n and line[j] == "\\":
                    j += 1
                if j < n and line[j] == '"':
                    arg.append("\\" * ((j - i) // 2))
                    if (j - i) % 2:
                        arg.append('"')
                        j += 1
                else:
                    arg.append("\\" * (j - i))
                i = j
            elif line[i] == '"':
                quoted = not quoted
                i += 1
            else:
                arg.append(line[i])
                i += 1
        args.append("".join(arg))


_CREATE_PROCESS = re.compile(r'trace:process:CreateProcessInternalW app L"(.*?)" cmdline L"(.*)"$', re.M)


def processes_started(log: str, image) -> list:
    """The argument lists with which `image` was started, from Wine's
    +process traces."""
    wanted = str(image).lower()
    return [split_command_line(harness.decode_wine_debugstr(cmdline))
            for app, cmdline in _CREATE_PROCESS.findall(log)
            if harness.decode_wine_debugstr(app).lower() == wanted]


def single_quoted_literals(script: str) -> list:
    """PowerShell's reading of the single-quoted literals in a script: any of
    the four single-quote characters opens and closes one, and two in a row
    inside it stand for the second."""
    literals, i = [], 0
    while i < len(script):
        if script[i] not in SINGLE_QUOTES:
            i += 1
            continue
        i += 1
        value = []
        while True:
            assert i < len(script), f"unclosed literal in {script!r}"
            if script[i] in SINGLE_QUOTES:
                if i + 1 < len(script) and script[i + 1] in SINGLE_QUOTES:
                    value.append(script[i + 1])
                    i += 2
                    continue
                i += 1
                break
            value.append(script[i])
            i += 1
        literals.append("".join(value))
    return literals


def wait_for_file(path, timeout=30):
    deadline = time.monotonic() + timeout
    while not Path(path).exists():
        assert time.monotonic() < deadline, f"{path} did not appear"
        time.sleep(0.1)


def wait_for_log_message_box(program, timeout=60) -> list:
    """Message boxes in a program's log, which its children share, also after
    the program itself has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        boxes = program.message_boxes()
        if boxes:
            return boxes
        time.sleep(0.2)
    raise AssertionError(f"no message box in {program.log_path} within {timeout} s")


def download(tmp_path, exe=None, name="RadioKAMBRUL (1).exe", extra=b"") -> Path:
    """A build as a browser would leave it in a download folder. `extra`
    bytes after the image tell this build from an installed one."""
    path = tmp_path / "Downloads do Zé" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(Path(exe or harness.PLAYER_EXE).read_bytes() + extra)
    return path


@pytest.fixture(autouse=True)
def clear_run_values_afterwards():
    """Leaves no Run value of ours for later tests in the same prefix, and
    ends the server that holds the volatile LOCALAPPDATA (use_local_app_data)."""
    yield
    for name in EDITIONS:
        subprocess.run(["wine", "reg", "delete", RUN_KEY, "/v", name, "/f"], env=harness.base_env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    harness.stop_all_wine_processes()


class Profile:
    """A user profile for one test: LOCALAPPDATA in the test's folder, the
    installed executable's place there, and a recording PowerShell."""

    def __init__(self, tmp_path):
        self.tmp_path = tmp_path
        self.local = tmp_path / "local"
        use_local_app_data(self.local)
        self.installed = self.local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"

    @functools.cached_property
    def standins(self):
        return harness.StandIns(self.tmp_path / "standins", names=("powershell",))

    def env(self) -> dict:
        return self.standins.env(harness.base_env())


@pytest.fixture
def profile(tmp_path):
    return Profile(tmp_path)


def decline_runtime_download_and_end(program):
    """The WebView2-missing question (Wine has no runtime), answered No: the
    program then ends with exit code 0."""
    assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    program.answer_message_box("n")
    assert program.wait(timeout=30) == 0


# --- tests ------------------------------------------------------------------------

def test_first_start_installs_and_hands_over(programs, tmp_path, profile):
    local, installed = profile.local, profile.installed
    source = download(tmp_path)
    standins = profile.standins
    env = profile.env()
    env["WINEDEBUG"] = "-all,+msgbox,+process"
    # Started from PowerShell 7: Windows PowerShell must not get its module path.
    env["PSModulePath"] = POWERSHELL_7_MODULE_PATH

    # Another process holds the guard, so the installed copy waits at it
    # silently while the installing run is looked at.
    ready = tmp_path / "guard.ready"
    guard = programs(PROBE, args=["hold-mutex", r"Local\RadioKAMBRUL", to_windows_path(ready)], name="guard")
    wait_for_file(ready)

    installing = programs(source, args=["--auto", "--outro", "com espaço"], env=env, name="installing")
    assert installing.wait(timeout=90) == 0
    # The installing run took no guard (it would have been refused, with a
    # message), wrote no Run value and showed nothing.
    assert run_value("RadioKAMBRUL") is None
    assert installing.message_boxes() == []
    guard.stop()

    assert installed.read_bytes() == source.read_bytes()
    assert not installed.with_name("RadioKAMBRUL.exe.tmp").exists()

    starts = standins.starts("powershell")
    assert len(starts) == 1
    argv = starts[0]["argv"]
    assert argv[0] == "powershell" and argv[1:6] == POWERSHELL_OPTIONS and len(argv) == 7
    assert starts[0]["PSModulePath"] is None, "Windows PowerShell builds its own module path"
    assert single_quoted_literals(argv[6]) == [
        "Desktop", "Programs", "Rádio KAMBRUL.lnk", to_windows_path(installed), to_windows_path(local / "RadioKAMBRUL")]

    # The installed copy got "--instalou" alone, then took the guard once it
    # was free, wrote the Run value and went on to its window.
    assert processes_started(installing.log(), to_windows_path(installed)) == [
        [to_windows_path(installed), "--instalou"]]
    assert wait_for_log_message_box(installing) == [WEBVIEW2_MISSING_TEXT]
    assert_run_value("RadioKAMBRUL", to_windows_path(installed))


def test_powershell_is_started_hidden_without_a_console_and_waited_for(programs, tmp_path, profile):
    standin_dir = tmp_path / "standins"
    standin_dir.mkdir()
    shutil.copy(PROBE, standin_dir / "powershell.exe")
    record = tmp_path / "powershell.json"
    env = harness.base_env()
    env["WINEPATH"] = to_windows_path(standin_dir)
    env["PLAYER_TEST_STARTUP_LOG"] = to_windows_path(record)

    installing = programs(download(tmp_path), env=env, name="installing")
    assert installing.wait(timeout=90) == 0
    # The stand-in writes its record after a 3 s pause: present when the
    # installing run has ended, so that run waited for it.
    assert record.exists()
    started = json.loads(record.read_text())
    assert started["flags"] & 0x1, "STARTF_USESHOWWINDOW"
    assert started["showWindow"] == 0, "SW_HIDE"
    assert started["consoleWindow"] is False


def test_shortcut_script_carries_quotes_in_profile_path_and_name_exactly(programs, tmp_path):
    local = tmp_path / "O'Brien ‘Zé’ ‚x‛ d’Ávila" / "AppData" / "Local"
    use_local_app_data(local)
    standins = harness.StandIns(tmp_path / "standins", names=("powershell",))
    installing = programs(download(tmp_path, exe=QUOTES_EXE), env=standins.env(harness.base_env()),
                          name="installing")
    assert installing.wait(timeout=90) == 0

    [start] = standins.starts("powershell")
    assert start["argv"][1:6] == POWERSHELL_OPTIONS
    installed = local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
    assert single_quoted_literals(start["argv"][6]) == [
        "Desktop", "Programs", QUOTES_DISPLAY_NAME + ".lnk", to_windows_path(installed),
        to_windows_path(installed.parent)]
    assert installed.exists()


@pytest.mark.parametrize("spelling", ["start-in-capitals", "local-app-data-rewritten", "start-rewritten"])
def test_installed_executable_under_another_spelling_does_not_install_again(programs, tmp_path, spelling):
    local = tmp_path / "Usuários ÁGUA" / "local"
    installed = local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
    exact = to_windows_path(installed)
    started_as, local_value = exact, to_windows_path(local)
    if spelling == "start-in-capitals":
        started_as = exact.upper()
    elif spelling == "local-app-data-rewritten":
        # Lower case, slashes, doubled separators, "." elements, a trailing slash.
        local_value = local_value.lower().replace("\\", "/").replace("/local", "//./local/")
    else:
        # Wine hands the program a tidied path for slashes and "." elements:
        # only the letter case of the start survives; LOCALAPPDATA differs too.
        started_as = exact.replace("\\", "/").replace("/RadioKAMBRUL/", "//./radiokambrul/")
        local_value = local_value.upper()

    installed.parent.mkdir(parents=True)
    shutil.copy(harness.PLAYER_EXE, installed)
    before = installed.stat()
    use_local_app_data(local)
    harness.wine(["reg", "add", r"HKCU\Volatile Environment", "/v", "LOCALAPPDATA", "/d", local_value, "/f"],
                 check=True)
    standins = harness.StandIns(tmp_path / "standins", names=("powershell",))

    program = programs(started_as, env=standins.env(harness.base_env()), name="installed")
    assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT  # went on in this process
    assert standins.starts() == []
    # Nothing copied in again: only the program and the icon file its
    # application id names, which every start writes when it is missing.
    assert sorted(p.name for p in installed.parent.iterdir()) == ["RadioKAMBRUL.exe", "RadioKAMBRUL.png"]
    assert installed.stat().st_mtime_ns == before.st_mtime_ns
    value = run_value("RadioKAMBRUL")
    assert value and value[0] == 1
    # The Run value holds the path as the system reports it, not cleaned.
    assert value[2].decode("utf-16-le").rstrip("\0").lower() == f'"{exact}" --auto'.lower()
    program.answer_message_box("n")
    assert program.wait(timeout=30) == 0


def test_running_installed_copy_makes_the_rename_fail(programs, tmp_path, profile):
    installed = profile.installed
    installed.parent.mkdir(parents=True)
    shutil.copy(harness.PLAYER_EXE, installed)
    running = programs(installed, name="running")
    assert running.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT

    source = download(tmp_path, extra=b"outra build")
    standins = profile.standins
    second = programs(source, env=standins.env(harness.base_env()), name="second")
    # The rename failed, so the start went on here and met the guard.
    assert second.wait_for_message_box(timeout=90) == ALREADY_OPEN_TEXT
    assert installed.read_bytes() == harness.PLAYER_EXE.read_bytes()
    assert installed.with_name("RadioKAMBRUL.exe.tmp").read_bytes() == source.read_bytes()
    assert standins.starts() == []
    second.answer_message_box("Return")
    assert second.wait(timeout=30) == 0
    assert running.running()


def test_older_build_and_temporary_left_from_before_are_replaced(programs, tmp_path, profile):
    installed = profile.installed
    installed.parent.mkdir(parents=True)
    installed.write_bytes(b"build antiga")
    installed.with_name("RadioKAMBRUL.exe.tmp").write_bytes(b"\xff" * (3 * 1024 * 1024))
    source = download(tmp_path)
    standins = profile.standins

    installing = programs(source, env=standins.env(harness.base_env()), name="installing")
    assert installing.wait(timeout=90) == 0
    assert installed.read_bytes() == source.read_bytes()
    assert not installed.with_name("RadioKAMBRUL.exe.tmp").exists()
    assert len(standins.starts("powershell")) == 1


def test_file_in_place_of_the_install_folder_runs_from_where_it_is(programs, tmp_path, profile):
    local = profile.local
    (local / "RadioKAMBRUL").write_bytes(b"um arquivo")
    source = download(tmp_path)
    standins = profile.standins

    program = programs(source, env=standins.env(harness.base_env()), name="downloaded")
    assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    assert (local / "RadioKAMBRUL").read_bytes() == b"um arquivo"
    assert standins.starts() == []
    assert_run_value("RadioKAMBRUL", to_windows_path(source))
    decline_runtime_download_and_end(program)


def test_without_powershell_the_install_still_hands_over(programs, tmp_path, profile):
    local = profile.local
    # Wine's own powershell.exe lies on the default PATH: hide it for this test.
    wine_powershell = harness.wine_prefix() / "drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
    hidden = wine_powershell.with_name("powershell.exe.hidden")
    if wine_powershell.exists():
        wine_powershell.rename(hidden)
    try:
        env = harness.base_env()
        env["WINEDEBUG"] = "-all,+msgbox,+process"
        installing = programs(download(tmp_path), env=env, name="installing")
        assert installing.wait(timeout=90) == 0
        installed = local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
        assert installed.exists()
        assert processes_started(installing.log(), to_windows_path(installed)) == [
            [to_windows_path(installed), "--instalou"]]
        assert wait_for_log_message_box(installing) == [WEBVIEW2_MISSING_TEXT]
        assert_run_value("RadioKAMBRUL", to_windows_path(installed))
    finally:
        if hidden.exists():
            hidden.rename(wine_powershell)


def test_failed_start_of_the_installed_copy_runs_on_from_where_it_is(programs, tmp_path, profile):
    installed = profile.installed
    source = download(tmp_path)
    # The PowerShell stand-in has the new installed executable held open,
    # sharing nothing, so that it cannot be started.
    standin_dir = tmp_path / "standins"
    standin_dir.mkdir()
    shutil.copy(PROBE, standin_dir / "powershell.exe")
    env = harness.base_env()
    env["WINEPATH"] = to_windows_path(standin_dir)
    env["PLAYER_TEST_HOLD_FILE"] = to_windows_path(installed)

    program = programs(source, env=env, name="downloaded")
    assert program.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    assert Path(str(installed) + ".held").exists(), "the stand-in did not hold the installed executable"
    assert installed.read_bytes() == source.read_bytes()  # left in place
    assert_run_value("RadioKAMBRUL", to_windows_path(source))
    decline_runtime_download_and_end(program)


def test_editions_keep_their_own_run_values(programs, tmp_path, profile):
    local = profile.local
    production = local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
    development = local / "RadioKAMBRUL-teste" / "RadioKAMBRUL-teste.exe"
    for exe, build in ((production, harness.PLAYER_EXE), (development, harness.PLAYER_DEV_EXE)):
        exe.parent.mkdir(parents=True)
        shutil.copy(build, exe)
    harness.wine(["reg", "add", RUN_KEY, "/v", "RadioKAMBRUL-teste", "/d", "outro valor", "/f"], check=True)

    first = programs(production, name="production")
    assert first.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    assert_run_value("RadioKAMBRUL", to_windows_path(production))
    assert run_value("RadioKAMBRUL-teste")[2] == "outro valor\0".encode("utf-16-le")
    decline_runtime_download_and_end(first)

    second = programs(development, name="development")
    assert second.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    assert_run_value("RadioKAMBRUL-teste", to_windows_path(development))
    assert_run_value("RadioKAMBRUL", to_windows_path(production))
    decline_runtime_download_and_end(second)


# --- a PowerShell that never ends -------------------------------------------------

OWED_MARKER = "atalhos-pendentes"
NEVER = str(0xFFFFFFFF)  # INFINITE, for the stand-in's stay


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.2)


def test_a_powershell_that_never_ends_is_given_up_after_a_minute_and_tried_again_at_the_next_start(
        programs, tmp_path, profile):
    installed = profile.installed
    marker = installed.with_name(OWED_MARKER)
    env = profile.env()
    env["PLAYER_STANDIN_STAY_MS"] = NEVER
    env["WINEDEBUG"] = "-all,+msgbox,+process"

    started = time.monotonic()
    installing = programs(download(tmp_path), env=env, name="installing")
    assert installing.wait(timeout=150) == 0
    waited = time.monotonic() - started
    # The whole bound (60 s), then on without shortcuts: the installed copy
    # was started and reached its window, and owes the shortcuts.
    assert waited >= 59, f"gave up on PowerShell after {waited:.0f} s"
    assert processes_started(installing.log(), to_windows_path(installed)) == [
        [to_windows_path(installed), "--instalou"]]
    assert wait_for_log_message_box(installing) == [WEBVIEW2_MISSING_TEXT]
    assert marker.exists()
    # The hand-over right after the install does not try again.
    assert len(profile.standins.starts("powershell")) == 1
    installing.answer_message_box("n", follow_children=True)
    wait_until(lambda: not harness._marked_processes(installing.mark), 30, "the installed copy did not end")

    # The next start makes them, without keeping the listener waiting: its
    # window question is up while PowerShell still runs.
    env["WINEDEBUG"] = "-all,+msgbox"
    env["PLAYER_STANDIN_STAY_MS"] = "15000"
    later = programs(installed, env=env, name="later")
    assert later.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    wait_until(lambda: len(profile.standins.starts("powershell")) == 2, 30, "no second PowerShell")
    assert marker.exists(), "the start waited for PowerShell"
    wait_until(lambda: not marker.exists(), 60, "the shortcuts stayed owed after PowerShell ended")
    decline_runtime_download_and_end(later)

    # Made: later starts leave PowerShell alone.
    again = programs(installed, env=env, name="again")
    assert again.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    assert len(profile.standins.starts("powershell")) == 2
    decline_runtime_download_and_end(again)
