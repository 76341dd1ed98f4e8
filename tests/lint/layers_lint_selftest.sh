#!/usr/bin/env bash
# Runs layers_lint.sh over small trees of one include each and checks that it passes or fails as it
# should, naming both files, so a slip in its patterns cannot turn a rule off unseen.
set -u
lint=$(dirname "$0")/layers_lint.sh
layers=("utils=utils" "data=data" "services=services" "state=state" "theme=theme|utils services/pdf_fonts.h"
  "kit=widgets/ux|utils theme widgets/page_task.h" "widgets=widgets" "screens=screens" "app=app")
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
widgets/ux/button.cpp|widgets/ux/card.h|0|every include points down
widgets/ux/button.cpp|theme/icons.h|0|every include points down
widgets/ux/button.cpp|utils/async.h|0|every include points down
widgets/parts/list_page.cpp|widgets/ux/card.h|0|every include points down
widgets/parts/list_page.cpp|state/app_state.h|0|every include points down
widgets/ux/button.cpp|state/app_state.h|1|widgets/ux/button.cpp (kit) includes state/app_state.h (state): the kit includes only its own folders and utils theme
widgets/ux/sheets/pick.cpp|data/api_client.h|1|widgets/ux/sheets/pick.cpp (kit) includes data/api_client.h (data): the kit includes only
widgets/ux/button.cpp|services/media_loader.h|1|widgets/ux/button.cpp (kit) includes services/media_loader.h (services): the kit includes only
widgets/ux/button.cpp|widgets/navigator.h|1|widgets/ux/button.cpp (kit) includes widgets/navigator.h (widgets)
widgets/ux/button.cpp|widgets/page_task.h|0|every include points down
theme/app_theme.cpp|services/pdf_fonts.h|0|every include points down
theme/app_theme.cpp|services/media_loader.h|1|theme/app_theme.cpp (theme) includes services/media_loader.h (services): the theme includes only its own folders and utils services/pdf_fonts.h
theme/app_theme.cpp|widgets/ux/input_rules.h|1|theme/app_theme.cpp (theme) includes widgets/ux/input_rules.h (kit)
"
# Every case runs at once in a tree of its own: on a busy machine the wait is for a turn on a core,
# not for work, and the cases wait for theirs together.
n=0
while IFS='|' read -r file inc want text; do
  [ -z "$file" ] && continue
  n=$((n + 1))
  mkdir -p "$work/$n/src/$(dirname "$file")"
  printf '#include "%s"\n' "$inc" > "$work/$n/src/$file"
  printf '%s|%s|%s|%s\n' "$file" "$inc" "$want" "$text" > "$work/$n.case"
  ("$lint" "$work/$n" "${layers[@]}" > "$work/$n.out"; echo $? > "$work/$n.code") &
done <<< "$cases"
wait
for i in $(seq "$n"); do
  IFS='|' read -r file inc want text < "$work/$i.case"
  out=$(cat "$work/$i.out")
  got=$(cat "$work/$i.code")
  if [ "$got" != "$want" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $file including $inc: exit $got (want $want), said: $out"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "the layer check catches every case"
exit "$failed"
