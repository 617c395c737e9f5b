"""Drives the built Windows executables under Wine and Xvfb, from outside.

One Wine prefix per test run (WINEPREFIX, made by the ctest fixture or on
first use here); each test gets its own folders. Everything a test starts is
stopped when the test ends (see conftest.py).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PLAYER_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("PLAYER_BUILD_DIR", SOURCE_DIR / "build" / "windows"))
PLAYER_EXE = BUILD_DIR / "bin" / "RadioKAMBRUL.exe"
TESTS_BIN = BUILD_DIR / "tests-bin"
# The same program built as the development edition (player address on "dev.").
PLAYER_DEV_EXE = TESTS_BIN / "dev" / "RadioKAMBRUL.exe"
# The same program built with version 1.2.3.
PLAYER_VERSION_EXE = TESTS_BIN / "version-1.2.3" / "RadioKAMBRUL.exe"
DISPLAY_NAME = "Rádio KAMBRUL"
ALREADY_OPEN_TEXT = f"A {DISPLAY_NAME} já está aberta neste computador."
# What the program gives the page (the product's build settings).
PLAYER_URL = "https://www.radiokambrul.com.br/player"
EXTERNAL_SCRIPT = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}"
SEPARATOR = " \u00b7 "  # between the display name and the now-playing title
# The check a reply makes in the page before it settles a call: a top-level
# document of the origin that asked, whose own token is the one the request
# carried ("undefined" for a request written without one), with that call open.
_GUARDED_REPLY = re.compile(r'if \(window === window\.top && location\.origin === "([^"]*)" && window\._rpc && '
                            r'window\._rpc\.doc === ("(?:[^"\\]|\\.)*"|undefined) && window\._rpc\[(\d+)\]\) \{ '
                            r'(window\._rpc\[\3\]\..*) \}', re.S)


def reply_body(script: str):
    """The reply inside a script the program ran in the page, or None when the
    script is no reply (a media-session script). The check around it names the
    player's origin."""
    match = _GUARDED_REPLY.fullmatch(script)
    return match.group(4) if match else None
WEBVIEW2_MISSING_TEXT = ("Para tocar a rádio, o Windows precisa do Microsoft Edge WebView2 (gratuito)."
                         "\n\nQuer abrir a página para instalar agora?")


def wine_prefix() -> Path:
    prefix = Path(os.environ.get("WINEPREFIX", BUILD_DIR / "wineprefix"))
    if not (prefix / "system.reg").exists():
        subprocess.run([str(SOURCE_DIR / "scripts" / "wine-prefix.sh"), "create", str(prefix)], check=True)
    return prefix


