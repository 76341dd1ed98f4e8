#!/usr/bin/env bash
# A test taps a widget through testing_support::click, which refuses a widget that is hidden or not
# laid out yet, or through clickAt/clickItem where the place of the tap matters. A raw
# QTest::mouseClick taps whatever lies there, and a test could pass on a button no one can see.
set -u
root=${1:-$(dirname "$0")/../..}
hits=$(grep -rn --include=*.cpp --include=*.h 'QTest::mouseClick' "$root/tests" "$root/bench" 2>/dev/null \
  | grep -v "^$root/tests/support/" | grep -v '^[^:]*:[0-9]*:\s*//')
if [ -n "$hits" ]; then
  echo "a test clicks around testing_support::click (use click, clickAt or clickItem from tests/support):"
  echo "$hits"
  exit 1
fi
echo "every test click goes through tests/support"
