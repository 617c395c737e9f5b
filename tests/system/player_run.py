"""The installed player started with the stand-in runtime, and the page's side
of the bridge as the system tests play it: the requests the page's binding
script posts, the replies the program runs back in the page, and the window
captions they set."""
import json
import time

import harness
import standin_runtime


def request(number, method, *params) -> str:
    """A bridge request as the page's binding script writes it."""
    return json.dumps({"id": number, "method": method, "params": list(params)}, separators=(",", ":"))


def start(programs, tmp_path, messages=(), *, loads=(), sources=None, fail=(), args=(), extra_env=None,
          messages_once=True):
    """The installed copy with the stand-in (tests/standin-runtime/README.md):
    `messages` is what the page posts once loaded (with `messages_once`, only
    in the first process that opens a page: a restarted program must not
    restart again), `sources` line by line the document each comes from,
    `loads` line by line how each of the program's navigations goes, `fail`
    what the runtime refuses."""
    exe, env = harness.install_copy(tmp_path)
    env.update(extra_env or {})
    run = standin_runtime.Run(tmp_path, env, fail=fail, web_messages=list(messages))
    if messages_once:
        run.env["STANDIN_WEB_MESSAGES_ONCE"] = "1"
    _plan(run, tmp_path / "loads.txt", "STANDIN_LOADS", loads)
    if sources is not None:
        _plan(run, tmp_path / "web-message-sources.txt", "STANDIN_WEB_MESSAGE_SOURCES", sources)
    return programs(exe, args=args, env=run.env), run


def _plan(run, path, variable, lines):
    path.write_text("\n".join(lines), encoding="utf-8")
    run.env[variable] = harness.to_windows_path(path)


def replies(run) -> list:
    """The replies run in the page, each without the check around it that it
    runs where it was asked for (harness.reply_body); a title also runs its
    media-session script, which is not one."""
    bodies = (harness.reply_body(call["args"][0]) for call in run.calls("ExecuteScript"))
    return [body for body in bodies if body is not None]


def wait_for_replies(run, count, timeout=60) -> list:
    deadline = time.monotonic() + timeout
    while len(replies(run)) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    assert len(replies(run)) >= count, replies(run)
    return replies(run)


def wait_for_title(program, title, timeout=30) -> int:
    """The window of `program` (or of what it started) once its caption is `title`."""
    deadline = time.monotonic() + timeout
    seen = set()
    while time.monotonic() < deadline:
        for window in program.windows():
            caption = harness.window_title(window)
            if caption == title:
                return window
            seen.add(caption)
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r}; saw {sorted(seen)}")


def stays(run, name, count, seconds):
    """Waits `seconds` and checks the stand-in saw `name` exactly `count` times."""
    time.sleep(seconds)
    assert len(run.calls(name)) == count, [c["call"] for c in run.calls()]
