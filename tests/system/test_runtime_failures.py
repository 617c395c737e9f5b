"""The program's C++ runtime failure handling under Wine, through a probe
built with the same handling as the player (the player offers no way to
make the standard library fail): errors inside a browser callback become a
failure code for the runtime, and an error nothing catches ends the process
quietly with exit code 3."""
import harness

PROBE = harness.TESTS_BIN / "runtime_failures_probe.exe"
E_FAIL = "0x80004005"


def test_library_errors_inside_a_callback_become_a_failure_code():
    result = harness.wine([str(PROBE), "callbacks"], timeout=60)
    assert result.returncode == 0, result.stderr
    answers = dict(line.split() for line in result.stdout.decode().splitlines())
    assert answers == {name: E_FAIL for name in
                       ("out-of-range", "string-too-long", "empty-function", "missing-key", "out-of-memory")}


def test_an_uncaught_error_ends_the_process_quietly_with_exit_code_3():
    result = harness.wine([str(PROBE), "terminate"], timeout=60)
    assert result.returncode == 3
    # Nothing printed (the runtime's default would name the exception on
    # standard error) and no message box.
    assert result.stdout == b""
    assert harness.message_box_texts(result.stderr.decode("utf-8", "replace")) == []
    assert b"terminate" not in result.stderr


def test_exceptions_and_static_locals_keep_to_their_own_thread():
    result = harness.wine([str(PROBE), "threads"], timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode().splitlines() == [
        "exceptions-per-thread ok",
        "static-made-once 1 ok",
        # The first making threw; the second caller made it, the third found it.
        "static-after-failure -1 2 2",
    ]
