"""Runs one Windows test executable under Wine against the HTTPS test servers:
makes the test certificates, trusts the test root in the Wine prefix, prepares
the signed and unsigned builds to serve, starts the servers on 127.0.0.1, runs
the command with their ports in its environment, and stops them again.

  run_with_server.py --work DIR --trust EXE --probe-a EXE --probe-b EXE --probe-console EXE
                     --probe-older EXE --probe-other-edition EXE --small-program EXE -- COMMAND...
"""
import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pki  # noqa: E402
import server  # noqa: E402


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def not_programs(files, probe_b):
    """Downloads of a megabyte and more that are not a 64-bit Windows GUI
    program (the console one is built as such)."""
    body = pathlib.Path(probe_b).read_bytes()
    pe = struct.unpack_from("<I", body, 0x3C)[0]
    # The same headers marked as a 32-bit program (machine i386, PE32 magic).
    x86 = bytearray(body)
    struct.pack_into("<H", x86, pe + 4, 0x14C)
    struct.pack_into("<H", x86, pe + 24, 0x10B)
    (files / "x86-headers.exe").write_bytes(bytes(x86))
    # Headers cut off inside the optional header, the rest of the file lost.
    cut = body[:pe + 24 + 60]
    (files / "cut-headers.exe").write_bytes(cut + bytes(len(body) - len(cut)))
    # The same program marked as a DLL (IMAGE_FILE_DLL in its characteristics).
    dll = bytearray(body)
    struct.pack_into("<H", dll, pe + 22, struct.unpack_from("<H", body, pe + 22)[0] | 0x2000)
    (files / "dll.exe").write_bytes(bytes(dll))
    # The program cut short past its headers, as a body without a length whose
    # connection dropped arrives: still over the minimum download size.
    assert len(body) > 1_100_000
    (files / "cut-mid.exe").write_bytes(body[:1_050_000])
    (files / "cut-last-byte.exe").write_bytes(body[:-1])


def prepare_builds(pki_dir, files, probe_a, probe_b, probe_console, small_program, probe_older,
                   probe_other_edition):
    shutil.copyfile(probe_a, files / "probe-a.exe")
    shutil.copyfile(probe_b, files / "probe-b.exe")
    shutil.copyfile(probe_console, files / "probe-console.exe")
    # Generated bodies start with a whole small program (the rest is data
    # past its sections), so that they pass the program check.
    (files / "head.bin").write_bytes(pathlib.Path(small_program).read_bytes())
    not_programs(files, probe_b)
    pki.sign(pki_dir, "signer-a", probe_a, files / "a-signed-a.exe")
    pki.sign(pki_dir, "signer-a", probe_b, files / "b-signed-a.exe")
    pki.sign(pki_dir, "signer-b", probe_b, files / "b-signed-b.exe")
    pki.sign(pki_dir, "signer-a2", probe_b, files / "b-signed-a2.exe")
    pki.sign(pki_dir, "signer-a-expired", probe_b, files / "b-signed-a-expired.exe")
    pki.sign(pki_dir, "impostor-a", probe_a, files / "a-signed-impostor.exe")
    pki.sign(pki_dir, "impostor-a", probe_b, files / "b-signed-impostor.exe")
    # Signed like the running release, but older, or of the other edition.
    pki.sign(pki_dir, "signer-a", probe_older, files / "older-signed-a.exe")
    pki.sign(pki_dir, "signer-a", probe_other_edition, files / "other-edition-signed-a.exe")
    tampered = bytearray((files / "b-signed-a.exe").read_bytes())
    tampered[len(tampered) // 2] ^= 0x5A  # inside the ballast, covered by the digest
    (files / "b-tampered.exe").write_bytes(bytes(tampered))
    # A release whose signature no longer verifies: its signed bytes changed.
    broken = bytearray((files / "a-signed-a.exe").read_bytes())
    broken[len(broken) // 2] ^= 0x5A
    (files / "a-tampered.exe").write_bytes(bytes(broken))


def full_disk_folder(folder):
    """A folder whose new-build file is /dev/full: every write to it fails
    as on a full disk, while it opens as any file does."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    (folder / "Player.exe.novo").symlink_to("/dev/full")
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--trust", required=True)
    parser.add_argument("--probe-a", required=True)
    parser.add_argument("--probe-b", required=True)
    parser.add_argument("--probe-console", required=True)
    parser.add_argument("--probe-older", required=True)
    parser.add_argument("--probe-other-edition", required=True)
    parser.add_argument("--small-program", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    pki_dir = pki.make_pki(work / "pki")
    for root in ("root.der", "root2.der"):
        subprocess.run(["wine", args.trust, str(pki_dir / root)], check=True)

    trusted, untrusted = server.start_servers(pki_dir, work / "serve")
    proxy = server.ConnectProxy(trusted.server_port, trusted.log_path, trusted.log_lock)
    proxy.start()
    try:
        prepare_builds(pki_dir, work / "serve" / "files", args.probe_a, args.probe_b, args.probe_console,
                       args.small_program, args.probe_older, args.probe_other_edition)
        full_disk = full_disk_folder(work / "full-disk")
        env = {k: v for k, v in os.environ.items() if k.lower() not in ("https_proxy", "no_proxy")}
        env.update({
            "UPDATE_TEST_PORT": str(trusted.server_port),
            "UPDATE_TEST_UNTRUSTED_PORT": str(untrusted.server_port),
            "UPDATE_TEST_PROXY_PORT": str(proxy.port),
            "UPDATE_TEST_LOG": windows_path(work / "serve" / "requests.log"),
            "UPDATE_TEST_FILES": windows_path(work / "serve" / "files"),
            "UPDATE_TEST_FULL_DISK": windows_path(full_disk),
        })
        return subprocess.run(command, env=env).returncode
    finally:
        proxy.stop()
        trusted.stop()
        untrusted.stop()


if __name__ == "__main__":
    sys.exit(main())
