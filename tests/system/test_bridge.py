"""The page bridge in the real executable under Wine, with the stand-in
runtime delivering the page's messages: the document-start scripts the
program registers, the caption a title message sets (read with xdotool), a
restart asked for by the page, and messages from documents that are not the
player page, which change nothing and get no answer."""
import json
import re
import socket
import time

import pytest

import harness
from harness import DISPLAY_NAME, EXTERNAL_SCRIPT, SEPARATOR
from player_run import replies, request, start, wait_for_replies, wait_for_title


def startup_record(run) -> dict:
    run.wait_for_call("Navigate")
    startup = run.calls("AddScriptToExecuteOnDocumentCreated")[-1]["args"][0]
    return json.loads(re.search(r"var info = (\{.*?\}), t0 = ", startup).group(1))


def test_document_start_scripts_in_order_with_the_device_record(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, [])
    run.wait_for_call("Navigate")
    scripts = [call["args"][0] for call in run.calls("AddScriptToExecuteOnDocumentCreated")]
    # One script, for a top-level document of the player's origin alone:
    # window.external, the three bindings, then the start-up script.
    assert len(scripts) == 1
    gated = re.fullmatch(r'if \(window === window\.top && \["https://www\.radiokambrul\.com\.br"\]'
                         r'\.indexOf\(location\.origin\) >= 0\) \{\n(.*)\n\}', scripts[0], re.S)
    assert gated, scripts[0]
    assert gated.group(1).startswith(EXTERNAL_SCRIPT + ";\n")
    names = [gated.group(1).find(f'var name = "{name}";') for name in ["kbTitle", "kbRestart", "kbUpdate"]]
    assert 0 < names[0] < names[1] < names[2], names
    startup = gated.group(1)[gated.group(1).index("(function () {\n  var info = "):]
    (tmp_path / "startup-script.js").write_text(startup, encoding="utf-8")

    match = re.fullmatch(r'\(function \(\) \{\n  var info = (\{.*?\}), t0 = Date\.now\(\), up0 = (\d+);\n(.*)',
                         startup, re.S)
    assert match, startup
    record_text, up0, rest = match.groups()
    assert '    version: function () { return "1.0.2"; },\n' in rest
    assert len(startup) == 500 - 6 + len(record_text) + len(up0) + len('"1.0.2"')

    # The record as the serialiser writes it: keys in byte order, one line,
    # the middle dot as its own bytes.
    record = json.loads(record_text)
    assert list(record) == ["app", "ligadoMin", "livreMb", "loja", "modelo", "totalMb", "windows"]
    assert record_text == json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    assert record["app"] == "1.0.2" and record["loja"] == "direto"
    assert re.fullmatch(r"Windows (10|11) \(build \d+\)|Windows \d+\.\d+ \(build \d+\)", record["windows"])
    host, separator, windows = record["modelo"].rpartition(SEPARATOR)
    assert separator and windows == record["windows"]
    assert host.lower() == socket.gethostname().split(".")[0].lower()  # Wine gives the Unix host name
    assert 0 <= record["ligadoMin"] <= int(up0)
    assert 0 < record["livreMb"] <= record["totalMb"]
    assert program.running()


def test_title_message_sets_the_caption_and_is_answered(programs, tmp_path, registered):
    title = "Samba <ao vivo> & cia \u2014 Can\u00e7\u00e3o \"nova\""
    messages = [
        request(1, "kbTitle", title),
        request(2, "kbTitle"),      # wrong number of arguments: no change
        request(3, "kbTitle", 42),  # wrong kind: no change
        "mensagem da pr\u00f3pria p\u00e1gina",  # no bridge request: no answer
        request(4, "kbNada", 1),
    ]
    program, run = start(programs, tmp_path, messages)
    assert wait_for_replies(run, 4) == [
        "window._rpc[1].resolve(null); window._rpc[1] = undefined",
        'window._rpc[2].reject("function arguments mismatch"); window._rpc[2] = undefined',
        'window._rpc[3].reject("argumento 1 inv\u00e1lido: esperava um texto, veio um n\u00famero"); '
        "window._rpc[3] = undefined",
        "window._rpc[4].resolve(null); window._rpc[4] = undefined",
    ]
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + title)
    # The title also went into the page's media session, the station as the artist.
    sessions = [call["args"][0] for call in run.calls("ExecuteScript") if "mediaSession" in call["args"][0]]
    literals = json.dumps(title, ensure_ascii=False) + ", " + json.dumps(DISPLAY_NAME, ensure_ascii=False)
    assert len(sessions) == 1 and sessions[0].endswith(")(" + literals + "); }"), sessions
    # Only in the document that named the title, as a reply.
    assert sessions[0].startswith('if (window === window.top && location.origin === "https://www.radiokambrul.com.br"'
                                  ' && window._rpc && window._rpc.doc === undefined) { '), sessions
    # Every call is posted back to the page unchanged; the page's own string is
    # no call and goes back nowhere.
    calls = [message for message in messages if message.startswith("{")]
    posted = [call["args"][0] for call in run.wait_for_call("PostWebMessageAsString", count=len(calls))]
    assert posted == calls


