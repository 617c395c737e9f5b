#!/usr/bin/env bash
# Checks the sources' format, builds everything and runs every test: host
# unit tests, then the Windows tests and system tests under Wine and a
# virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

cmake --preset host
cmake --build --preset host
cmake --preset windows
cmake --build --preset windows

ctest --preset host
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows
