#!/usr/bin/env bash
# Times a search of a web project's folder whose node_modules holds some 20,000 pages (copies of
# the corpus made by make_corpus.sh: DIR/tree), named in the project's .gitignore, side by side
# with ripgrep, both on every core and both honouring the .gitignore; then what the ignore files
# cost a walk that they leave whole. The two commands of each pair alternate so that both see
# the same machine. Prints the median CPU and wall times and the largest peak memory of each,
# and each ratio beside the most it may be. Usage: walk_compare.sh BUILD_DIR CORPUS_DIR [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/compare_common.sh"
compare_setup "$@"
tree=$corpus/tree

# Hard links where the corpus shares the file system, copies elsewhere: the pages are the same.
copy() { cp -al "$1" "$2" 2>/dev/null || cp -r "$1" "$2"; }

# The project: its own pages in src/, its dependencies in node_modules/ (the whole corpus and
# a second copy of one part), a work tree whose .gitignore names node_modules/.
project=$work/project
mkdir -p "$project/src" "$project/node_modules"
for part in django httpd mallard; do copy "$tree/$part" "$project/src/$part"; done
copy "$tree" "$project/node_modules/corpus"
copy "$tree/jdk" "$project/node_modules/jdk-again"
printf 'node_modules/\n*.log\n/dist/\n' >"$project/.gitignore"
git -C "$project" init -q
own=$(find "$project/src" -type f | wc -l)
deps=$(find "$project/node_modules" -type f | wc -l)
echo "project: $own pages of its own, $deps in node_modules/"

# Both must find the same hits before their times mean anything.
find_ours="'$cli' -r --dir '$project/' --any deprecated --match-case"
find_rg="rg --column -o -F deprecated '$project'"
ours=$(sh -c "$find_ours" 2>/dev/null | wc -l)
theirs=$(sh -c "$find_rg" | wc -l)
echo "  hits: sorvex-cli $ours, rg $theirs"
[ "$ours" = "$theirs" ] || echo "  the two found different hits" >&2

pair "a project search that skips node_modules by .gitignore (every core)" 1.0 \
  project-search "$find_ours" rg-project-search "$find_rg"
echo "  wall: project-search / rg-project-search: $(ratio_wall project-search rg-project-search) (at most 1.0)"

# The ignore files' cost: a tree of the whole corpus with ignore files at several depths whose
# patterns leave nothing of it out, searched with them and without. A search reads every page;
# with --max-filesize 1 each page is only opened, so the walk is most of what is timed.
plain=$work/plain
copy "$tree" "$plain"
git -C "$plain" init -q
rules=$'*.log\n/build/\ndist/\n!keep.log\n**/tmp/**\n*.map\nnode_modules/\n'
printf '%s' "$rules" >"$plain/.gitignore"
for folder in $(find "$plain" -mindepth 1 -maxdepth 2 -type d -not -path '*/.git*' | head -n 40); do
  printf '%s' "$rules" >"$folder/.gitignore"
done
left=$("$cli" -r --dir "$plain/" --any deprecated --match-case 2>&1 >/dev/null | grep -c ignored || true)
[ "$left" = 0 ] || echo "  the ignore files left something out of the plain tree" >&2

pair "a search of the whole corpus, ignore files read and matched, against none" 1.1 \
  search-ignore-files "'$cli' -r --dir '$plain/' --any deprecated --match-case" \
  search-no-ignore "'$cli' -r --no-ignore --dir '$plain/' --any deprecated --match-case"

pair "the walk alone (each page opened, none read), ignore files against none" 1.1 \
  walk-ignore-files "'$cli' -r --max-filesize 1 --dir '$plain/' --any deprecated" \
  walk-no-ignore "'$cli' -r --no-ignore --max-filesize 1 --dir '$plain/' --any deprecated"
echo "  wall: walk-ignore-files / walk-no-ignore: $(ratio_wall walk-ignore-files walk-no-ignore) (at most 1.1)"
