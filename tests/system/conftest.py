import os
import subprocess

import pytest

import harness
import standin_runtime


@pytest.fixture(scope="session", autouse=True)
def display():
    """The tests need an X display; start a private Xvfb when none is set."""
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    number = 90 + os.getpid() % 100
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = f":{number}"
    yield os.environ["DISPLAY"]
    server.terminate()


@pytest.fixture(scope="session", autouse=True)
def wine_stopped_at_the_end():
    """Wine stays booted from one test to the next (wine_booted); it is
    stopped once they are done."""
    yield
    harness.stop_all_wine_processes()


@pytest.fixture(autouse=True)
def wine_booted(request):
    """Before anything of a test that runs Windows programs: Wine booted, and
    kept so for the next test (harness.keep_wine_booted)."""
    if {"programs", "registered"} & set(request.fixturenames):
        harness.keep_wine_booted()


@pytest.fixture
def registered(tmp_path):
    """The stand-in runtime laid out and registered where a real one
    registers; unregistered again afterwards."""
    standin_runtime.register(standin_runtime.lay_out(tmp_path.name))
    yield
    standin_runtime.unregister()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test's report tells of the programs it started, taken before
    they are stopped: a wait that ran out then says whether the program was
    still up, had ended, or was held by a message box."""
    outcome = yield
    report = outcome.get_result()
    programs = item.funcargs.get("programs") if hasattr(item, "funcargs") else None
    if call.when == "call" and report.failed and programs is not None:
        report.sections.append(("programs of the failed test",
                                "\n".join(program.describe() for program in programs.started)))


@pytest.fixture
def programs(tmp_path):
    """Starts programs for one test and stops every one of them afterwards."""
    started = []

    def start(exe=harness.PLAYER_EXE, args=(), env=None, cwd=None, name=None, limited=None):
        program = harness.Program(exe, args, env=env, cwd=cwd, log_dir=tmp_path / "logs",
                                  name=name or harness.Path(exe).stem, limited=limited)
        started.append(program)
        return program

    start.started = started
    yield start
    for program in started:
        program.stop()
    harness.end_test_processes([program.mark for program in started])
