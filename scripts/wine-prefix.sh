#!/usr/bin/env bash
# wine-prefix.sh create|stop <prefix>: a fresh Wine prefix for one test run,
# made without Mono or Gecko prompts; stop ends its wineserver.
set -euo pipefail
action=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$action" in
  create)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1
    # Wine links the profile's Desktop, Documents, Downloads, Music, Pictures
    # and Videos to the Linux home, which every prefix on the machine shares:
    # shortcuts a test makes there would meet another run's. Each prefix gets
    # folders of its own instead.
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      if [[ -L $link ]]; then
        rm "$link"
        mkdir "$link"
      fi
    done
    # No window manager runs under Xvfb: Wine draws the frames and captions
    # itself, so screenshots show windows as a user would see them.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    wineserver -w
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 create|stop <prefix>" >&2
    exit 2
    ;;
esac
