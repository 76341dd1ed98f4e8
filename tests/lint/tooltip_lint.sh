#!/usr/bin/env bash
# Qt shows a tooltip that looks like markup as rich text, so words of the server or a user in a
# tooltip could draw pictures, links and styles. Every tooltip is therefore either a literal of the
# program's own, or set through uxSetPlainToolTip (widgets/ux/ux_style.h), which shows it as written.
set -u
root=${1:-$(dirname "$0")/../..}
literal='(QStringLiteral\("[^"]*"\)|QString\(\))'
allowed="setToolTip\((\s*[\w!.>()-]+\s*\?)?\s*${literal}(\s*:\s*${literal})?\s*\);"
hits=$(grep -rn --include=*.cpp --include=*.h 'setToolTip(' "$root/src" 2>/dev/null \
  | grep -v '^[^:]*ux_style\.cpp:' | grep -v '^[^:]*:[0-9]*:\s*//' | grep -vP "$allowed")
if [ -n "$hits" ]; then
  echo "a tooltip set from text that is not a literal (use uxSetPlainToolTip):"
  echo "$hits"
  exit 1
fi
echo "every tooltip is a literal or plain text"
