"""Starts the program under Wine on the stand-in runtime's engine page side,
with the project's own demonstration player page served over https at the
player's real address (scripts/run.sh --engine), with the page kit it is
built on and a release manifest of the build being run. The stand-in is registered
in the prefix for this run only; the page server stays up until every Wine
process of the prefix has ended.

    run_on_engine.py <built tree> <program> [program arguments...]"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "system"))
import engine_pages  # noqa: E402
import harness  # noqa: E402

VERSION = "120.0.2210.91"
CLIENT_STATE_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def lay_out(build: Path, prefix: Path) -> str:
    source = build / "tests-bin" / "standin-runtime" / VERSION
    target = prefix / "drive_c" / "StandInRuntimes" / "engine-demo" / "Application" / VERSION
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    return "C:\\StandInRuntimes\\engine-demo\\Application\\" + VERSION


SCRIPT = {"Content-Type": "text/javascript; charset=utf-8"}
JSON_TYPE = {"Content-Type": "application/json"}


def release_manifest(build: Path, program: Path) -> bytes:
    """A manifest of the build being run, as the release command writes one:
    the page finds the player up to date."""
    cache = (build / "CMakeCache.txt").read_text()
    version = re.search(r"^PLAYER_APP_VERSION:STRING=(.*)$", cache, re.M).group(1)
    data = program.read_bytes()
    return json.dumps({"version": version, "url": "RadioKAMBRUL.exe", "size": len(data),
                       "sha256": hashlib.sha256(data).hexdigest(), "published": "2026-01-01T00:00:00Z",
                       "rolloutDays": 7, "paused": False, "edition": "production"}, indent=2).encode()


def serve_demo(pages, build: Path, program: Path):
    """The demonstration page, as this run and the engine journeys serve it:
    the page, its script, the page kit and a manifest of the build being run."""
    pages.serve(engine_pages.PLAYER_HOST, "/player", engine_pages.page_text(HERE / "player.html"))
    pages.serve(engine_pages.PLAYER_HOST, "/player.js", engine_pages.page_text(HERE / "player.js"), headers=SCRIPT)
    pages.serve(engine_pages.PLAYER_HOST, "/kit/kambrul-kit.js",
                engine_pages.page_text(HERE.parents[2] / "page-kit" / "kambrul-kit.js"), headers=SCRIPT)
    pages.serve(engine_pages.PLAYER_HOST, "/atualizacoes/manifest.json",
                release_manifest(Path(build), Path(program)), headers=JSON_TYPE)


def main():
    build, program, *arguments = sys.argv[1:]
    prefix = Path(os.environ["WINEPREFIX"])
    pages = engine_pages.PageServer(Path(build) / "engine-demo")
    serve_demo(pages, build, program)
    pages.start()
    env = dict(os.environ, STANDIN_ENGINE="chromium", STANDIN_ENGINE_ARGS=pages.engine_args())
    folder = lay_out(Path(build), prefix)
    subprocess.run(["wine", "reg", "add", CLIENT_STATE_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", folder, "/f"],
                   env=env, check=True, capture_output=True)
    host, port = pages.address
    print(f"player page: https://{engine_pages.PLAYER_HOST}/player served at {host}:{port}", file=sys.stderr)
    self_placed = not harness.window_manager_runs()
    if self_placed:
        harness.let_wine_place_the_players_windows(env)
    try:
        subprocess.run(["wine", program, *arguments], env=env)
        # The first start installs the program and hands over to the installed copy.
        subprocess.run(["wineserver", "-w"], env=env)
    finally:
        subprocess.run(["wine", "reg", "delete", CLIENT_STATE_KEY, "/v", "EBWebView", "/f"], env=env,
                       capture_output=True)
        if self_placed:
            harness.leave_the_players_windows_to_the_window_manager(env)
        pages.stop()


if __name__ == "__main__":
    main()
