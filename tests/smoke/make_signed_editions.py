"""Prepares what the smoke run on Windows needs beyond the build: test
certificates for its https origins, and signed test editions for the update
journey, made with the release command as a release is made.

    make_signed_editions.py <smoke folder> [--work DIR] [--certificates-only]

Into <smoke folder> (build/windows/smoke, handed to the Windows job) go

    pki/root.der          the throwaway test root the Windows job trusts
    pki/timestamp-root.der  the test time-stamping service's root, trusted too
    pki/server.crt, .key  a server certificate for localhost and dev.localhost
    updates/installed.exe      version A, signed by "Station A"
    updates/same-signer.exe    version B, signed by "Station A" again
    updates/other-signer.exe   version C, signed by "Station B" of the same root
    updates/older.exe          a version before A, signed by "Station A"
    updates/other-edition.exe  the production edition (an https address not on
                               dev.) at the committed version, newer than
                               the others, signed by "Station A"
    updates/same-signer.version  version B's text, as version() gives it

Each edition but the last is the test edition ("Rádio KAMBRUL Teste", a
development address), whose player page is
https://dev.localhost:<page port + 1>/player: scripts/release.sh --development
builds, signs (SHA-256, RFC 3161 timestamp from the local time-stamping
service) and checks it. The last is a release of the production edition
(https://localhost:<page port + 1>/player), made by release.sh as a release
is, from the committed tree (so the checkout must be clean, as in the
workflow). The certificates come
from the update tests' PKI (tests/update-server/pki.py), made afresh when a
week old; they last 30 days."""
import argparse
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "update-server"))
sys.path.insert(0, str(SOURCE / "tests" / "timestamp-server"))
import pki  # noqa: E402
import tsa  # noqa: E402

DISPLAY_NAME = "Rádio KAMBRUL Teste"
PASSWORD = "smoke-test-only"
# (file, version, signer, development): the installed build, the update from
# its signer, one from another signer of the same root, an older build from
# its signer, and the production edition from its signer. A release takes its
# version from the committed tree (1.0.2 or later), so the test editions'
# versions stay below it: the other edition differs in its edition alone.
EDITIONS = [("installed.exe", "0.0.2", "signer-a", True), ("same-signer.exe", "0.0.3", "signer-a", True),
            ("other-signer.exe", "0.0.4", "signer-b", True), ("older.exe", "0.0.1", "signer-a", True),
            ("other-edition.exe", None, "signer-a", False)]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def server_certificate(pki_dir, target):
    """A server certificate for the run's two host names, from the test root."""
    (pki_dir / "smoke-server.ext").write_text(
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,DNS:dev.localhost\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "smoke-server.key", "-out", "smoke-server.csr",
            "-subj", "/CN=localhost", cwd=pki_dir)
    openssl("x509", "-req", "-in", "smoke-server.csr", "-CA", "root.crt", "-CAkey", "root.key", "-CAcreateserial",
            "-out", "smoke-server.crt", "-days", "30", "-extfile", "smoke-server.ext", cwd=pki_dir)
    shutil.copy(pki_dir / "smoke-server.crt", target / "server.crt")
    shutil.copy(pki_dir / "smoke-server.key", target / "server.key")


def der(pem, target):
    subprocess.run(["openssl", "x509", "-in", str(pem), "-outform", "DER", "-out", str(target)], check=True)


def pkcs12(pki_dir, signer, work):
    pfx = work / f"{signer}.pfx"
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(pki_dir / f"{signer}.key"),
                    "-in", str(pki_dir / f"{signer}.crt"), "-certfile", str(pki_dir / "root.crt"),
                    "-passout", f"pass:{PASSWORD}", "-out", str(pfx)], check=True)
    return pfx


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("smoke", type=pathlib.Path)
    parser.add_argument("--work", type=pathlib.Path, default=SOURCE / "build" / "smoke-signing")
    parser.add_argument("--certificates-only", action="store_true")
    args = parser.parse_args()
    smoke = args.smoke.resolve()
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    page_port = int((smoke / "page-port").read_text())

    pki_dir = pki.make_pki(work / "pki")
    certificates = smoke / "pki"
    certificates.mkdir(exist_ok=True)
    der(pki_dir / "root.crt", certificates / "root.der")
    server_certificate(pki_dir, certificates)
    if args.certificates_only:
        return 0

    password_file = work / "password"
    password_file.write_text(PASSWORD + "\n")
    service = tsa.start(work / "tsa")
    try:
        der(service.root, certificates / "timestamp-root.der")
        updates = smoke / "updates"
        shutil.rmtree(updates, ignore_errors=True)
        updates.mkdir()
        for name, version, signer, development in EDITIONS:
            out = work / "releases"
            host = "dev.localhost" if development else "localhost"
            command = ["bash", str(SOURCE / "scripts" / "release.sh"), *(["--development"] if development else []),
                       "--pkcs12", str(pkcs12(pki_dir, signer, work)), "--password-file", str(password_file),
                       "--timestamp", service.url, "--ca-file", str(pki_dir / "root.crt"),
                       "--tsa-ca-file", str(service.root),
                       "--player-url", f"https://{host}:{page_port + 1}/player",
                       *(["--display-name", DISPLAY_NAME, "--version", version] if development else []),
                       "--out", str(out)]
            print(f"signed edition {name}: version {version or 'of the commit'}, {signer}", flush=True)
            subprocess.run(command, cwd=SOURCE, check=True)
            built = (f"RadioKAMBRUL-{version}-development.exe" if development else
                     max((path for path in out.glob("RadioKAMBRUL-*.exe") if "-development" not in path.name),
                         key=lambda path: path.stat().st_mtime).name)
            shutil.copy(out / built, updates / name)
        (updates / "same-signer.version").write_text(EDITIONS[1][1] + "\n")
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