def base_env() -> dict:
    env = dict(os.environ)
    env["WINEPREFIX"] = str(wine_prefix())
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env["WINEDEBUG"] = "-all,+msgbox"
    # Wine would otherwise hand the test's LOCALAPPDATA-like variables through.
    for name in ("LOCALAPPDATA", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WINEPATH"):
        env.pop(name, None)
    return env


def to_windows_path(path) -> str:
    """Z:\\... for a Unix path (Wine maps Z: to /)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine(args, env=None, timeout=120, check=False) -> subprocess.CompletedProcess:
    """Runs a Windows program to its end, its output read afterwards. The
    output goes through files, not pipes: a Wine service that the call
    starts (Wine starts what a booted prefix lacks) inherits the output and
    lives on, and a pipe would then never end although the program has."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(["wine", *args], env=env or base_env(), stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        done = subprocess.CompletedProcess(["wine", *args], code, out.read(), err.read())
    if check and done.returncode != 0:
        said = (done.stdout + done.stderr).decode("utf-8", "replace")
        raise AssertionError(f"wine {' '.join(args)} ended with {done.returncode}: {said[-2000:]!r}; "
                             f"running in its prefix then: {prefix_programs(env or base_env())}")
    return done


def prefix_programs(env) -> list:
    """What runs in a prefix, Wine's server and services included (image
    and Unix pid): a Wine call that failed says what it met."""
    needle = f"WINEPREFIX={env.get('WINEPREFIX')}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if "/wine/" not in os.readlink(entry / "exe"):
                continue
            if needle not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            image = (entry / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        found.append(f"{image} ({entry.name})")
    return found


# --- processes -------------------------------------------------------------

class Program:
    """One start of a Windows executable under Wine; its stderr (Wine traces,
    message box texts) goes to a log file that the test can read."""

    def __init__(self, exe, args=(), env=None, cwd=None, log_dir=None, name="program", limited=None):
        self.exe = Path(exe)
        self.args = list(args)
        log_dir = Path(log_dir or "/tmp")
        log_dir.mkdir(parents=True, exist_ok=True)
        self.log_path = log_dir / f"{name}-{time.monotonic_ns()}.log"
        self._log = open(self.log_path, "wb")
        self.started_at = time.monotonic()
        env, command = _start_command(env or base_env(), self.exe, self.args, limited)
        self.mark = f"{os.getpid()}-{time.monotonic_ns()}"
        env["PLAYER_TEST_PROGRAM"] = self.mark
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                        stderr=self._log)

    def log(self) -> str:
        if not self._log.closed:  # a stopped program's log is read for the failure report
            self._log.flush()
        return self.log_path.read_bytes().decode("utf-8", "replace")

    def message_boxes(self) -> list:
        return message_box_texts(self.log())

    def wait_for_message_box(self, timeout=30, follow_children=False) -> str:
        """The newest message box text of this process (with follow_children,
        also of the processes it started, which may outlive it)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            boxes = self.message_boxes()
            if boxes:
                return boxes[-1]
            if self.process.poll() is not None and not (follow_children and _marked_processes(self.mark)):
                raise AssertionError(f"{self.exe.name} ended ({self.process.returncode}) without a message box")
            time.sleep(0.1)
        raise AssertionError(f"no message box from {self.exe.name} within {timeout} s")

    def windows(self) -> list:
        """The visible X windows of this process and of what it started (Wine
        sets _NET_WM_PID to the Unix process of each Windows process)."""
        windows = []
        for pid in {self.process.pid, *_marked_processes(self.mark)}:
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                    capture_output=True, text=True)
            windows += [int(w) for w in result.stdout.split()]
        return windows

    def wait_for_window(self, title=DISPLAY_NAME, timeout=30) -> int:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window in self.windows():
                if window_title(window) == title:
                    return window
            if self.process.poll() is not None:
                raise AssertionError(f"{self.exe.name} ended ({self.process.returncode}) without a window")
            time.sleep(0.1)
        raise AssertionError(f"no window titled {title!r} from {self.exe.name} within {timeout} s")

    def answer_message_box(self, key, timeout=30, follow_children=False):
        """Presses a key in this process's message box ("y" Yes, "n" No,
        "Return" the default button). The box is this process's smallest
        visible window: the player window behind it is far larger. A box that
        has only just appeared may miss the key, so it is pressed again until
        the box is gone."""
        self.wait_for_message_box(timeout, follow_children)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            boxes = [w for w in self.windows() if window_title(w) == DISPLAY_NAME]
            if not boxes:
                time.sleep(0.1)
                continue
            box = min(boxes, key=_area)
            press_key(box, key)
            settle = time.monotonic() + 3
            while time.monotonic() < settle:
                if box not in self.windows():
                    return
                time.sleep(0.1)
        raise AssertionError(f"the message box of {self.exe.name} did not take the key {key!r}")

    def wait(self, timeout=60) -> int:
        return self.process.wait(timeout=timeout)

    def running(self) -> bool:
        return self.process.poll() is None

    def describe(self) -> str:
        """What a failed test tells of this start: running or its exit code,
        how long since it started, its message boxes and the end of its log."""
        age = time.monotonic() - self.started_at
        state = "running" if self.running() else f"ended ({self.process.returncode})"
        tail = self.log().splitlines()[-15:]
        return "\n".join([f"{self.exe.name} {' '.join(self.args)}: {state}, started {age:.1f} s ago",
                          f"  message boxes: {self.message_boxes()}",
                          *(f"  | {line}" for line in tail)])

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait(timeout=10)
        self._log.close()


# Variables that Wine sets itself for a process started from Linux, whatever
# the Linux environment holds; a test that sets them (or UNSET) goes through
# env_shim.exe, which sets them inside Windows and starts the program.
WINE_OWNED_VARIABLES = ("LOCALAPPDATA", "APPDATA", "USERPROFILE", "TEMP", "TMP")
UNSET = object()


# Wine gives every process an elevated token, as after "Run as administrator",
# and an elevated player ignores the runtime's variables (WEBVIEW2_...). A
# start whose environment holds one, or that asks for it, goes through
# limited_start.exe: the program runs with the limited token linked to the
# elevated one, as a listener's ordinary start has it.
def uses_runtime_variables(env: dict) -> bool:
    return any(name.upper().startswith(("WEBVIEW2_", "COREWEBVIEW2_")) for name in env)


def _start_command(env: dict, exe: Path, args: list, limited=None):
    env, command = _through_shim_if_needed(env, exe, args)
    if limited is None:
        limited = uses_runtime_variables(env)
    if not limited:
        return env, command
    program = command[1] if command[1].startswith("Z:") else to_windows_path(command[1])
    return env, ["wine", str(TESTS_BIN / "limited_start.exe"), program, *command[2:]]


def _through_shim_if_needed(env: dict, exe: Path, args: list):
    owned = {name: env[name] for name in WINE_OWNED_VARIABLES if name in env}
    if not owned:
        return env, ["wine", str(exe), *args]
    env = {k: v for k, v in env.items() if k not in WINE_OWNED_VARIABLES}
    unset = []
    for name, value in owned.items():
        if value is UNSET:
            unset.append(name)
        else:
            env[f"PLAYER_SHIM_SET_{name}"] = value
    if unset:
        env["PLAYER_SHIM_UNSET"] = ";".join(unset)
    return env, ["wine", str(TESTS_BIN / "env_shim.exe"), to_windows_path(exe), *args]


def _marked_processes(mark: str) -> list:
    """Unix processes of the Windows processes this test started: Wine hands
    the Windows environment, and so the mark, to each child it creates.
    Wine's own services started on the way carry it too; they are left out."""
    found = []
    needle = f"PLAYER_TEST_PROGRAM={mark}".encode()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if needle not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            image = (entry / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if image.lower().startswith("c:\\windows\\") or "/wine/" in image:
            continue
        found.append(int(entry.name))
    return found


_MSGBOX_LINE = re.compile(r'trace:msgbox:MSGBOX_OnInit L"(.*)"')


def decode_wine_debugstr(text: str) -> str:
    """Undo Wine's debugstr_w escaping (\\n, \\t, \\", \\\\, \\xxxx)."""
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in simple:
                out.append(simple[nxt])
                i += 2
                continue
            if re.fullmatch(r"[0-9a-fA-F]{4}", text[i + 1:i + 5]):
                out.append(chr(int(text[i + 1:i + 5], 16)))
                i += 5
                continue
        out.append(c)
        i += 1
    return "".join(out)


def message_box_texts(log: str) -> list:
    return [decode_wine_debugstr(m.group(1)) for m in _MSGBOX_LINE.finditer(log)]


# --- windows and keys (X11 through xdotool) -----------------------------------

def find_windows(title: str) -> list:
    """Visible X windows whose whole title is `title`."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                            capture_output=True, text=True)
    return [int(w) for w in result.stdout.split()]


def wait_for_window(title: str, timeout=30) -> int:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = find_windows(title)
        if windows:
            return windows[0]
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r} within {timeout} s")


def _area(window: int) -> int:
    try:
        geometry = window_geometry(window)
        return geometry["WIDTH"] * geometry["HEIGHT"]
    except (KeyError, ValueError):  # the window went away meanwhile
        return 1 << 30


def window_title(window: int) -> str:
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True,
                          text=True).stdout.rstrip("\n")


def window_geometry(window: int) -> dict:
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                         capture_output=True, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split())
    return {k: int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")}


def press_key(window: int, key: str):
    # No window manager runs under Xvfb: raise the window ourselves so that a
    # box covered by another one takes the key.
    # A click near its top-left corner (away from any button) makes Wine
    # activate it even when another process's window was active.
    subprocess.run(["xdotool", "windowraise", str(window)], capture_output=True)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), "6", "6", "click", "1"],
                   capture_output=True)
    subprocess.run(["xdotool", "windowfocus", str(window)], capture_output=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--window", str(window), key], capture_output=True)


def send_key(window, key):
    """A key to the window as it is, its focus where it was (press_key
    clicks the window first)."""
    subprocess.run(["xdotool", "key", "--window", str(window), key], check=True, capture_output=True)


def screenshot(path) -> Path:
    subprocess.run(["import", "-window", "root", str(path)], check=True, capture_output=True)
    return Path(path)


def screenshot_to_build(name) -> Path:
    """A screenshot kept in <build>/screenshots for people to look at."""
    folder = BUILD_DIR / "screenshots"
    folder.mkdir(parents=True, exist_ok=True)
    return screenshot(folder / name)


def mean_brightness(image, box) -> float:
    """Mean brightness (0 to 1) of the (x, y, width, height) box of an image."""
    x, y, width, height = box
    # Debian's ImageMagick itself, not whatever else is called convert on PATH.
    out = subprocess.run(["/usr/bin/convert", str(image), "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def send_to_window(*args):
    """Sends the player window what the desktop would (tests/window-probe:
    "mute-click", "taskbar-created", "theme-changed", "show <n>"); returns
    once the window has handled it."""
    result = wine([str(TESTS_BIN / "window_probe.exe"), *args], check=True)
    assert json.loads(result.stdout.decode()) == {"sent": True}, result.stdout


# --- windows on a display without a window manager ----------------------------

# A plain X display (Xvfb) runs no window manager, so nobody carries out a
# window's maximising on the X side: Wine keeps the player maximised at the
# screen's corner while its X window stays where it was first shown, and a
# click lands where Wine thinks the window is, not where it is painted. With
# this per-program setting Wine places the program's windows itself.
SELF_PLACED_KEY = r"HKCU\Software\Wine\AppDefaults\RadioKAMBRUL.exe\X11 Driver"


def window_manager_runs() -> bool:
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


def let_wine_place_the_players_windows(env=None):
    wine(["reg", "add", SELF_PLACED_KEY, "/v", "Managed", "/d", "N", "/f"], env=env, check=True)


def leave_the_players_windows_to_the_window_manager(env=None):
    wine(["reg", "delete", SELF_PLACED_KEY, "/f"], env=env)


# --- registry ----------------------------------------------------------------

def reg_query(key: str, value: str):
    """(type, data) of a registry value, or None when absent. A query that
    fails for another reason (Wine itself, say) raises: it says nothing
    about the value."""
    result = wine(["reg", "query", key, "/v", value])
    if result.returncode != 0:
        said = (result.stdout + result.stderr).decode("utf-8", "replace")
        if "Unable to find the specified registry" in said:
            return None
        raise AssertionError(f"reg query {key} /v {value} failed with {result.returncode}: {said!r}")
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == value.lower() and parts[1].startswith("REG_"):
            return parts[1], (parts[2] if len(parts) == 3 else "")
    return None


def reg_delete(key: str, value: str = None):
    args = ["reg", "delete", key, "/f"] if value is None else ["reg", "delete", key, "/v", value, "/f"]
    wine(args)


# --- installed copies ----------------------------------------------------------

def install_copy(folder, exe=None, edition="RadioKAMBRUL"):
    """Puts a copy of the program where it would be installed under a private
    LOCALAPPDATA (`folder`/local), so that starting it does not install again.
    Returns (installed exe path, environment with that LOCALAPPDATA)."""
    exe = Path(exe or PLAYER_EXE)
    local = Path(folder) / "local"
    target = local / edition / f"{edition}.exe"
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(exe, target)
    env = base_env()
    env["LOCALAPPDATA"] = to_windows_path(local)
    return target, env


# --- stand-in programs -------------------------------------------------------

class StandIns:
    """Recording stand-ins for system programs, in a folder put first on the
    program's PATH (WINEPATH). Each start appends one JSON record to a log."""

    def __init__(self, folder, names=("rundll32", "powershell")):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.log_path = self.folder / "started.jsonl"
        for name in names:
            shutil.copy(TESTS_BIN / "recording_standin.exe", self.folder / f"{name}.exe")

    def env(self, env: dict) -> dict:
        env = dict(env)
        env["WINEPATH"] = to_windows_path(self.folder)
        env["PLAYER_STANDIN_LOG"] = to_windows_path(self.log_path)
        return env

    def starts(self, name=None) -> list:
        if not self.log_path.exists():
            return []
        records = [json.loads(line) for line in self.log_path.read_text(encoding="utf-8").splitlines() if line]
        if name:
            records = [r for r in records if Path(r["image"].replace("\\", "/")).stem.lower() == name]
        return records


def stop_all_wine_processes():
    """Ends every process of the test prefix, Wine's own services and server
    too (the next start boots Wine again)."""
    env = base_env()
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)


