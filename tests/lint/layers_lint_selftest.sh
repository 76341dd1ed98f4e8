#!/usr/bin/env bash
# Runs layers_lint.sh over small trees of one include each and checks that it passes or fails as it
# should, naming both files, so a slip in its patterns cannot turn a rule off unseen.
set -u
lint=$(dirname "$0")/layers_lint.sh
layers=("utils=utils" "widgets=widgets" "screens=screens" "app=app")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# file | the one include it holds | expected exit code | text the output must hold
cases="
screens/pos/home.cpp|screens/pos/picker.h|0|every include points down
screens/pos/home.cpp|widgets/parts/routes.h|0|every include points down
screens/pos/home.cpp|utils/async.h|0|every include points down
screens/dashboard.cpp|screens/inventory/expiring.h|0|every include points down
app.cpp|screens/inventory/expiring.h|0|every include points down
screens/pos/home.cpp|screens/orders/order_page.h|1|screens/pos/home.cpp (area pos) includes screens/orders/order_page.h (area orders)
screens/pos/sheets/weight.cpp|screens/catalog/form.h|1|screens/pos/sheets/weight.cpp (area pos) includes screens/catalog/form.h (area catalog)
screens/account/account.cpp|screens/login_screen.h|1|screens/account/account.cpp (area account) includes screens/login_screen.h (top of screens)
widgets/parts/routes.cpp|screens/pos/picker.h|1|widgets/parts/routes.cpp (widgets) includes screens/pos/picker.h (screens)
"
while IFS='|' read -r file inc want text; do
  [ -z "$file" ] && continue
  rm -rf "$work/src"
  mkdir -p "$work/src/$(dirname "$file")"
  printf '#include "%s"\n' "$inc" > "$work/src/$file"
  out=$("$lint" "$work" "${layers[@]}")
  got=$?
  if [ "$got" != "$want" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $file including $inc: exit $got (want $want), said: $out"
    failed=1
  fi
done <<< "$cases"
[ "$failed" = 0 ] && echo "the layer check catches every case"
exit "$failed"
