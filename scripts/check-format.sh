#!/usr/bin/env bash
# Checks that every tracked C/C++ source (*.cpp, *.h) is laid out as the
# project's .clang-format says (clang-format 14); lists the files that are
# not and fails. `clang-format -i <file>` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "clang-format not found (scripts/install-deps.sh)" >&2; exit 2; }
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
if [[ $version != 14 ]]; then
  echo "clang-format 14 expected, found ${version:-an unknown version}: other versions lay out differently" >&2
  exit 2
fi

# One clang-format for every file; it names each place that differs.
report=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1) && status=0 || status=$?
if ((status)); then
  echo "not formatted by .clang-format (fix with clang-format -i <file>):" >&2
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/  \1/p' <<<"$report" | sort -u >&2
  grep -v "code should be clang-formatted" <<<"$report" | grep "error:" >&2 || true
  exit 1
fi
echo "format: every tracked .cpp and .h file is formatted"
