#!/usr/bin/env bash
# Times sorvex-cli on a real corpus (made by make_corpus.sh: DIR/flat, DIR/big/big.html) side by
# side with ripgrep and the GNU tools, alternating the two commands of each pair so that both see
# the same machine. Prints the median CPU time (user + system) and the largest peak memory of
# each command. Usage: corpus_compare.sh BUILD_DIR CORPUS_DIR [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/compare_common.sh"
compare_setup "$@"

big=$corpus/big/big.html
echo "== tag action replace-all against find-all of the same elements ($big)"
for ((i = 0; i < rounds; ++i)); do
  cp "$big" "$work/page.html"
  run tag-find "$cli" --tag a "$work/page.html"
  run tag-set-attribute "$cli" --tag a --set-attribute rel noopener "$work/page.html"
done
report tag-find
report tag-set-attribute
echo "  set-attribute / find: $(ratio tag-set-attribute tag-find) (at most 3)"

echo "== Text find-all on the page joined 1, 4 and 16 times"
linear_in_page text "$big" "$cli" --text the

flat=$corpus/flat
echo "== literal find-all over $flat, one thread each"
for ((i = 0; i < rounds; ++i)); do
  run sorvex-find "$cli" -j 1 --dir "$flat/" --any deprecated --match-case
  run rg-find rg -j1 --column -o -F deprecated "$flat"
  run sorvex-no-hit "$cli" -j 1 --dir "$flat/" --any zq9xjv7kw --match-case
  run rg-no-hit rg -j1 -F zq9xjv7kw "$flat"
done
report sorvex-find
report rg-find
report sorvex-no-hit
report rg-no-hit
echo "  find: $(ratio sorvex-find rg-find) x rg (at most 1.3); no hit: $(ratio sorvex-no-hit rg-no-hit) x rg (at most 1.2)"

tree=$corpus/tree
if [ -d "$tree" ]; then
  echo "== literal find-all over the subfolders of $tree, all threads each (wall time counts)"
  for ((i = 0; i < rounds; ++i)); do
    run sorvex-tree "$cli" -r --dir "$tree/" --any deprecated --match-case
    run rg-tree rg --column -o -F deprecated "$tree"
  done
  report sorvex-tree
  report rg-tree
fi

echo "== replace-all on copies of $flat"
for ((i = 0; i < rounds; ++i)); do
  rm -rf "$work/a" "$work/b"
  cp -r "$flat" "$work/a"
  cp -r "$flat" "$work/b"
  sync
  run sorvex-replace "$cli" --dir "$work/a/" --any deprecated --match-case --replace-all obsolete
  run rg-sed-replace sh -c "rg -l0 -F deprecated '$work/b' | xargs -0 sed -i s/deprecated/obsolete/g"
  if ! diff -rq "$work/a" "$work/b" >/dev/null; then
    echo "  the two replaced copies differ" >&2
  fi
done
rm -rf "$work/a" "$work/b"
report sorvex-replace
report rg-sed-replace
echo "  replace: $(ratio sorvex-replace rg-sed-replace) x rg | sed (at most 1.0)"
