"""No way back through the real program under Wine: a signed release of the
development edition at 7.0.2, made by the release command, is asked by its
page for builds made by the same command and signed by the same signer. An
older build (7.0.1) and a build of the production edition are refused with
their texts and the installed file stays as it was; the newer build (7.0.3)
is installed and the program restarts into it."""
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import harness
import standin_runtime

sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "update-server"))
sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "timestamp-server"))
sys.path.insert(0, str(harness.SOURCE_DIR / "tests" / "release"))
import pki  # noqa: E402
from repository_copy import LOW_PRIORITY, committed_copy  # noqa: E402
import server  # noqa: E402
import tsa  # noqa: E402

EDITION = "RadioKAMBRUL-teste"
DEVELOPMENT_URL = "https://dev.radiokambrul.com.br/player"
PASSWORD = "editions-test-only"


@pytest.fixture(scope="module")
def signing(tmp_path_factory):
    """The update tests' PKI (its root trusted in the prefix, as the servers'
    is) and signer-a as a PKCS#12 file."""
    work = tmp_path_factory.mktemp("editions-signing")
    pki_dir = pki.make_pki(harness.BUILD_DIR / "tests" / "system" / "update-e2e-pki")
    harness.wine([str(harness.TESTS_BIN / "trust_test_root.exe"),
                  harness.to_windows_path(pki_dir / "root.der")], check=True)
    pfx = work / "signer-a.pfx"
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(pki_dir / "signer-a.key"),
                    "-in", str(pki_dir / "signer-a.crt"), "-certfile", str(pki_dir / "root.crt"),
                    "-passout", f"pass:{PASSWORD}", "-out", str(pfx)], check=True)
    password = work / "password"
    password.write_text(PASSWORD + "\n")
    return {"pki": pki_dir, "pfx": pfx, "password": password, "work": work}


def release(repo, out, *args):
    """One run of the release command; the built file. Each run builds a
    fresh tree; with ccache at hand, the runs after the first share its
    compilations (the trees differ only in their settings)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("RELEASE_")}
    if shutil.which("ccache"):
        env.update({"CMAKE_C_COMPILER_LAUNCHER": "ccache", "CMAKE_CXX_COMPILER_LAUNCHER": "ccache",
                    "CCACHE_BASEDIR": str(out.parent), "CCACHE_NOHASHDIR": "1"})
    done = subprocess.run([*LOW_PRIORITY, "bash", str(repo / "scripts" / "release.sh"), "--out", str(out), *args], cwd=repo,
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=2000)
    assert done.returncode == 0, done.stderr[-3000:]
    return re.search(r"^file: +(.*)$", done.stdout, re.M).group(1)


@pytest.fixture(scope="module")
def builds(signing, tmp_path_factory):
    """The signed builds: the development edition at three versions, and the
    production edition at the tree's version (a release proper, stamped)."""
    work = tmp_path_factory.mktemp("editions")
    repo = committed_copy(harness.SOURCE_DIR, work / "repo", author="Editions Test")
    signed = ["--pkcs12", str(signing["pfx"]), "--password-file", str(signing["password"]),
              "--ca-file", str(signing["pki"] / "root.crt")]
    made = {}
    for version in ("7.0.1", "7.0.2", "7.0.3"):
        made[version] = release(repo, work / f"out-{version}", "--development", "--version", version,
                                "--player-url", DEVELOPMENT_URL, *signed)
    service = tsa.start(work / "tsa")
    try:
        made["production"] = release(repo, work / "out-production", *signed, "--timestamp", service.url,
                                     "--tsa-ca-file", str(service.root))
    finally:
        service.stop()
    return {name: harness.Path(path).read_bytes() for name, path in made.items()}


@pytest.fixture(scope="module")
def served(signing, builds, tmp_path_factory):
    """The builds on the trusted HTTPS test server."""
    work = tmp_path_factory.mktemp("editions-server")
    trusted, untrusted = server.start_servers(signing["pki"], work)
    for name, body in builds.items():
        (work / "files" / f"{name}.exe").write_bytes(body)
    yield lambda name: f"https://localhost:{trusted.server_port}/file/{name}.exe"
    trusted.stop()
    untrusted.stop()


def start_installed_asking_for(programs, tmp_path, build, address):
    """The 7.0.2 release installed, its page asking once for `address`."""
    source = tmp_path / "installed-build.exe"
    source.write_bytes(build)
    exe, env = harness.install_copy(tmp_path, exe=source, edition=EDITION)
    for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"):
        env.pop(name, None)
    request = json.dumps({"id": 1, "method": "kbUpdate", "params": [address]}, separators=(",", ":"))
    run = standin_runtime.Run(tmp_path, env, web_messages=[request])
    run.env["STANDIN_WEB_MESSAGES_ONCE"] = "1"
    return exe, programs(exe, env=run.env), run


@pytest.mark.parametrize("candidate, answer", [
    ("7.0.1", "versão mais antiga que a instalada"),
    ("7.0.2", "versão igual à instalada"),
    ("production", "edição diferente"),
])
def test_an_older_build_or_another_edition_is_refused_and_the_installed_file_stays(
        programs, tmp_path, registered, builds, served, candidate, answer):
    exe, program, run = start_installed_asking_for(programs, tmp_path, builds["7.0.2"], served(candidate))
    run.wait_for_call("ExecuteScript", timeout=120)
    replies = [harness.reply_body(call["args"][0]) for call in run.calls("ExecuteScript")]
    reply = re.fullmatch(r'window\._rpc\[1\]\.resolve\(("(?:[^"\\]|\\.)*")\); window\._rpc\[1\] = undefined',
                         replies[0] or "")
    assert reply and json.loads(reply.group(1)) == answer, replies
    assert exe.read_bytes() == builds["7.0.2"]
    assert not exe.with_name(exe.name + ".novo").exists()
    assert not exe.with_name(exe.name + ".velho").exists()
    assert program.running()
    assert len(run.calls("Navigate")) == 1, "nothing restarted"


def test_a_newer_build_of_the_same_edition_is_installed(programs, tmp_path, registered, builds, served):
    exe, program, run = start_installed_asking_for(programs, tmp_path, builds["7.0.2"], served("7.0.3"))
    # The old process ends once it has started the new build, which opens the
    # player page again.
    assert program.wait(timeout=180) == 0
    run.wait_for_call("Navigate", count=2, timeout=120)
    assert exe.read_bytes() == builds["7.0.3"]
    assert not exe.with_name(exe.name + ".novo").exists()
