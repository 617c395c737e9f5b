"""The station's identity in Windows' shell, on the real executable under
Wine with the stand-in runtime: the process's application id set before the
browser environment exists, at every kind of start; the id's name and icon
in the registry; the taskbar's messages let through to an elevated window.

Wine's shell keeps no application id to read back (its
GetCurrentProcessExplicitAppUserModelID answers E_NOTIMPL), so the tests
read the calls themselves from a relay trace limited to the two procedures
(shell32 forwards the id's procedure to shcore), and the loading of the
runtime's DLL from the +loaddll trace in the same log: the id must come
before the DLL that creates the environment is even loaded."""
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import harness
import standin_runtime
from harness import DISPLAY_NAME, to_windows_path

PROBE = harness.TESTS_BIN / "install_probe.exe"
RELAY_KEY = r"HKCU\Software\Wine\Debug"
# shell32's name too: Wine traces the forwarded call under shcore's name only
# when the forwarding export is included as well.
RELAYED = ("shell32.SetCurrentProcessExplicitAppUserModelID;shcore.SetCurrentProcessExplicitAppUserModelID;"
           "user32.ChangeWindowMessageFilterEx")
IDS = {"RadioKAMBRUL": "RadioKAMBRUL.Player", "RadioKAMBRUL-teste": "RadioKAMBRUL.Player.Teste"}
APP_IDS_SUBKEY = r"Software\Classes\AppUserModelId"
STATION_ICON = harness.SOURCE_DIR / "apps" / "player-windows" / "resources" / "station.ico"
WM_COMMAND, MSGFLT_ALLOW = 0x0111, 1

_SET_ID = re.compile(r'^([0-9a-f]{4}):Call shcore\.SetCurrentProcessExplicitAppUserModelID\([0-9a-f]+ L"([^"]*)"\)',
                     re.M)
_FILTER = re.compile(r'^([0-9a-f]{4}):Call user32\.ChangeWindowMessageFilterEx\(([0-9a-f]+),([0-9a-f]+),'
                     r'([0-9a-f]+),([0-9a-f]+)\)', re.M)
_RUNTIME_LOADED = re.compile(r'^([0-9a-f]{4}):trace:loaddll:.*Loaded L"[^"]*EmbeddedBrowserWebView\.dll"', re.M)


@pytest.fixture
def relay_trace():
    """Wine's relay trace limited to the two procedures, for the programs
    started with +relay; the prefix's setting removed afterwards."""
    harness.wine(["reg", "add", RELAY_KEY, "/v", "RelayInclude", "/d", RELAYED, "/f"], check=True)
    yield "-all,+msgbox,+relay,+loaddll"
    harness.reg_delete(RELAY_KEY, "RelayInclude")


def clear_app_ids():
    for edition_id in IDS.values():
        harness.reg_delete(rf"HKCU\{APP_IDS_SUBKEY}\{edition_id}")


@pytest.fixture
def no_app_ids():
    clear_app_ids()
    yield
    clear_app_ids()


def string_value(subkey, name):
    """A REG_SZ value's text as RegQueryValueExW gives it, or None."""
    result = harness.wine([str(PROBE), "query-value", subkey, name])
    if result.returncode != 0:
        return None
    fields = result.stdout.decode().split()
    assert int(fields[0]) == 1, f"{name} is of type {fields[0]}, not REG_SZ"
    data = bytes.fromhex(fields[2] if len(fields) > 2 else "")
    assert data.endswith(b"\0\0"), f"{name} has no terminating NUL"
    return data[:-2].decode("utf-16-le")


def start(programs, tmp_path, env_debug, exe=None, edition="RadioKAMBRUL", args=(), limited=None):
    installed, env = harness.install_copy(tmp_path, exe=exe, edition=edition)
    env["WINEDEBUG"] = env_debug
    run = standin_runtime.Run(tmp_path, env)
    program = programs(installed, args=args, env=run.env, name=f"{edition}{''.join(args)}", limited=limited)
    return program, run, installed


@pytest.mark.parametrize("edition, exe, args", [
    ("RadioKAMBRUL", None, ()),
    ("RadioKAMBRUL", None, ("--auto",)),       # at log-on
    ("RadioKAMBRUL", None, ("--reiniciar",)),  # a restart, also the one into an update
    ("RadioKAMBRUL-teste", harness.PLAYER_DEV_EXE, ()),
])
def test_the_id_is_set_before_the_browser_runtime_is_loaded_at_every_start(
        programs, tmp_path, registered, relay_trace, edition, exe, args):
    program, run, _ = start(programs, tmp_path, relay_trace, exe=exe, edition=edition, args=args)
    run.wait_for_call("EnvironmentCompleted")
    log = program.log()
    ids = _SET_ID.findall(log)
    assert [edition_id for _, edition_id in ids] == [IDS[edition]], "set once, to the edition's id"
    loaded = _RUNTIME_LOADED.search(log)
    assert loaded, "no +loaddll line for the runtime's DLL"
    first_id = _SET_ID.search(log)
    assert first_id.group(1) == loaded.group(1), "set on another thread than the one that starts the browser"
    assert first_id.start() < loaded.start(), "the runtime's DLL was loaded before the id was set"


