#!/usr/bin/env bash
# Time and peak memory of sorvex-cli on hostile pages: tag actions that a page can make slow
# (every element renamed or stripped, deeply nested elements) and pages of many unclosed
# elements read by HTML rules. Each run gets a time limit; a run past it is shown as such, with
# its memory so far. The goal: time linear in the page (or n log n), peak memory under HTML
# rules at most 4 times the page. Usage:
#   hostile_pages.sh BUILD_DIR [CORPUS_DIR] [ELEMENTS] [LIMIT_SECONDS]
# ELEMENTS (default 1000000) sizes the generated pages; CORPUS_DIR adds its big/big.html.
set -euo pipefail
build=$(cd "$1" && pwd)
corpus=${2:-}
elements=${3:-1000000}
limit=${4:-120}
cli=$build/bin/sorvex-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# page NAME PYTHON_EXPRESSION: writes the page $work/NAME/p.html from a Python expression in n.
page() {
  mkdir -p "$work/$1"
  python3 -c "n = $elements; open('$work/$1/p.html', 'w').write($2)"
}

# run LABEL PAGE ARGS...: one run on a fresh copy of PAGE (a replace writes over it).
run() {
  local label=$1 name=$2
  shift 2
  rm -rf "$work/run" && mkdir "$work/run" && cp "$work/$name/p.html" "$work/run/p.html"
  local bytes status=0
  bytes=$(stat -c %s "$work/run/p.html")
  /usr/bin/time -f '%e %M' -o "$work/time" \
    timeout "$limit" "$cli" --dir "$work/run" --no-journal -q "$@" >/dev/null 2>&1 || status=$?
  # (time's last line: a run stopped by the limit has a line of its own above it)
  wall=$(tail -n 1 "$work/time" | cut -d' ' -f1)
  peak=$(tail -n 1 "$work/time" | cut -d' ' -f2)
  if [ "$status" = 124 ]; then
    wall="> $limit"
  fi
  awk -v label="$label" -v mb="$bytes" -v wall="$wall" -v peak="$peak" 'BEGIN {
    printf "  %-44s page %7.1f MiB  wall %9s s  peak %7.1f MiB  (%4.1f x page)\n",
      label, mb / 1048576, wall, peak / 1024, peak * 1024 / mb }'
}

page nested_div "'<div>' * n + '</div>' * n"
page open_p "'<p>x' * n"
page open_div "'<div>x' * n"
page open_td "'<table><tr>' + '<td>x' * n"

echo "== tag actions ($elements elements, at most $limit s each)"
if [ -n "$corpus" ] && [ -f "$corpus/big/big.html" ]; then
  mkdir -p "$work/big" && cp "$corpus/big/big.html" "$work/big/p.html"
  run "big.html: [any tag] -> span, HTML rules" big --tag '[any tag]' --change-tag span --html
  run "big.html: [any tag] -> span" big --tag '[any tag]' --change-tag span
fi
run "nested div: strip" nested_div --tag div --strip-tag
run "nested div: strip, HTML rules" nested_div --tag div --strip-tag --html
echo "== memory under HTML rules (find every element)"
run "unclosed p" open_p --tag p --html
run "unclosed div" open_div --tag div --html
run "unclosed td" open_td --tag td --html
