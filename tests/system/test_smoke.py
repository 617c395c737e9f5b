"""The smoke driver (tests/smoke) under Wine: it starts the test edition from a
download folder and checks it from outside as it does on Windows. Here the
runtime is the stand-in, which runs no page script, so the driver gets through
self-install, log-on start, shortcuts and the window, then reports the
caption step as not reached and exits 1 naming it; without any runtime the
window step fails with the program's question. Either way it leaves nothing
of the test edition behind."""
import subprocess

import harness
import standin_runtime

SMOKE_DIR = harness.BUILD_DIR / "smoke"
DRIVER = SMOKE_DIR / "smoke_driver.exe"
EDITION = SMOKE_DIR / "RadioKAMBRUL.exe"
POWERSHELL = harness.TESTS_BIN / "smoke-powershell"
NAME = "Rádio KAMBRUL Teste"
EDITION_NAME = "RadioKAMBRUL-teste"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def run_driver(tmp_path, timeout_seconds):
    local = tmp_path / "local"
    local.mkdir()
    env = harness.base_env()
    env["LOCALAPPDATA"] = harness.to_windows_path(local)
    env["WINEPATH"] = harness.to_windows_path(POWERSHELL)
    run = standin_runtime.Run(tmp_path, env)
    env, command = harness._through_shim_if_needed(run.env, DRIVER, ["--timeout", str(timeout_seconds),
                                                                      harness.to_windows_path(EDITION)])
    done = subprocess.run(command, env=env, capture_output=True, timeout=600)
    lines = done.stdout.decode("utf-8").splitlines()
    print("\n".join(lines))
    return done.returncode, lines, local, run


def assert_nothing_left(local):
    assert not (local / EDITION_NAME).exists()
    assert harness.reg_query(RUN_KEY, EDITION_NAME) is None


def test_steps_pass_up_to_the_caption_which_the_stand_in_cannot_reach(tmp_path, registered):
    code, lines, local, run = run_driver(tmp_path, 20)

    assert [line.split(":")[0] for line in lines] == [
        "ok      first start", "ok      installed file", "ok      log-on start", "ok      shortcuts",
        "ok      window", "FAIL    caption"]
    assert code == 1
    installed = f"{harness.to_windows_path(local)}\\{EDITION_NAME}\\{EDITION_NAME}.exe"
    assert lines[2].endswith(f'{EDITION_NAME} = "{installed}" --auto')
    assert f"-> {installed}" in lines[3]
    assert lines[5] == (f"FAIL    caption: not reached within 20 s: expected \"{NAME} · versão 1.0.2, loja direto\"; "
                        f"captions seen: \"{NAME}\"")
    # The installed copy opened the test page's address in the stand-in runtime.
    assert [call["args"][0] for call in run.calls("Navigate")] == ["http://dev.localhost:47613/player"]
    assert_nothing_left(local)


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