@pytest.mark.parametrize("limited", [False, True], ids=["elevated", "normal"])
def test_only_an_elevated_window_lets_the_taskbars_messages_through(programs, tmp_path, registered, relay_trace,
                                                                     limited):
    program, run, _ = start(programs, tmp_path, relay_trace, limited=limited)
    program.wait_for_window(DISPLAY_NAME)
    run.wait_for_call("EnvironmentCompleted")
    calls = [(int(hwnd, 16), int(message, 16), int(action, 16), int(filter_, 16))
             for _, hwnd, message, action, filter_ in _FILTER.findall(program.log())]
    if limited:
        # With the user's own rights the taskbar runs at the player's level:
        # nothing from below is let in.
        assert calls == []
        assert _SET_ID.search(program.log()), "no relay trace at all: the absence proves nothing"
        return
    assert len(calls) == 2, calls
    assert len({hwnd for hwnd, *_ in calls}) == 1 and calls[0][0] != 0, "not both on the player window"
    messages = sorted(message for _, message, _, _ in calls)
    # WM_COMMAND (the thumbnail button's click) and a registered message
    # (RegisterWindowMessage gives 0xC000 to 0xFFFF): "TaskbarButtonCreated".
    assert messages[0] == WM_COMMAND and 0xC000 <= messages[1] <= 0xFFFF, [hex(m) for m in messages]
    assert all(action == MSGFLT_ALLOW and filter_ == 0 for *_, action, filter_ in calls)


def clear_app_ids():
    for edition_id in IDS.values():
        harness.reg_delete(rf"HKCU\{APP_IDS_SUBKEY}\{edition_id}")


@pytest.fixture
def no_app_ids():
    clear_app_ids()
    yield
    clear_app_ids()


def string_value(subkey, name):
    """A REG_SZ value's text as RegQueryValueExW gives it, or None."""
    result = harness.wine([str(PROBE), "query-value", subkey, name])
    if result.returncode != 0:
        return None
    fields = result.stdout.decode().split()
    assert int(fields[0]) == 1, f"{name} is of type {fields[0]}, not REG_SZ"
    data = bytes.fromhex(fields[2] if len(fields) > 2 else "")
    assert data.endswith(b"\0\0"), f"{name} has no terminating NUL"
    return data[:-2].decode("utf-16-le")


def largest_icon_image():
    """The first image of station.ico, its 256 px PNG."""
    import struct
    data = STATION_ICON.read_bytes()
    size, offset = struct.unpack_from("<II", data, 6 + 8)
    return data[offset:offset + size]


def test_the_id_gets_the_stations_name_and_icon_written_only_when_absent_or_different(
        programs, tmp_path, registered, no_app_ids):
    key = rf"{APP_IDS_SUBKEY}\{IDS['RadioKAMBRUL']}"
    # What an older build, or another hand, left: a wrong name, an icon
    # elsewhere, and a damaged icon file where ours goes.
    harness.wine(["reg", "add", rf"HKCU\{key}", "/v", "DisplayName", "/d", "Outro nome", "/f"], check=True)
    harness.wine(["reg", "add", rf"HKCU\{key}", "/v", "IconUri", "/d", r"C:\velho.ico", "/f"], check=True)
    icon = tmp_path / "local" / "RadioKAMBRUL" / "RadioKAMBRUL.png"
    icon.parent.mkdir(parents=True)
    icon.write_bytes(largest_icon_image()[:1000])

    program, run, installed = start(programs, tmp_path, "-all,+msgbox")
    run.wait_for_call("EnvironmentCompleted")
    assert icon.read_bytes() == largest_icon_image(), "the icon file is not the program's 256 px image"
    assert string_value(key, "DisplayName") == DISPLAY_NAME
    assert string_value(key, "IconUri") == to_windows_path(icon)
    program.stop()

    # All as it should be: the next start reads and writes nothing new.
    written = icon.stat().st_mtime_ns
    time.sleep(1.1)  # a rewrite would show in the time
    program, run, _ = start(programs, tmp_path, "-all,+msgbox")
    run.wait_for_call("EnvironmentCompleted")
    time.sleep(1)
    assert icon.stat().st_mtime_ns == written, "the icon file was written again"
    assert string_value(key, "DisplayName") == DISPLAY_NAME
    assert string_value(key, "IconUri") == to_windows_path(icon)
