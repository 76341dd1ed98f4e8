#!/usr/bin/env bash
# The tree follows its .clang-format: every C++ file of the program, the stand-in, the tests and the
# benchmarks formats to itself. Tables of cases that read better one row per line are fenced with
# `// clang-format off` / `// clang-format on`.
set -u
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 1
tool=$(command -v clang-format-14 || command -v clang-format)
if [ -z "$tool" ]; then
  echo "clang-format is not installed (scripts/bootstrap installs it)"
  exit 1
fi
bad=$(find src standin tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 \
  | xargs -0 -n 40 -P 4 "$tool" --dry-run 2>&1 | grep -oE '^[^ :]+\.(cpp|h):[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u)
if [ -n "$bad" ]; then
  echo "not formatted as .clang-format says (run: clang-format -i FILE):"
  echo "$bad"
  exit 1
fi
echo "every file formatted"
