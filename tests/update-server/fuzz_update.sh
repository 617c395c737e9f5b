#!/usr/bin/env bash
# Builds the update fuzzer with clang (libFuzzer, ASan, UBSan) and runs it.
#   tests/update-server/fuzz_update.sh [seconds=300] [work folder=build/fuzz-update]
set -euo pipefail
seconds="${1:-300}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${2:-$root/build/fuzz-update}"
mkdir -p "$work/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -I "$root/apps/player-windows" \
  "$root/tests/update-server/update_fuzz.cpp" "$root/apps/player-windows/update/portable/gzip_decoder.cpp" \
  "$root/apps/player-windows/update/portable/update_rules.cpp" -o "$work/update_fuzz"
# Seeds: small gzip streams of each block kind, and a few addresses.
if [ -z "$(ls -A "$work/corpus")" ]; then
  python3 - "$work/corpus" <<'PY'
import gzip, os, sys, zlib
out = sys.argv[1]
samples = [b"", b"a" * 1000, bytes(range(256)) * 8, b"radio kambrul player update " * 50]
for i, s in enumerate(samples):
    for level in (0, 1, 9):
        open(os.path.join(out, f"gz{i}-{level}"), "wb").write(b"\x07" + gzip.compress(s, level))
open(os.path.join(out, "url"), "wb").write(b"https://a/b/c.exe?x\n../d.exe#f")
open(os.path.join(out, "proxy"), "wb").write(b"https://h:8443/p.exe\nhttp://u:p@proxy:3128")
PY
fi
cd "$work"
exec ./update_fuzz -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" corpus
