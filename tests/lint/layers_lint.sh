#!/usr/bin/env bash
# The layers of src/ point one way: a file may include its own layer and the layers before it, never
# one after it. Usage: layers_lint.sh ROOT "layer=folder folder..." ... (lowest layer first), as the
# top CMakeLists.txt lists them. A top-level file counts by its name without extension (app.cpp: app).
# Within screens, each area (screens/<area>/) is a leaf: it includes its own folder and the layers
# below, never another area's folder nor a top-level screens/ file; a page of another area opens
# through the named routes of widgets/parts/routes.h.
set -u

root=$1
shift
cd "$root/src" || exit 1
grep -rH --include='*.cpp' --include='*.h' '^#include "' . | sed 's|^\./||' | awk -v specs="$(printf '%s\n' "$@")" '
function part(p) {
  if (index(p, "/")) return substr(p, 1, index(p, "/") - 1)
  sub(/\.[^.]*$/, "", p)
  return p
}
BEGIN {
  n = split(specs, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (lines[i] == "") continue
    eq = index(lines[i], "=")
    name[i] = substr(lines[i], 1, eq - 1)
    m = split(substr(lines[i], eq + 1), folders, " ")
    for (j = 1; j <= m; j++) rank[folders[j]] = i
  }
  bad = 0
}
# The area of a path under screens/<area>/, "" for a top-level screens file, none elsewhere.
function area(p,    parts) {
  if (substr(p, 1, 8) != "screens/") return "-"
  if (split(p, parts, "/") < 3) return ""
  return parts[2]
}
{
  colon = index($0, ":")
  file = substr($0, 1, colon - 1)
  inc = $0
  sub(/^[^"]*"/, "", inc)
  sub(/".*$/, "", inc)
  own = part(file)
  if (!(own in rank)) { if (!(file in told)) print file ": its folder is in no layer"; told[file] = 1; bad = 1; next }
  target = part(inc)
  if (!(target in rank)) next
  if (rank[target] > rank[own]) {
    print file " (" name[rank[own]] ") includes " inc " (" name[rank[target]] ")"
    bad = 1
  }
  from = area(file)
  to = area(inc)
  if (from != "-" && from != "" && to != "-" && to != from) {
    print file " (area " from ") includes " inc " (" (to == "" ? "top of screens" : "area " to) "): areas are leaves (shared parts go to widgets/kit/, pages of other areas open through widgets/parts/routes.h)"
    bad = 1
  }
}
END {
  if (!bad) print "every include points down the layers"
  exit bad
}'
