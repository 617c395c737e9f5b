#!/usr/bin/env bash
# Builds the page bridge fuzzer with clang (libFuzzer, ASan, UBSan) and runs it.
#   scripts/fuzz.sh [seconds=600] [work folder=build/fuzz]
# The corpus grows in <work folder>/corpus; a crash leaves its input there too.
set -euo pipefail

seconds="${1:-600}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${2:-$root/build/fuzz}"
mkdir -p "$work/corpus"

# The whole portable core, as the program links it.
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -I "$root/apps/player-windows" \
  "$root/tests/fuzz/bridge_fuzz.cpp" "$root"/apps/player-windows/*/portable/*.cpp \
  -o "$work/bridge_fuzz"

cp -n "$root"/tests/fuzz/seeds/* "$work/corpus/" 2>/dev/null || true
cd "$work"
exec ./bridge_fuzz -max_total_time="$seconds" -dict="$root/tests/fuzz/bridge.dict" \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/" corpus