# Wine's own processes, which a booted prefix keeps running.
WINE_SERVICES = ("services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe", "explorer.exe",
                 "wineboot.exe", "conhost.exe", "winemenubuilder.exe")


def keep_wine_booted():
    """Makes sure the prefix's server runs and stays between tests: booting
    Wine (its server, services and desktop) costs seconds on every first
    start, many times a test's own work. A server that already runs is left
    as it is."""
    env = base_env()
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    if subprocess.run(["wineserver", "-p"], env=env, **quiet).returncode != 0:
        return  # one runs already
    # The services the first program starts inherit its output and, with a
    # server that stays, would hold a caller's pipe open: start them on none.
    subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=120, **quiet)


def end_test_processes(marks):
    """Ends what a test started (every process carrying one of its marks)
    and leaves Wine booted for the next test. Anything else of the prefix
    still running besides Wine's own services escaped the marks: then the
    whole prefix is stopped, as a clean start for the next test matters more."""
    for pid in _prefix_processes(marks):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while _prefix_processes(marks) and time.monotonic() < deadline:
        time.sleep(0.05)
    if _prefix_processes(None):
        stop_all_wine_processes()


def _prefix_processes(marks) -> list:
    """Unix processes of this prefix's Windows programs, Wine's services left
    out: those carrying one of `marks`, or all of them when `marks` is None."""
    prefix = f"WINEPREFIX={wine_prefix()}".encode()
    needles = None if marks is None else {f"PLAYER_TEST_PROGRAM={mark}".encode() for mark in marks}
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            executable = os.readlink(entry / "exe")
            if not executable.startswith("/usr/lib/wine/wine") or "wineserver" in executable:
                continue  # not a Windows program
            environment = set((entry / "environ").read_bytes().split(b"\0"))
            image = (entry / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if prefix not in environment:
            continue
        if image.replace("/", "\\").rsplit("\\", 1)[-1].lower() in WINE_SERVICES:
            continue
        if needles is None or needles & environment:
            found.append(int(entry.name))
    return found
