"""scripts/release.sh on a committed copy of this repository: a release is
built, signed with a test certificate, stamped by the local time-stamping
service and checked; what it prints matches the file. It refuses, leaving no
file at all in the output folder, a release without a certificate, a
time-stamping service, a working password or a clean tree, one whose timestamp
fails or does not verify, and a player address that is not https or not of the
edition asked for; a development build is made only when asked for, with a
development address. The password never reaches the builds' environment, and
the source tree is extracted afresh on every run.

Every run builds for real, through a compiler cache private to this test: the
first build of each edition compiles, the later ones find the same sources
with the same settings and reuse the objects, so a case costs its configure,
link and signing rather than a whole compile."""
import hashlib
import json
import os
import pathlib
import re
import secrets
import shutil
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("PLAYER_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BUILD_DIR = pathlib.Path(os.environ.get("PLAYER_BUILD_DIR", SOURCE_DIR / "build" / "windows"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "update-server"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "timestamp-server"))
import pki  # noqa: E402
import tsa  # noqa: E402
from repository_copy import LOW_PRIORITY, committed_copy  # noqa: E402

# Made afresh so that finding it in a file means the script wrote it there.
PASSWORD = "senha " + secrets.token_hex(8)
SIGNER = "/CN=Station A/O=Update Test"
ISSUER = "/CN=Update Test Root"


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    return tmp_path_factory.mktemp("release")


@pytest.fixture(scope="module")
def repo(work):
    """This working tree, as it stands, committed into a repository of its own."""
    return committed_copy(SOURCE_DIR, work / "repo")


@pytest.fixture(scope="module")
def certificate(work):
    """signer-a of the update tests' PKI as a password-protected PKCS#12 file."""
    pki_dir = pki.make_pki(work / "pki")
    pfx = work / "station.pfx"
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(pki_dir / "signer-a.key"),
                    "-in", str(pki_dir / "signer-a.crt"), "-certfile", str(pki_dir / "root.crt"),
                    "-passout", f"pass:{PASSWORD}", "-out", str(pfx)], check=True)
    password_file = work / "password"
    password_file.write_text(PASSWORD + "\n")
    return {"pfx": pfx, "password_file": password_file, "root": pki_dir / "root.crt"}


@pytest.fixture
def timestamps(work):
    service = tsa.start(work / "tsa")
    yield service
    service.stop()


@pytest.fixture
def refusing_timestamps(work):
    service = tsa.start(work / "tsa", refuse=True)
    yield service
    service.stop()


@pytest.fixture(scope="module")
def recording_cmake(work):
    """A cmake first on PATH that appends its environment to a log, then runs
    the real one: what cmake sees, the compilers and build scripts see."""
    folder = work / "bin"
    folder.mkdir()
    log = work / "cmake-environment.log"
    wrapper = folder / "cmake"
    wrapper.write_text(f'#!/bin/sh\nenv >> "{log}"\nexec {shutil.which("cmake")} "$@"\n')
    wrapper.chmod(0o755)
    return {"path": folder, "log": log}


def compiler_cache(work) -> dict:
    """ccache (scripts/install-deps.sh) with a cache of this run's own, so the
    first build is always a whole one and nothing comes from another tree."""
    if not shutil.which("ccache"):
        return {}
    return {"CMAKE_C_COMPILER_LAUNCHER": "ccache", "CMAKE_CXX_COMPILER_LAUNCHER": "ccache",
            "CCACHE_DIR": str(work / "ccache")}


def release(repo, work, *args, env=None, path_first=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith(("RELEASE_", "CCACHE_"))}
    environment.update(compiler_cache(work))
    environment.update(env or {})
    if path_first:
        environment["PATH"] = f"{path_first}:{environment['PATH']}"
    done = subprocess.run([*LOW_PRIORITY, "bash", str(repo / "scripts" / "release.sh"), "--out", str(work / "out"), *args],
                          cwd=repo, env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=2000)
    return done.returncode, done.stdout, done.stderr


def summary(stdout) -> dict:
    return dict(re.findall(r"^([a-z0-9]+): +(.*)$", stdout, re.M))


def published(work) -> list:
    """Every file in the output folder (the source trees are folders): a
    half-made release under any name counts."""
    out = work / "out"
    return sorted(p.name for p in out.iterdir() if not p.is_dir()) if out.exists() else []


