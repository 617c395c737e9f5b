"""The player removed from the PC, on the real executable under Wine with the
stand-in runtime: the entry in Settings > Apps that a start of the installed
copy keeps, and its commands ("--desinstalar", "--silencioso") run as Settings
or winget run them, checked from outside: the registry, the files, the
shortcuts, the processes."""
import shutil
import time
from pathlib import Path

import pytest

import harness
import standin_runtime
from harness import DISPLAY_NAME, to_windows_path

PROBE = harness.TESTS_BIN / "install_probe.exe"
RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED_KEY = r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
ENTRY_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
APP_IDS = {"RadioKAMBRUL": r"Software\Classes\AppUserModelId\RadioKAMBRUL.Player",
           "RadioKAMBRUL-teste": r"Software\Classes\AppUserModelId\RadioKAMBRUL.Player.Teste"}
EXES = {"RadioKAMBRUL": harness.PLAYER_EXE, "RadioKAMBRUL-teste": harness.PLAYER_DEV_EXE}
LINK_NAME = f"{DISPLAY_NAME}.lnk"
REG_SZ, REG_DWORD = 1, 4

REMOVED = f"A {DISPLAY_NAME} foi removida deste computador."
QUESTION = (f"Remover a {DISPLAY_NAME} deste computador?\n\n"
            "O programa, os atalhos e os dados do player serão apagados.")
NOT_INSTALLED = f"A {DISPLAY_NAME} não está instalada neste computador."
STILL_OPEN = f"A {DISPLAY_NAME} continua aberta. Feche-a e tente de novo."
NOT_ALL = "Não foi possível apagar tudo. Feche o que usa estes arquivos e tente de novo:"


# --- what is on the PC ----------------------------------------------------------

def value(subkey, name):
    """(type, data) of an HKCU value: text for REG_SZ, a number for
    REG_DWORD; None when the key or the value is absent."""
    result = harness.wine([str(PROBE), "query-value", subkey, name])
    if result.returncode != 0:
        return None
    fields = result.stdout.decode().split()
    kind, data = int(fields[0]), bytes.fromhex(fields[2] if len(fields) > 2 else "")
    if kind == REG_DWORD:
        return kind, int.from_bytes(data, "little")
    return kind, data.decode("utf-16-le").rstrip("\0")


def has_key(subkey):
    return harness.wine(["reg", "query", rf"HKCU\{subkey}"]).returncode == 0


def unix_path(windows_path: str) -> Path:
    """The Linux path of a path on the prefix's C: or on Z:."""
    drive, rest = windows_path[:2].upper(), windows_path[3:].replace("\\", "/")
    return Path("/") / rest if drive == "Z:" else harness.wine_prefix() / "drive_c" / rest


def make_shortcut(folder, target) -> Path:
    """A shortcut named as the install names it, in "desktop" or "programs"."""
    result = harness.wine([str(PROBE), "make-shortcut", folder, LINK_NAME, to_windows_path(target)], check=True)
    return unix_path(result.stdout.decode("utf-8").strip())


def files_under(*folders) -> set:
    return {path for folder in folders for path in Path(folder).rglob("*") if not path.is_dir()}


def user_profile() -> Path:
    return harness.wine_prefix() / "drive_c" / "users"


def clear_edition(edition):
    for key in (ENTRY_KEY + "\\" + edition, APP_IDS[edition]):
        harness.reg_delete(rf"HKCU\{key}")
    for key in (RUN_KEY, APPROVED_KEY):
        harness.reg_delete(rf"HKCU\{key}", edition)


@pytest.fixture
def clean_pc():
    """No entry, values, keys or shortcuts of either edition before or after."""
    def clear():
        for edition in EXES:
            clear_edition(edition)
        for link in user_profile().glob(f"*/**/{LINK_NAME}"):
            link.unlink()
    clear()
    yield
    clear()


# --- starts -----------------------------------------------------------------------

class Pc:
    """One test's PC: a private LOCALAPPDATA, the stand-in runtime, the
    programs it starts."""

    def __init__(self, programs, tmp_path):
        self.programs = programs
        self.tmp_path = tmp_path
        self.local = tmp_path / "local"

    def env(self):
        env = harness.base_env()
        env["LOCALAPPDATA"] = to_windows_path(self.local)
        return env

    def install(self, edition="RadioKAMBRUL") -> Path:
        installed, _ = harness.install_copy(self.tmp_path, exe=EXES[edition], edition=edition)
        return installed

    def play(self, edition="RadioKAMBRUL", exe=None, args=()):
        """Starts the installed copy (or `exe`) and waits for its browser."""
        exe = exe or self.install(edition)
        run = standin_runtime.Run(self.tmp_path / f"run-{edition}-{time.monotonic_ns()}", self.env())
        run.record_path.parent.mkdir(parents=True, exist_ok=True)
        player = self.programs(exe, args=args, env=run.env, name=f"{edition}-player")
        run.wait_for_call("EnvironmentCompleted")
        return player

    def uninstall_command(self, edition="RadioKAMBRUL", quiet=False):
        """The entry's command, split as Windows splits it."""
        name = "QuietUninstallString" if quiet else "UninstallString"
        kind, command = value(rf"{ENTRY_KEY}\{edition}", name)
        assert kind == REG_SZ
        exe, _, flags = command[1:].partition('" ')
        return unix_path(exe), flags.split()

    def run(self, exe, args, name="uninstall"):
        return self.programs(exe, args=args, env=self.env(), name=name)

    @staticmethod
    def end(player):
        """Ends a player and the browser it started: a start with the
        runtime's variables runs through a starter, which alone is the
        process the test holds."""
        harness.end_test_processes([player.mark])
        player.stop()


