#!/usr/bin/env bash
# Builds one libFuzzer target (the CMake project in tests/fuzz: clang, ASan,
# UBSan, over the whole portable code as the program links it) and runs it.
#   scripts/fuzz.sh <bridge|update> [seconds=600] [work folder=build/fuzz-<target>]
# The fuzzers are built in $FUZZ_BUILD_DIR (default build/fuzz; the host
# tests point it at the host build's own copy). The corpus grows in
# <work folder>/corpus; a crash leaves its input there too.
set -euo pipefail

target="${1:?usage: scripts/fuzz.sh <bridge|update> [seconds] [work folder]}"
seconds="${2:-600}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${3:-$root/build/fuzz-$target}"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
[ -f "$root/tests/fuzz/${target}_fuzz.cpp" ] || { echo "no fuzz target named $target" >&2; exit 2; }
mkdir -p "$work/corpus"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" --target "${target}_fuzz" -j 2

cp -n "$root/tests/fuzz/seeds/$target"/* "$work/corpus/" 2>/dev/null || true
options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/")
case "$target" in
  bridge) options+=(-dict="$root/tests/fuzz/bridge.dict" -max_len=4096) ;;
  update) options+=(-max_len=65536) ;;
esac
cd "$work"
exec "$build/${target}_fuzz" "${options[@]}" corpus
