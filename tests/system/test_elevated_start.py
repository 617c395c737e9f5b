"""Which runtime the real executable loads, started elevated and started
limited. Elevated (Wine's own token, as after "Run as administrator") it
takes no override from the WEBVIEW2_* variables nor from the user's policy
key, and passes none of those variables on to the runtime; the machine's
policy and the registered runtimes, the user's own install included, still
count. Started limited (limited_start.exe, as a listener's ordinary start)
it honours them all.

The test writes machine keys (HKLM), which every other test's runtime search
would read, so it works in a Wine prefix of its own.
"""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import harness
import standin_runtime

STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MACHINE_CLIENT_STATE = rf"HKLM\Software\Microsoft\EdgeUpdate\ClientState\{STABLE}"
USER_CLIENT_STATE = standin_runtime.CLIENT_STATE_KEY
POLICY = r"Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
PROGRAM_NAME = "RadioKAMBRUL.exe"  # the policy value is named after the program's file
VARIABLE_DATA = r"C:\StandInData\from-the-variable"


@pytest.fixture(scope="module", autouse=True)
def own_prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("elevated") / "wineprefix"
    previous = os.environ.get("WINEPREFIX")
    os.environ["WINEPREFIX"] = str(prefix)
    subprocess.run([str(harness.SOURCE_DIR / "scripts" / "wine-prefix.sh"), "create", str(prefix)],
                   check=True, capture_output=True, timeout=600)
    yield prefix
    subprocess.run([str(harness.SOURCE_DIR / "scripts" / "wine-prefix.sh"), "stop", str(prefix)],
                   capture_output=True, timeout=120)
    if previous is None:
        os.environ.pop("WINEPREFIX", None)
    else:
        os.environ["WINEPREFIX"] = previous
    shutil.rmtree(prefix, ignore_errors=True)


def reg_add(key, value, data, *view):
    harness.wine(["reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f", *view], check=True)


class Runtimes:
    """Three copies of the stand-in: one registered for the machine, one for
    the user, one named only by overrides."""

    def __init__(self):
        self.machine = standin_runtime.lay_out("machine")
        self.user = standin_runtime.lay_out("user")
        self.fixed = standin_runtime.lay_out("fixed")

    @staticmethod
    def dll(folder):
        return folder + "\\" + str(standin_runtime.DLL_RELATIVE).replace("/", "\\")


@pytest.fixture
def runtimes():
    runtimes = Runtimes()
    reg_add(MACHINE_CLIENT_STATE, "EBWebView", runtimes.machine, "/reg:32")
    yield runtimes
    harness.wine(["reg", "delete", MACHINE_CLIENT_STATE, "/f", "/reg:32"])
    harness.reg_delete(USER_CLIENT_STATE)
    for root in ("HKLM", "HKCU"):
        harness.reg_delete(f"{root}\\{POLICY}")


def set_variables(runtimes, env):
    env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = runtimes.fixed
    env["WEBVIEW2_USER_DATA_FOLDER"] = VARIABLE_DATA


def set_user_policy(runtimes, env):
    reg_add(f"HKCU\\{POLICY}", PROGRAM_NAME, runtimes.fixed)


def set_machine_policy(runtimes, env):
    reg_add(f"HKLM\\{POLICY}", PROGRAM_NAME, runtimes.fixed)


def install_for_the_user_alone(runtimes, env):
    harness.wine(["reg", "delete", MACHINE_CLIENT_STATE, "/f", "/reg:32"])
    reg_add(USER_CLIENT_STATE, "EBWebView", runtimes.user)


# (what is set, the runtime loaded when limited, when elevated); "machine" and
# "user" are the registered copies, "fixed" the one only overrides name.
CASES = [
    pytest.param(set_variables, "fixed", "machine", id="WEBVIEW2_variables"),
    pytest.param(set_user_policy, "fixed", "machine", id="user_policy"),
    pytest.param(set_machine_policy, "fixed", "fixed", id="machine_policy"),
    pytest.param(install_for_the_user_alone, "user", "user", id="per_user_install"),
]


@pytest.mark.parametrize("elevated", [False, True], ids=["limited", "elevated"])
@pytest.mark.parametrize("setting, limited_loads, elevated_loads", CASES)
def test_runtime_chosen_by_the_token(programs, tmp_path, runtimes, setting, limited_loads, elevated_loads,
                                     elevated):
    exe, env = harness.install_copy(tmp_path)
    setting(runtimes, env)
    run = standin_runtime.Run(tmp_path, env)
    programs(exe, env=run.env, limited=not elevated)

    created = run.wait_for_call("CreateWebViewEnvironmentWithOptionsInternal", timeout=90)[0]["args"]
    loaded = run.wait_for_call("module")[0]["args"][0]
    expected = elevated_loads if elevated else limited_loads
    assert loaded.lower() == Runtimes.dll(getattr(runtimes, expected)).lower()
    assert created[1] == (1 if expected == "fixed" else 0), "runtime kind: 1 for a fixed-version folder"

    seen = run.calls("environment.runtime-variables")[0]["args"]
    names = sorted(entry.split("=", 1)[0].upper() for entry in seen)
    if setting is set_variables and not elevated:
        assert created[2] == VARIABLE_DATA
        assert "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER" in names
    else:
        assert created[2] != VARIABLE_DATA
    if elevated:
        # Only the program's own browser switches reach an elevated runtime.
        assert names == ["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"]
