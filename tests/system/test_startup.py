"""The start-up sequence of the real executable: the single-copy guard, the
launch flags, the old-build clean-up and the two editions side by side.

Under Wine there is no WebView2 Runtime, so a copy that gets past the guard
stops at the WebView2-missing question and holds the guard while it waits:
that is the "running copy" of these tests. Each copy runs from its installed
place under a private LOCALAPPDATA, so no start installs itself."""
import shutil
import time

import pytest

import harness
from harness import ALREADY_OPEN_TEXT, WEBVIEW2_MISSING_TEXT

# A start that waits at the guard gives up after 30 attempts 500 ms apart.
GUARD_WAIT_S = 15.0


def start_holder(programs, exe, env, args=()):
    holder = programs(exe, args=args, env=env)
    assert holder.wait_for_message_box(timeout=90) == WEBVIEW2_MISSING_TEXT
    return holder


def end_holder(holder):
    holder.answer_message_box("n")
    assert holder.wait(timeout=30) == 0


@pytest.mark.parametrize("args", [(), ("--REINICIAR",), ("--reiniciar=1",), ("-reiniciar",), ("--auto",)],
                         ids=["plain", "capitals", "with-value", "single-dash", "auto"])
def test_second_start_without_hand_over_flag_is_refused_at_once(programs, tmp_path, args):
    exe, env = harness.install_copy(tmp_path)
    first = start_holder(programs, exe, env)

    second = programs(exe, args=args, env=env)
    started = time.monotonic()
    assert second.wait_for_message_box(timeout=60) == ALREADY_OPEN_TEXT
    waited = time.monotonic() - started
    # One attempt only: a waiting start would need the whole 15 s first.
    assert waited < GUARD_WAIT_S - 2, f"the refusal took {waited:.1f} s, as if it had waited"
    second.answer_message_box("Return")
    assert second.wait(timeout=30) == 0

    assert first.running(), "the running copy must carry on untouched"
    assert first.message_boxes() == [WEBVIEW2_MISSING_TEXT]
    end_holder(first)


@pytest.mark.parametrize("flag", ["--reiniciar", "--instalou"])
def test_hand_over_start_waits_and_takes_the_guard_once_the_old_copy_ends(programs, tmp_path, flag):
    exe, env = harness.install_copy(tmp_path)
    first = start_holder(programs, exe, env)

    second = programs(exe, args=[flag], env=env)
    time.sleep(4)
    assert second.running() and second.message_boxes() == [], "the new copy must wait silently"
    end_holder(first)
    ended = time.monotonic()

    # It goes on without the already-open message, to its own window.
    assert second.wait_for_message_box(timeout=60) == WEBVIEW2_MISSING_TEXT
    print(f"guard taken and window up {time.monotonic() - ended:.2f} s after the old copy ended")
    assert ALREADY_OPEN_TEXT not in second.message_boxes()
    end_holder(second)


def test_hand_over_start_gives_up_after_about_15_seconds(programs, tmp_path):
    exe, env = harness.install_copy(tmp_path)
    first = start_holder(programs, exe, env)

    second = programs(exe, args=["--reiniciar"], env=env)
    started = time.monotonic()
    assert second.wait_for_message_box(timeout=90) == ALREADY_OPEN_TEXT
    waited = time.monotonic() - started
    assert waited >= GUARD_WAIT_S - 1, f"gave up after {waited:.1f} s"
    print(f"refused after {waited:.1f} s")
    second.answer_message_box("Return")
    assert second.wait(timeout=30) == 0
    end_holder(first)


def test_old_build_file_is_deleted_only_by_the_copy_that_holds_the_guard(programs, tmp_path):
    exe, env = harness.install_copy(tmp_path)
    old_build = exe.with_name(exe.name + ".velho")
    old_build.write_bytes(b"previous build")

    first = start_holder(programs, exe, env)
    assert not old_build.exists()

    old_build.write_bytes(b"previous build")
    refused = programs(exe, env=env)
    assert refused.wait_for_message_box(timeout=60) == ALREADY_OPEN_TEXT
    assert old_build.exists(), "a refused start must not touch the old-build file"
    refused.answer_message_box("Return")
    assert refused.wait(timeout=30) == 0
    end_holder(first)


def test_development_and_production_editions_run_side_by_side(programs, tmp_path):
    production = harness.install_copy(tmp_path / "production")
    development = harness.install_copy(tmp_path / "development", exe=harness.PLAYER_DEV_EXE,
                                       edition="RadioKAMBRUL-teste")
    holders = [start_holder(programs, exe, env) for exe, env in (production, development)]

    for exe, env in (production, development):
        second = programs(exe, env=env)
        assert second.wait_for_message_box(timeout=60) == ALREADY_OPEN_TEXT
        second.answer_message_box("Return")
        assert second.wait(timeout=30) == 0
    for holder in holders:
        end_holder(holder)


@pytest.mark.parametrize("variant", ["trailing-backslash", "slashes", "unset"])
def test_install_location_follows_localappdata(programs, tmp_path, variant):
    download, work, local = tmp_path / "download", tmp_path / "work", tmp_path / "local"
    download.mkdir()
    work.mkdir()
    shutil.copy(harness.PLAYER_EXE, download / "player.exe")
    env = harness.base_env()
    if variant == "trailing-backslash":
        env["LOCALAPPDATA"] = harness.to_windows_path(local) + "\\"
    elif variant == "slashes":
        env["LOCALAPPDATA"] = harness.to_windows_path(local).replace("\\", "/")
    else:
        env["LOCALAPPDATA"] = harness.UNSET  # relative paths, against the current folder
    installed = (work if variant == "unset" else local) / "RadioKAMBRUL" / "RadioKAMBRUL.exe"

    installing = programs(download / "player.exe", env=env, cwd=work)
    # The installed copy, started by the installing run, reaches its window.
    assert installing.wait_for_message_box(timeout=90, follow_children=True) == WEBVIEW2_MISSING_TEXT
    assert installing.wait(timeout=30) == 0
    assert installed.read_bytes() == harness.PLAYER_EXE.read_bytes()
    installing.answer_message_box("n", follow_children=True)
