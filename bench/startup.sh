#!/usr/bin/env bash
# Start-up benchmark: the release executable's size, and the median time from
# process start to its window being shown under Wine, next to the same figures
# for a minimal Win32 program (bench/minimal_window.cpp). Prints figures only;
# it never fails because something is slow.
#
#   bench/startup.sh [build-dir]        (default: $PLAYER_BUILD_DIR or build/windows)
#
# Environment: RUNS (default 7), TIMEOUT seconds per start (default 30),
# BENCH_WINEPREFIX (default /tmp/radiokambrul-bench-wine, made on first use).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-${PLAYER_BUILD_DIR:-$source_dir/build/windows}}")
runs=${RUNS:-7}
timeout_s=${TIMEOUT:-30}
player_exe=$build_dir/bin/RadioKAMBRUL.exe
minimal_exe=$build_dir/bench/minimal_window.exe
player_title="Rádio KAMBRUL"
minimal_title="Minimal window"

for exe in "$player_exe" "$minimal_exe"; do
  if [[ ! -f $exe ]]; then
    echo "missing $exe: build the windows preset first (cmake --build $build_dir)" >&2
    exit 2
  fi
done

# A display of our own unless one is given.
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build_dir"
fi

export WINEPREFIX=${BENCH_WINEPREFIX:-/tmp/radiokambrul-bench-wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The player installs into and registers under this prefix's profile only.
unset LOCALAPPDATA WINEPATH WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "making the benchmark's Wine prefix $WINEPREFIX ..." >&2
  "$source_dir/scripts/wine-prefix.sh" create "$WINEPREFIX" >/dev/null
fi
# Every Wine process this run starts carries this tag in its environment, and
# Wine hands it on to what it starts on the run's behalf (the wineserver, the
# prefix's services); at the end exactly those are ended, by process id, and
# nothing of other runs or other prefixes. The shell itself does not carry it.
run_tag="RADIOKAMBRUL_BENCH_RUN=$$"
own_wine_processes() {
  local dir
  for dir in /proc/[0-9]*; do
    grep -qxzF "$run_tag" "$dir/environ" 2>/dev/null && echo "${dir#/proc/}"
  done
  return 0
}
end_own_wine_processes() {
  local pids signal
  for signal in TERM KILL; do
    pids=$(own_wine_processes)
    [[ -n $pids ]] || return 0
    # shellcheck disable=SC2086  # one argument per process id
    kill -s "$signal" $pids 2>/dev/null || true
    sleep 1
  done
}
# One wineserver for every run, so each figure is a process start and not a
# Wine boot.
env "$run_tag" wineserver -p
trap end_own_wine_processes EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The program's main window: shown, titled exactly so, and wide. Both
# programs first show it 1024 px wide; the player's message box, which carries
# the same caption, is far narrower and so is not taken for it.
main_window_shown() {
  local title=$1 window width
  for window in $(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null); do
    width=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | sed -n 's/^WIDTH=\([0-9][0-9]*\)$/\1/p')
    ((${width:-0} >= 900)) && return 0
  done
  return 1
}

# Starts the program once and prints the milliseconds until its window shows,
# or "-" when it does not within the timeout. The process is ended either way.
time_one_start() {
  local exe=$1 title=$2
  shift 2
  local start end pid deadline result="-"
  start=$(now_ms)
  env "$run_tag" wine "$exe" "$@" >/dev/null 2>&1 &
  pid=$!
  deadline=$((start + timeout_s * 1000))
  while (($(now_ms) < deadline)); do
    if main_window_shown "$title"; then
      end=$(now_ms)
      result=$((end - start))
      break
    fi
    kill -0 "$pid" 2>/dev/null || break  # ended without a window
    sleep 0.02  # polling harder would steal the CPU the start-up needs
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The next start must not find the last one's window or single-copy guard.
  local i
  for ((i = 0; i < 100; i++)); do
    xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || break
    sleep 0.05
  done
  echo "$result"
}

median() {
  tr ' ' '\n' | awk '
    /^[0-9]+$/ { v[++n] = $1 }
    END {
      if (n == 0) { print "-"; exit }
      for (i = 2; i <= n; i++)  # insertion sort: a handful of values
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      print (n % 2) ? v[(n + 1) / 2] : int((v[n / 2] + v[n / 2 + 1]) / 2)
    }'
}

ratio() {
  if [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ && $2 -gt 0 ]]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
  else
    echo "-"
  fi
}

measure() {
  local exe=$1 title=$2
  shift 2
  time_one_start "$exe" "$title" "$@" >/dev/null  # warm-up: file cache, prefix
  local times=() i
  for ((i = 0; i < runs; i++)); do
    times+=("$(time_one_start "$exe" "$title" "$@")")
  done
  # The median first, then every run ("-": no window within the timeout).
  echo "$(echo "${times[*]}" | median) ${times[*]}"
}

# The installed copy's ordinary start: --instalou skips the self-install step
# (and its hand-over to another process), as it does for the installed copy.
read -r player_ms player_runs < <(measure "$player_exe" "$player_title" --instalou)
read -r minimal_ms minimal_runs < <(measure "$minimal_exe" "$minimal_title")
player_size=$(stat -c %s "$player_exe")
minimal_size=$(stat -c %s "$minimal_exe")

printf '%-28s %14s %26s\n' "" "size (bytes)" "median start-to-window (ms)"
printf '%-28s %14s %26s\n' RadioKAMBRUL.exe "$player_size" "$player_ms"
printf '%-28s %14s %26s\n' minimal_window.exe "$minimal_size" "$minimal_ms"
printf '%-28s %14s %26s\n' "ratio (player / minimal)" "$(ratio "$player_size" "$minimal_size")" \
  "$(ratio "$player_ms" "$minimal_ms")"
echo "runs (ms): player $player_runs; minimal $minimal_runs"
echo "($runs runs each after one warm-up, polled every 20 ms; $(wine --version 2>/dev/null) under Xvfb)"