def kit_check(manifest: pathlib.Path) -> dict:
    """The manifest as the page kit reads it (page-kit/kambrul-kit.js)."""
    script = """
      import { readFileSync } from "node:fs";
      import { pathToFileURL } from "node:url";
      const { checkManifest } = await import(pathToFileURL(process.argv[1]));
      console.log(JSON.stringify(checkManifest(JSON.parse(readFileSync(process.argv[2], "utf8")),
                                               "https://cdn.radio.test/releases/manifest.json")));
    """
    done = subprocess.run(["node", "--input-type=module", "-e", script, str(SOURCE_DIR / "page-kit" / "kambrul-kit.js"),
                           str(manifest)], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def signed_args(certificate, service, *more):
    return ["--pkcs12", str(certificate["pfx"]), "--password-file", str(certificate["password_file"]),
            "--timestamp", service.url, "--ca-file", str(certificate["root"]), *more]


def test_refused_before_anything_is_built(repo, work, certificate):
    pfx = str(certificate["pfx"])
    cases = [
        ([], {}, "no code-signing certificate (--pkcs12): a release must be signed. An unsigned build is a "
                 "development build: ask for one with --development."),
        (["--pkcs12", pfx], {"RELEASE_PKCS12_PASSWORD": PASSWORD}, "no time-stamping service (--timestamp)"),
        ([], {"RELEASE_PKCS12": pfx, "RELEASE_PKCS12_PASSWORD": PASSWORD}, "no time-stamping service (--timestamp)"),
        (["--pkcs12", pfx, "--timestamp", "http://127.0.0.1:9/"], {"RELEASE_PKCS12_PASSWORD": "errada"},
         f"cannot open {pfx} with the password given"),
        (["--pkcs12", pfx, "--timestamp", "http://127.0.0.1:9/"], {}, f"no password for {pfx}"),
        (["--pkcs12", pfx, "--timestamp", "http://127.0.0.1:9/", "--version", "9.9.9"], {"RELEASE_PKCS12_PASSWORD": PASSWORD},
         "--version and --display-name are for development builds: a release takes its version and name from the "
         "committed tree"),
        (["--display-name", "Outra Rádio"], {}, "--version and --display-name are for development builds"),
    ]
    for days in ("-1", "366", "365.5", "7 days", "08", ".5"):
        cases.append((["--rollout-days", days, "--pkcs12", pfx, "--timestamp", "http://127.0.0.1:9/"],
                      {"RELEASE_PKCS12_PASSWORD": PASSWORD}, f"--rollout-days is {days}; it takes a number of days"))
    for args, env, expected in cases:
        code, _, stderr = release(repo, work, *args, env=env)
        assert code == 1 and f"release: refused: {expected}" in stderr, (args, env, stderr)
    assert published(work) == []

    (repo / "notes.txt").write_text("not committed\n")
    try:
        code, _, stderr = release(repo, work, "--pkcs12", pfx, "--timestamp", "http://127.0.0.1:9/",
                                  env={"RELEASE_PKCS12_PASSWORD": PASSWORD})
    finally:
        (repo / "notes.txt").unlink()
    assert code == 1
    assert "refused: the working tree has uncommitted changes; a release is built from a commit:\n?? notes.txt" in stderr
    assert published(work) == []


def test_player_address_must_be_https_and_of_the_edition_asked_for(repo, work, certificate):
    pfx = str(certificate["pfx"])
    signed = ["--pkcs12", pfx, "--password-file", str(certificate["password_file"]),
              "--timestamp", "http://127.0.0.1:9/"]
    cases = [
        ([*signed, "--player-url", "https://dev.radiokambrul.com.br/player"],
         "PLAYER_URL is https://dev.radiokambrul.com.br/player, which makes the development edition"),
        ([*signed, "--player-url", "http://www.radiokambrul.com.br/player"],
         "PLAYER_URL is http://www.radiokambrul.com.br/player; the player address must be https"),
        (["--development"],
         "PLAYER_URL is https://www.radiokambrul.com.br/player, which makes the production edition; "
         "a development build needs a development address"),
        (["--development", "--player-url", "http://dev.radiokambrul.com.br/player"],
         "the player address must be https"),
    ]
    for args, expected in cases:
        code, _, stderr = release(repo, work, *args)
        assert code == 1 and "release: refused: " in stderr and expected in stderr, (args, stderr)
        assert "release: building" not in stderr, "refused before the program is built"
    assert published(work) == []


def test_release_is_built_signed_stamped_and_described(repo, work, certificate, timestamps, recording_cmake):
    commit = subprocess.run(["git", "rev-parse", "HEAD"], cwd=repo, capture_output=True, text=True).stdout.strip()
    # A tree left by an earlier run, marked complete, that is not the commit's.
    stale = work / "out" / f"source-{commit}"
    stale.mkdir(parents=True, exist_ok=True)
    (stale / ".complete").touch()
    (stale / "CMakeLists.txt").write_text('message(FATAL_ERROR "a stale tree was built")\n')

    args = signed_args(certificate, timestamps, "--tsa-ca-file", str(timestamps.root), "--rollout-days", "2.5")
    args.remove("--password-file")
    args.remove(str(certificate["password_file"]))
    code, stdout, stderr = release(repo, work, *args, env={"RELEASE_PKCS12_PASSWORD": PASSWORD},
                                   path_first=recording_cmake["path"])
    assert code == 0, stderr
    assert "a stale tree was built" not in stderr
    seen_by_cmake = recording_cmake["log"].read_text()
    assert "PATH=" in seen_by_cmake, "cmake ran through the recording wrapper"
    assert PASSWORD not in seen_by_cmake and "RELEASE_PKCS12_PASSWORD" not in seen_by_cmake
    facts = summary(stdout)
    file = pathlib.Path(facts["file"])
    assert published(work) == ["RadioKAMBRUL-1.0.2.exe", "manifest.json"] and file.name == facts["name"]
    data = file.read_bytes()
    assert facts["size"] == f"{len(data)} bytes"
    assert facts["sha256"] == hashlib.sha256(data).hexdigest()
    assert facts["version"] == "1.0.2"
    assert facts["address"] == "https://www.radiokambrul.com.br/player"
    assert facts["source"] == f"commit {commit}"
    assert (facts["signer"], facts["issuer"]) == (SIGNER, ISSUER)
    assert re.fullmatch(r"\w{3} +\d+ \d\d:\d\d:\d\d \d{4} GMT", facts["timestamp"]), facts["timestamp"]
    assert "DEVELOPMENT" not in stdout

    # The release manifest beside it, as the page kit reads it.
    manifest = json.loads((work / "out" / "manifest.json").read_text())
    assert {k: v for k, v in manifest.items() if k != "published"} == {
        "version": "1.0.2", "url": "RadioKAMBRUL-1.0.2.exe", "size": len(data),
        "sha256": hashlib.sha256(data).hexdigest(), "rolloutDays": 2.5, "paused": False, "edition": "production"}
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", manifest["published"])
    checked = kit_check(work / "out" / "manifest.json")
    assert checked["ok"], checked
    assert checked["manifest"]["url"] == "https://cdn.radio.test/releases/RadioKAMBRUL-1.0.2.exe"

    # Checked again here, independently of the script.
    verified = subprocess.run(["osslsigncode", "verify", "-in", str(file), "-CAfile", str(certificate["root"]),
                               "-TSA-CAfile", str(timestamps.root)], capture_output=True, text=True)
    assert verified.returncode == 0, verified.stdout
    assert "Timestamp Server Signature verification: ok" in verified.stdout
    # The password went nowhere on disk.
    for path in (work / "out").rglob("*"):
        if path.is_file() and path.stat().st_size < 64 * 1024 * 1024:
            assert PASSWORD.encode() not in path.read_bytes(), path

    # The release's own check is the player's rule: a console program, a DLL
    # and the release cut short fail it.
    program_check = work / "out" / f"source-{commit}" / "build" / "host" / "tools" / "program-check" / "program_check"
    assert subprocess.run([str(program_check), str(file)], capture_output=True).returncode == 0
    cut = work / "cut.exe"
    cut.write_bytes(data[:len(data) // 2])
    dll = bytearray(data)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    dll[pe + 23] |= 0x20  # IMAGE_FILE_DLL (0x2000), in the characteristics at pe + 22
    (work / "dll.exe").write_bytes(bytes(dll))
    for refused in (BUILD_DIR / "smoke" / "smoke_driver.exe", cut, work / "dll.exe"):
        assert subprocess.run([str(program_check), str(refused)], capture_output=True).returncode == 1, refused
    for url, edition in (("https://dev.radiokambrul.com.br/player", "development"),
                         ("https://www.radiokambrul.com.br/player", "production")):
        told = subprocess.run([str(program_check), "edition", url], capture_output=True, text=True)
        assert (told.returncode, told.stdout) == (0, edition + "\n"), url


def test_refused_when_the_time_stamping_service_fails(repo, work, certificate, refusing_timestamps):
    for old in published(work):
        (work / "out" / old).unlink()
    code, _, stderr = release(repo, work, *signed_args(certificate, refusing_timestamps))
    assert code == 1
    assert "release: refused: signing failed" in stderr
    assert published(work) == []


def test_refused_when_the_timestamp_does_not_verify(repo, work, certificate, timestamps):
    # The test authority's root is not among the system's roots.
    code, _, stderr = release(repo, work, *signed_args(certificate, timestamps))
    assert code == 1
    assert "release: refused: the signature carries no timestamp that verifies" in stderr
    assert published(work) == []


@pytest.mark.parametrize("signed", [False, True], ids=["unsigned", "signed-without-timestamp"])
def test_development_build_only_when_asked_for(repo, work, certificate, signed):
    args = ["--development", "--player-url", "https://dev.radiokambrul.com.br/player"]
    args += ["--paused"] if signed else []
    if signed:
        args += ["--pkcs12", str(certificate["pfx"]), "--password-file", str(certificate["password_file"]),
                 "--ca-file", str(certificate["root"])]
    code, stdout, stderr = release(repo, work, *args)
    assert code == 0, stderr
    facts = summary(stdout)
    assert stdout.lstrip().startswith("DEVELOPMENT BUILD: do not publish.")
    assert facts["name"] == "RadioKAMBRUL-1.0.2-development.exe"
    assert facts["address"] == "https://dev.radiokambrul.com.br/player"
    manifest = json.loads((work / "out" / "manifest-development.json").read_text())
    assert (manifest["url"], manifest["edition"], manifest["rolloutDays"], manifest["paused"]) == (
        "RadioKAMBRUL-1.0.2-development.exe", "development", 7, signed)
    assert kit_check(work / "out" / "manifest-development.json")["ok"]
    if signed:
        assert (facts["signer"], facts["timestamp"]) == (SIGNER, "none")
    else:
        assert facts["signer"].startswith("none (unsigned")