def answer_then_next_box(program, key, timeout=60) -> str:
    """Answers the box on screen and returns the text of the box that
    follows it (the log still holds the answered one)."""
    program.wait_for_message_box()
    seen = len(program.message_boxes())
    program.answer_message_box(key)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        boxes = program.message_boxes()
        if len(boxes) > seen:
            return boxes[-1]
        if not program.running():
            raise AssertionError(f"{program.exe.name} ended ({program.process.returncode}) without another box")
        time.sleep(0.1)
    raise AssertionError(f"no box after the answered one within {timeout} s")


@pytest.fixture
def pc(programs, tmp_path, registered, clean_pc):
    return Pc(programs, tmp_path)


def entry(edition="RadioKAMBRUL"):
    names = ("DisplayName", "DisplayIcon", "DisplayVersion", "Publisher", "InstallLocation", "InstallDate",
             "EstimatedSize", "UninstallString", "QuietUninstallString", "NoModify", "NoRepair")
    return {name: value(rf"{ENTRY_KEY}\{edition}", name) for name in names}


# --- the entry ------------------------------------------------------------------------

def test_a_start_of_the_installed_copy_lists_it_in_settings_and_keeps_the_first_install_date(pc):
    player = pc.play()
    installed = pc.local / "RadioKAMBRUL" / "RadioKAMBRUL.exe"
    exe = to_windows_path(installed)
    listed = entry()
    assert listed == {
        "DisplayName": (REG_SZ, DISPLAY_NAME),
        "DisplayIcon": (REG_SZ, exe + ",0"),
        "DisplayVersion": (REG_SZ, "1.0.2"),
        "Publisher": (REG_SZ, DISPLAY_NAME),
        "InstallLocation": (REG_SZ, to_windows_path(installed.parent)),
        "InstallDate": (REG_SZ, time.strftime("%Y%m%d")),
        "EstimatedSize": listed["EstimatedSize"],
        "UninstallString": (REG_SZ, f'"{exe}" --desinstalar'),
        "QuietUninstallString": (REG_SZ, f'"{exe}" --desinstalar --silencioso'),
        "NoModify": (REG_DWORD, 1),
        "NoRepair": (REG_DWORD, 1),
    }
    kind, kib = listed["EstimatedSize"]
    assert kind == REG_DWORD and kib * 1024 >= installed.stat().st_size, listed["EstimatedSize"]
    pc.end(player)

    # Installed long ago by an older build: the date stays, the version is
    # the running build's.
    key = rf"HKCU\{ENTRY_KEY}\RadioKAMBRUL"
    harness.wine(["reg", "add", key, "/v", "InstallDate", "/d", "20240102", "/f"], check=True)
    harness.wine(["reg", "add", key, "/v", "DisplayVersion", "/d", "1.0.1", "/f"], check=True)
    pc.play(exe=installed)
    assert entry()["InstallDate"] == (REG_SZ, "20240102")
    assert entry()["DisplayVersion"] == (REG_SZ, "1.0.2")


def test_a_copy_running_from_anywhere_else_lists_nothing(pc, tmp_path):
    elsewhere = tmp_path / "Downloads" / "RadioKAMBRUL.exe"
    elsewhere.parent.mkdir()
    shutil.copy(harness.PLAYER_EXE, elsewhere)
    pc.play(exe=elsewhere, args=("--reiniciar",))  # past the install, onto the guard and the log-on value
    assert value(RUN_KEY, "RadioKAMBRUL") is not None, "the start did not get as far as the log-on value"
    assert not has_key(rf"{ENTRY_KEY}\RadioKAMBRUL")


# --- the uninstall ------------------------------------------------------------------

