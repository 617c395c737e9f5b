#!/usr/bin/env bash
# Builds the Windows executable and starts it under Wine (on Linux). Extra
# arguments go to the program, e.g. scripts/run.sh --auto
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset windows
cmake --build --preset windows --target RadioKAMBRUL

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-radiokambrul}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb (nothing visible). Set DISPLAY to see the window." >&2
  exec xvfb-run -a wine build/windows/bin/RadioKAMBRUL.exe "$@"
fi
exec wine build/windows/bin/RadioKAMBRUL.exe "$@"
