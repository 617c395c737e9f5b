#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan, UBSan) over the whole portable
# code, as the program links it, and runs it.
#   scripts/fuzz.sh <bridge|update> [seconds=600] [work folder=build/fuzz-<target>]
# The corpus grows in <work folder>/corpus; a crash leaves its input there too.
set -euo pipefail

target="${1:?usage: scripts/fuzz.sh <bridge|update> [seconds] [work folder]}"
seconds="${2:-600}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${3:-$root/build/fuzz-$target}"
source_file="$root/tests/fuzz/${target}_fuzz.cpp"
[ -f "$source_file" ] || { echo "no fuzz target named $target" >&2; exit 2; }
mkdir -p "$work/corpus"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -I "$root/apps/player-windows" -I "$root/tests" \
  "$source_file" "$root"/apps/player-windows/*/portable/*.cpp \
  -lz -o "$work/${target}_fuzz"

cp -n "$root/tests/fuzz/seeds/$target"/* "$work/corpus/" 2>/dev/null || true
options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/")
case "$target" in
  bridge) options+=(-dict="$root/tests/fuzz/bridge.dict" -max_len=4096) ;;
  update) options+=(-max_len=65536) ;;
esac
cd "$work"
exec "./${target}_fuzz" "${options[@]}" corpus
