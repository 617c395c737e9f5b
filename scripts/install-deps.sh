#!/usr/bin/env bash
# Installs what the builds and tests need (Debian). Safe to run again.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev          # host build and unit tests
  zlib1g-dev libz-mingw-w64-dev                   # gzip decoding (host and Windows builds)
  g++-mingw-w64-x86-64-posix mingw-w64-tools     # Windows cross build (windres)
  wine wine64                                     # runs the Windows executables
  xvfb xauth xdotool imagemagick x11-utils        # display (xvfb-run needs xauth), window control, screenshots
  icoutils                                        # resource read-back
  zopfli unicode-data                             # generators: icon images, case folding runs
  python3 python3-pytest python3-yaml             # system tests; the workflow's plan
  openssl osslsigncode curl                       # update tests: TLS server, signed builds
  git ccache                                      # release command: builds a commit (its test through a cache); format check
  clang-format                                    # format check (clang-format 14 on Debian 12)
  clang libclang-rt-14-dev nodejs                 # fuzzing, page scripts in a real engine
  node-typescript                                 # the page kit's declarations (tsc)
  chromium                                        # the page's media session in a real browser
  passwd                                          # workflow rehearsal: a user that owns a checkout
)
# npm installs the workflow linter; some Node.js builds bring their own npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The workflow linter (tests/workflow), as its lock file pins it; again only
# when the lock file changed since the last install.
workflow_tools="$(dirname "$0")/../tests/workflow"
if ! cmp -s "$workflow_tools/package-lock.json" "$workflow_tools/node_modules/.installed-lock.json"; then
  (cd "$workflow_tools" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
