"""Runs one Windows test executable under Wine against the HTTPS test servers:
makes the test certificates, trusts the test root in the Wine prefix, prepares
the signed and unsigned builds to serve, starts the servers on 127.0.0.1, runs
the command with their ports in its environment, and stops them again.

  run_with_server.py --work DIR --trust EXE --probe-a EXE --probe-b EXE -- COMMAND...
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pki  # noqa: E402
import server  # noqa: E402


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def prepare_builds(pki_dir, files, probe_a, probe_b):
    shutil.copyfile(probe_a, files / "probe-a.exe")
    shutil.copyfile(probe_b, files / "probe-b.exe")
    pki.sign(pki_dir, "signer-a", probe_a, files / "a-signed-a.exe")
    pki.sign(pki_dir, "signer-a", probe_b, files / "b-signed-a.exe")
    pki.sign(pki_dir, "signer-b", probe_b, files / "b-signed-b.exe")
    pki.sign(pki_dir, "impostor-a", probe_b, files / "b-signed-impostor.exe")
    tampered = bytearray((files / "b-signed-a.exe").read_bytes())
    tampered[len(tampered) // 2] ^= 0x5A  # inside the ballast, covered by the digest
    (files / "b-tampered.exe").write_bytes(bytes(tampered))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--trust", required=True)
    parser.add_argument("--probe-a", required=True)
    parser.add_argument("--probe-b", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    pki_dir = pki.make_pki(work / "pki")
    subprocess.run(["wine", args.trust, str(pki_dir / "root.der")], check=True)

    trusted, untrusted = server.start_servers(pki_dir, work / "serve")
    proxy = server.ConnectProxy(trusted.server_port, trusted.log_path, trusted.log_lock)
    proxy.start()
    try:
        prepare_builds(pki_dir, work / "serve" / "files", args.probe_a, args.probe_b)
        env = {k: v for k, v in os.environ.items() if k.lower() not in ("https_proxy", "no_proxy")}
        env.update({
            "UPDATE_TEST_PORT": str(trusted.server_port),
            "UPDATE_TEST_UNTRUSTED_PORT": str(untrusted.server_port),
            "UPDATE_TEST_PROXY_PORT": str(proxy.port),
            "UPDATE_TEST_LOG": windows_path(work / "serve" / "requests.log"),
            "UPDATE_TEST_FILES": windows_path(work / "serve" / "files"),
        })
        return subprocess.run(command, env=env).returncode
    finally:
        proxy.stop()
        trusted.stop()
        untrusted.stop()


if __name__ == "__main__":
    sys.exit(main())
