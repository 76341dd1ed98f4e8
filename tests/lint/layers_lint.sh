#!/usr/bin/env bash
# The layers of src/ point one way: a file may include its own layer and the layers before it, never
# one after it. Usage: layers_lint.sh ROOT "layer=folder folder...[|what it may include]" ... (lowest
# layer first), as the top CMakeLists.txt lists them. A file belongs to the layer of the longest folder
# listed that holds it (widgets/ux/x.h is in the layer of widgets/ux, not of widgets); a top-level file
# counts by its name without extension (app.cpp: app). A layer whose entry goes on after "|" includes
# only its own folders and what that list names: layers by name, single headers by path, even of a
# layer above it (the kit: "kit=widgets/ux|utils theme widgets/page_task.h" keeps it from the state, the
# client and the widgets around it, but for the page's coroutine).
# Within screens, each area (screens/<area>/) is a leaf: it includes its own folder and the layers
# below, never another area's folder nor a top-level screens/ file; a page of another area opens
# through the named routes of widgets/parts/routes.h.
set -u

root=$1
shift
cd "$root/src" || exit 1
grep -rH --include='*.cpp' --include='*.h' '^#include "' . | sed 's|^\./||' | awk -v specs="$(printf '%s\n' "$@")" '
# The listed folder or top-level name a path belongs to: its longest listed folder, else its first
# folder (or, at the top, its stem), which no layer may list.
function part(p,    dir, stem) {
  if (!index(p, "/")) {
    stem = p
    sub(/\.[^.]*$/, "", stem)
    return stem
  }
  dir = p
  sub(/\/[^\/]*$/, "", dir)
  while (dir != "") {
    if (dir in rank) return dir
    if (!index(dir, "/")) break
    sub(/\/[^\/]*$/, "", dir)
  }
  return substr(p, 1, index(p, "/") - 1)
}
BEGIN {
  n = split(specs, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (lines[i] == "") continue
    eq = index(lines[i], "=")
    name[i] = substr(lines[i], 1, eq - 1)
    layer[name[i]] = i
    folders = substr(lines[i], eq + 1)
    bar = index(folders, "|")
    if (bar) {
      only[i] = substr(folders, bar + 1)
      folders = substr(folders, 1, bar - 1)
    }
    m = split(folders, list, " ")
    for (j = 1; j <= m; j++) rank[list[j]] = i
  }
  bad = 0
}
# Whether a file of layer r, which lists what it may include, may include inc (of layer t).
function allowed(r, t, inc,    k, m, may) {
  if (t == r) return 1
  m = split(only[r], may, " ")
  for (k = 1; k <= m; k++) {
    if (may[k] == inc) return 1
    if ((may[k] in layer) && layer[may[k]] == t) return 1
  }
  return 0
}
# Whether a layer that lists what it may include names the header inc by its path: such a header is
# allowed whatever its layer (the pieces of the kit use the coroutine of a page, widgets/page_task.h).
function named(r, inc,    k, m, may) {
  m = split(only[r], may, " ")
  for (k = 1; k <= m; k++)
    if (may[k] == inc) return 1
  return 0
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
  r = rank[own]
  t = rank[target]
  if (t > r && !((r in only) && named(r, inc))) {
    print file " (" name[r] ") includes " inc " (" name[t] ")"
    bad = 1
  } else if ((r in only) && !allowed(r, t, inc)) {
    print file " (" name[r] ") includes " inc " (" name[t] "): the " name[r] " includes only its own folders and " only[r]
    bad = 1
  }
  from = area(file)
  to = area(inc)
  if (from != "-" && from != "" && to != "-" && to != from) {
    print file " (area " from ") includes " inc " (" (to == "" ? "top of screens" : "area " to) "): areas are leaves (shared pieces go to the kit, widgets/ux/, or the parts, widgets/parts/; pages of other areas open through widgets/parts/routes.h)"
    bad = 1
  }
}
END {
  if (!bad) print "every include points down the layers"
  exit bad
}'