@pytest.mark.parametrize("quiet", [False, True], ids=["asked", "quiet"])
def test_the_entrys_command_run_while_the_player_plays_leaves_nothing_of_it(pc, quiet):
    player = pc.play()
    links = [make_shortcut(folder, pc.local / "RadioKAMBRUL" / "RadioKAMBRUL.exe") for folder in ("desktop", "programs")]
    harness.wine(["reg", "add", rf"HKCU\{APPROVED_KEY}", "/v", "RadioKAMBRUL", "/t", "REG_BINARY",
                  "/d", "020000000000000000000000", "/f"], check=True)
    assert has_key(APP_IDS["RadioKAMBRUL"]) and value(RUN_KEY, "RadioKAMBRUL")
    before = files_under(user_profile(), pc.tmp_path)

    exe, args = pc.uninstall_command(quiet=quiet)
    uninstalling = pc.run(exe, args)
    if not quiet:
        assert uninstalling.wait_for_message_box() == QUESTION
        assert answer_then_next_box(uninstalling, "Return") == REMOVED  # "Sim", the default
        uninstalling.answer_message_box("Return")
    assert uninstalling.wait(timeout=90) == 0
    assert player.wait(timeout=10) == 0, "the player did not end as after a close"
    if quiet:
        assert uninstalling.message_boxes() == []

    assert not (pc.local / "RadioKAMBRUL").exists(), sorted(files_under(pc.local))
    assert value(RUN_KEY, "RadioKAMBRUL") is None
    assert value(APPROVED_KEY, "RadioKAMBRUL") is None
    assert not has_key(APP_IDS["RadioKAMBRUL"])
    assert not has_key(rf"{ENTRY_KEY}\RadioKAMBRUL")
    assert [link for link in links if link.exists()] == []
    left = files_under(user_profile(), pc.tmp_path) - before
    left = {path for path in left if "logs" not in path.parts}  # the test's own logs
    assert len(left) <= 1 and all(path.parent.name.lower() == "temp" for path in left), left


def test_the_other_edition_and_a_shortcut_to_it_are_untouched(pc):
    other = pc.play("RadioKAMBRUL-teste")
    pc.play("RadioKAMBRUL")
    others_link = make_shortcut("desktop", pc.local / "RadioKAMBRUL-teste" / "RadioKAMBRUL-teste.exe")
    own_link = make_shortcut("programs", pc.local / "RadioKAMBRUL" / "RadioKAMBRUL.exe")
    others_files = files_under(pc.local / "RadioKAMBRUL-teste")

    exe, args = pc.uninstall_command(quiet=True)
    assert pc.run(exe, args).wait(timeout=90) == 0
    assert not own_link.exists() and not (pc.local / "RadioKAMBRUL").exists()

    assert other.running(), "the other edition's player was closed"
    assert others_link.exists(), "a shortcut of the same name to the other edition went"
    assert files_under(pc.local / "RadioKAMBRUL-teste") >= others_files
    assert value(RUN_KEY, "RadioKAMBRUL-teste") is not None
    assert has_key(APP_IDS["RadioKAMBRUL-teste"]) and has_key(rf"{ENTRY_KEY}\RadioKAMBRUL-teste")


def test_with_nothing_installed_it_says_so_and_installs_nothing(pc, tmp_path):
    elsewhere = tmp_path / "Downloads" / "RadioKAMBRUL.exe"
    elsewhere.parent.mkdir()
    shutil.copy(harness.PLAYER_EXE, elsewhere)
    asking = pc.run(elsewhere, ["--desinstalar"])
    assert asking.wait_for_message_box() == NOT_INSTALLED
    asking.answer_message_box("Return")
    assert asking.wait() == 0
    assert not (pc.local / "RadioKAMBRUL").exists()
    assert value(RUN_KEY, "RadioKAMBRUL") is None and not has_key(rf"{ENTRY_KEY}\RadioKAMBRUL")


def test_a_player_that_will_not_end_keeps_everything(pc, tmp_path):
    installed = pc.install()
    ready = tmp_path / "guard-held"
    pc.programs(PROBE, args=["hold-mutex", r"Local\RadioKAMBRUL", to_windows_path(ready)], name="holder")
    wait_for_file(ready)
    uninstalling = pc.run(installed, ["--desinstalar"])
    assert answer_then_next_box(uninstalling, "Return") == STILL_OPEN
    uninstalling.answer_message_box("Return")
    assert uninstalling.wait() == 2
    assert installed.exists()


def test_a_file_held_in_the_browser_data_keeps_the_entry_and_a_later_run_finishes(pc, tmp_path):
    player = pc.play()
    pc.end(player)
    held = pc.local / "RadioKAMBRUL" / "dados" / "preso.dat"
    held.parent.mkdir(parents=True, exist_ok=True)
    held.write_bytes(b"x")
    ready = tmp_path / "file-held"
    holder = pc.programs(PROBE, args=["hold-file", to_windows_path(held), to_windows_path(ready)], name="holder")
    wait_for_file(ready)

    exe, args = pc.uninstall_command()
    uninstalling = pc.run(exe, args)
    assert answer_then_next_box(uninstalling, "Return") == f"{NOT_ALL}\n{to_windows_path(held)}"
    uninstalling.answer_message_box("Return")
    assert uninstalling.wait() == 2
    assert held.exists() and exe.exists(), "the program went while something stayed: the entry's command is gone"
    assert has_key(rf"{ENTRY_KEY}\RadioKAMBRUL"), "the entry went while something stayed"

    holder.stop()
    exe, args = pc.uninstall_command(quiet=True)
    assert pc.run(exe, args, name="again").wait(timeout=90) == 0
    assert not (pc.local / "RadioKAMBRUL").exists()
    assert not has_key(rf"{ENTRY_KEY}\RadioKAMBRUL")


def wait_for_file(path, timeout=30):
    deadline = time.monotonic() + timeout
    while not Path(path).exists():
        assert time.monotonic() < deadline, f"{path} never appeared"
        time.sleep(0.1)
