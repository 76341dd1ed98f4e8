#!/usr/bin/env bash
# GCC 12 may destroy a temporary argument of a co_await'ed call twice. Every such call is written as
#   auto task = f(args); co_await std::move(task);
# This check finds one-line `co_await f(...)` calls whose arguments build temporaries.
set -u
root=${1:-$(dirname "$0")/../..}
hits=$(grep -rnP --include=*.cpp --include=*.h \
  'co_await\s+(?!std::move\(|QCoro::sleepFor\()[\w:.>\-]+\((?=[^;]*(\(|\{|"|QStringLiteral))' \
  "$root/src" "$root/tests" "$root/standin" "$root/bench" 2>/dev/null | grep -v '^[^:]*:[0-9]*:\s*//')
if [ -n "$hits" ]; then
  echo "co_await on a call with temporary arguments (create the task first, then co_await std::move(task)):"
  echo "$hits"
  exit 1
fi
echo "no co_await on temporaries"
