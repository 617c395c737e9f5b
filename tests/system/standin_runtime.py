"""The stand-in WebView2 runtime (tests/standin-runtime) for system tests.

It is installed into the test prefix the way a real runtime registers: the
versioned folder under drive C:, and its path as the EBWebView value under the
current user's EdgeUpdate ClientState key of the WebView2 Runtime channel.
The stand-in reads what to do from the program's environment: STANDIN_RECORD
(the file that gets one JSON line per call), STANDIN_FAIL (a comma list of
environment, environment-now, controller, settings-read, settings-write,
add:<Event>) and
STANDIN_WEB_MESSAGES (a file of messages the page posts after navigation).
"""
import json
import shutil
import time
from pathlib import Path

import harness

VERSION = "120.0.2210.91"
CLIENT_STATE_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BUILT = harness.TESTS_BIN / "standin-runtime" / VERSION
BUILT_WITHOUT_EXPORT = harness.TESTS_BIN / "standin-runtime-noexport" / VERSION
DLL_RELATIVE = Path("EBWebView") / "x64" / "EmbeddedBrowserWebView.dll"


def lay_out(name, built=BUILT, version=VERSION, with_dll=True) -> str:
    """Copies a runtime folder into the prefix's drive C:; gives its Windows path."""
    folder = harness.wine_prefix() / "drive_c" / "StandInRuntimes" / name / "Application" / version
    shutil.rmtree(folder, ignore_errors=True)
    (folder / DLL_RELATIVE).parent.mkdir(parents=True)
    if with_dll:
        shutil.copy(built / DLL_RELATIVE, folder / DLL_RELATIVE)
    return "C:\\StandInRuntimes\\" + name + "\\Application\\" + version


def register(folder: str):
    harness.wine(["reg", "add", CLIENT_STATE_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", folder, "/f"], check=True)


def unregister():
    harness.reg_delete(CLIENT_STATE_KEY, "EBWebView")


class Run:
    """Environment and record of one start of the program with the stand-in."""

    def __init__(self, folder, env, fail=(), web_messages=None):
        self.record_path = Path(folder) / "standin-record.jsonl"
        self.env = dict(env)
        self.env["STANDIN_RECORD"] = harness.to_windows_path(self.record_path)
        if fail:
            self.env["STANDIN_FAIL"] = ",".join(fail)
        if web_messages is not None:
            messages = Path(folder) / "web-messages.txt"
            messages.write_bytes("\n".join(web_messages).encode("utf-8"))
            self.env["STANDIN_WEB_MESSAGES"] = harness.to_windows_path(messages)

    def calls(self, name=None) -> list:
        if not self.record_path.exists():
            return []
        # The last line may still be being written (a long message): only
        # lines that end in a line feed are complete.
        lines = self.record_path.read_bytes().decode("utf-8", "replace").split("\n")[:-1]
        records = [json.loads(line) for line in lines if line]
        return [r for r in records if name is None or r["call"] == name]

    def wait_for_call(self, name, count=1, timeout=60) -> list:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.calls(name)
            if len(found) >= count:
                return found
            time.sleep(0.1)
        raise AssertionError(f"the stand-in runtime saw {name} {len(self.calls(name))} times, not {count}; "
                             f"calls: {[r['call'] for r in self.calls()]}")
