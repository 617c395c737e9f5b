"""System DLLs that are not on Windows' KnownDLLs list (winhttp, wintrust,
crypt32) are never taken from the program's own folder: the first start runs
from a download folder, where anyone can leave a DLL.

A recording DLL is planted beside the program under each of those names;
when loaded it leaves "<name>.dll.loaded" beside itself and refuses to stay.
Wine normally uses its built-in copies of these DLLs whatever lies beside the
program, so the test asks it to look beside the program first, as Windows
does for DLLs that are not KnownDLLs ("n,b")."""
import shutil
import subprocess

import harness
from harness import WEBVIEW2_MISSING_TEXT
from test_install import EDITIONS, RUN_KEY, Profile, download, wait_for_log_message_box

PLANTED = ("winhttp", "wintrust", "crypt32")
NATIVE_FIRST = "mscoree,mshtml=;winhttp,wintrust,crypt32=n,b"


def plant(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in PLANTED:
        shutil.copy(harness.TESTS_BIN / "recording_dll.dll", folder / f"{name}.dll")


def loaded(folder) -> list:
    return sorted(path.name for path in folder.glob("*.loaded"))


def test_first_start_and_installed_copy_take_no_dll_from_their_folders(programs, tmp_path):
    profile = Profile(tmp_path)
    try:
        source = download(tmp_path)
        plant(source.parent)
        plant(profile.installed.parent)
        env = profile.env()
        env["WINEDLLOVERRIDES"] = NATIVE_FIRST

        installing = programs(source, env=env, name="installing")
        assert installing.wait(timeout=90) == 0
        # The installed copy, started with the same environment, went on to
        # its window (here: the question Wine's missing runtime brings).
        assert wait_for_log_message_box(installing) == [WEBVIEW2_MISSING_TEXT]
        assert profile.installed.read_bytes() == source.read_bytes()
        assert loaded(source.parent) == []
        assert loaded(profile.installed.parent) == []
    finally:
        for name in EDITIONS:
            subprocess.run(["wine", "reg", "delete", RUN_KEY, "/v", name, "/f"], env=harness.base_env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
