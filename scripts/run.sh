#!/usr/bin/env bash
# Builds the Windows executable and starts it under Wine (on Linux). Extra
# arguments go to the program, e.g. scripts/run.sh --auto
#
# scripts/run.sh --engine: the same program on the test stand-in of the
# WebView2 runtime whose page side is a headless Chromium, showing the
# project's own demonstration player page (tests/standin-runtime/demo).
set -euo pipefail
cd "$(dirname "$0")/.."

engine=
if [ "${1:-}" = "--engine" ]; then
  engine=1
  shift
fi

bash scripts/install-deps.sh
cmake --preset windows
cmake --build --preset windows --target RadioKAMBRUL ${engine:+standin_runtime}

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-radiokambrul}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
run=(wine)
[ -n "$engine" ] && run=(python3 tests/standin-runtime/demo/run_on_engine.py build/windows)
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb (nothing visible). Set DISPLAY to see the window." >&2
  exec xvfb-run -a "${run[@]}" build/windows/bin/RadioKAMBRUL.exe "$@"
fi
exec "${run[@]}" build/windows/bin/RadioKAMBRUL.exe "$@"