def test_update_with_a_plain_http_address_answers_endereco_invalido(programs, tmp_path, registered):
    program, run = start(programs, tmp_path, [request(1, "kbUpdate", "http://radio.example/novo.exe")])
    assert wait_for_replies(run, 1) == [
        'window._rpc[1].resolve("endere\u00e7o inv\u00e1lido"); window._rpc[1] = undefined']
    assert program.running()


def test_restart_message_starts_a_new_process_and_the_old_one_ends(programs, tmp_path, registered):
    messages = [request(1, "kbRestart", "x"), request(2, "kbRestart")]
    program, run = start(programs, tmp_path, messages, extra_env={"WINEDEBUG": "-all,+process"})
    # The old process ends with exit code 0 once the new one is started.
    assert program.wait(timeout=90) == 0
    # The argument-count failure was answered before the restart; the restart
    # ended the process before its own reply could run.
    assert replies(run) == ['window._rpc[1].reject("function arguments mismatch"); window._rpc[1] = undefined']
    exe = harness.to_windows_path(tmp_path / "local" / "RadioKAMBRUL" / "RadioKAMBRUL.exe")
    started = [cmdline for app, cmdline in
               re.findall(r'CreateProcessInternalW app L"(.*?)" cmdline L"(.*)"$', program.log(), re.M)
               if harness.decode_wine_debugstr(app).lower() == exe.lower()]
    assert len(started) == 1, program.log()[-3000:]
    assert harness.decode_wine_debugstr(started[0]).endswith(" --reiniciar")
    # The new process takes over: it opens the player page in its own window.
    run.wait_for_call("Navigate", count=2, timeout=90)
    assert len([w for w in harness.find_windows(DISPLAY_NAME)]) >= 1
    # The restart is made from the queue, once the browser's message event has
    # ended: both calls came back to the page first, as every call does.
    calls = [(c["call"], c["args"]) for c in run.calls()
             if c["call"] in ("PostWebMessageAsString", "CreateWebViewEnvironmentWithOptionsInternal")]
    assert [name for name, _ in calls] == ["CreateWebViewEnvironmentWithOptionsInternal",
                                           "PostWebMessageAsString", "PostWebMessageAsString",
                                           "CreateWebViewEnvironmentWithOptionsInternal"], calls
    assert [args[0] for name, args in calls if name == "PostWebMessageAsString"] == messages


@pytest.mark.parametrize("source", [
    "https://www.radiokambrul.com.br.outro.example/player",  # the player's address as a prefix
    "http://www.radiokambrul.com.br/player",                   # another scheme
    "https://www.radiokambrul.com.br:8443/player",             # another port
    "about:blank",
])
def test_messages_from_other_documents_change_nothing_and_get_no_answer(programs, tmp_path, registered, source):
    messages = [
        request(1, "kbTitle", "da r\u00e1dio"),
        request(2, "kbTitle", "intruso"),
        request(3, "kbRestart"),
        request(4, "kbUpdate", "http://radio.example/novo.exe"),
    ]
    sources = ["", source, source, ""]
    program, run = start(programs, tmp_path, messages, sources=sources)
    # Messages are handled in order, so once the last one is answered the
    # foreign ones have been dropped.
    assert wait_for_replies(run, 2) == [
        "window._rpc[1].resolve(null); window._rpc[1] = undefined",
        'window._rpc[4].resolve("endere\u00e7o inv\u00e1lido"); window._rpc[4] = undefined',
    ]
    wait_for_title(program, DISPLAY_NAME + SEPARATOR + "da r\u00e1dio")
    assert program.running()
    time.sleep(1)
    assert len(replies(run)) == 2
    assert len(run.calls("Navigate")) == 1, "nothing restarted"


APP_DEFAULTS = r"HKCU\Software\Wine\AppDefaults\RadioKAMBRUL.exe"


@pytest.mark.parametrize("version, text", [
    ("win81", r"Windows 6\.3 \(build 9600\)"),
    ("win7", r"Windows 6\.1 \(build 7601\)"),
    ("win10", r"Windows 10 \(build \d+\)"),
])
def test_windows_version_text_follows_the_system_version(programs, tmp_path, registered, version, text):
    harness.wine(["reg", "add", APP_DEFAULTS, "/v", "Version", "/t", "REG_SZ", "/d", version, "/f"], check=True)
    try:
        program, run = start(programs, tmp_path, [])
        record = startup_record(run)
    finally:
        harness.reg_delete(APP_DEFAULTS, "Version")
    assert re.fullmatch(text, record["windows"]), record["windows"]
    assert record["modelo"].endswith(SEPARATOR + record["windows"])


def test_missing_install_folder_leaves_out_the_disk_members(programs, tmp_path, registered):
    # Started as a restart (no self-install) with LOCALAPPDATA pointing where
    # nothing exists: the free-space query fails.
    program, run = start(programs, tmp_path, [], args=["--reiniciar"],
                         extra_env={"LOCALAPPDATA": harness.to_windows_path(tmp_path / "nada")})
    record = startup_record(run)
    assert list(record) == ["app", "ligadoMin", "loja", "modelo", "windows"]
    assert program.running()
