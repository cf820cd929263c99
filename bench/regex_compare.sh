#!/usr/bin/env bash
# Times sorvex-cli's regular expressions, letter case and scoped finds on a real corpus (made by
# make_corpus.sh: DIR/flat, DIR/big/big.html) side by side with ripgrep and sed, one thread
# each, alternating the two commands of each pair so that both see the same machine. Prints the
# median CPU time and the largest peak memory of each command, and each ratio
# beside the most it may be. Usage: regex_compare.sh BUILD_DIR CORPUS_DIR [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/compare_common.sh"
compare_setup "$@"
flat=$corpus/flat
big=$corpus/big/big.html

pair "a regex with a literal in it over $flat" 1.3 \
  regex-literal "'$cli' -j 1 --dir '$flat/' --any 'deprecat(ed|ion)' --regex --match-case" \
  rg-regex-literal "rg -j1 --column -o 'deprecat(ed|ion)' '$flat'"

pair "a regex with a back-reference (an element closed by its own end tag)" 1.5 \
  regex-backref "'$cli' -j 1 --dir '$flat/' --any '<(h[1-6])>[^<]*</\\1>' --regex --match-case" \
  rg-pcre-backref "rg -j1 -P --column -o '<(h[1-6])>[^<]*</\\1>' '$flat'"

pair "a literal find with Match Case off" 1.1 \
  literal-nocase "'$cli' -j 1 --dir '$flat/' --any deprecated" \
  rg-ignore-case "rg -j1 -i --column -o -F deprecated '$flat'"

pair "a literal find with Match Case on" 1.1 \
  literal-case "'$cli' -j 1 --dir '$flat/' --any deprecated --match-case" \
  rg-case "rg -j1 --column -o -F deprecated '$flat'"

pair "a Text find (markup read only where the word occurs)" 2 \
  text-find "'$cli' -j 1 --dir '$flat/' --text deprecated --match-case" \
  rg-text "rg -j1 --column -o -F deprecated '$flat'"

pair "a Text Option find (outside comments)" 2 \
  text-option "'$cli' -j 1 --dir '$flat/' --find deprecated --outside-comment --match-case" \
  rg-text-option "rg -j1 --column -o -F deprecated '$flat'"

pair "a Tag find with Containing" 2 \
  tag-containing "'$cli' -j 1 --dir '$flat/' --tag '[any tag]' --containing deprecated --match-case" \
  rg-tag "rg -j1 --column -o -F deprecated '$flat'"

pair "a Text regex" 2 \
  text-regex "'$cli' -j 1 --dir '$flat/' --text 'deprecat(ed|ion)' --regex --match-case" \
  rg-text-regex "rg -j1 --column -o 'deprecat(ed|ion)' '$flat'"

# sed reads a line at a time, where a negated class cannot reach past the line end; ours reads
# the page, so the class leaves out blanks of every kind to ask both for the same matches.
echo "== replace-all with groups on copies of $flat"
for ((i = 0; i < rounds; ++i)); do
  rm -rf "$work/a" "$work/b"
  cp -r "$flat" "$work/a"
  cp -r "$flat" "$work/b"
  sync
  run regex-replace sh -c "'$cli' -j 1 --no-journal --dir '$work/a/' --any 'http://([^/\"<>\\s]+)' --regex --match-case --replace-all 'https://\$1'"
  run rg-sed-replace sh -c "rg -j1 -l0 'http://' '$work/b' | xargs -0 sed -i -E 's#http://([^/\"<>[:space:]]+)#https://\\1#g'"
  if ! diff -rq "$work/a" "$work/b" >/dev/null; then
    echo "  the two replaced copies differ" >&2
  fi
done
rm -rf "$work/a" "$work/b"
report regex-replace
report rg-sed-replace
echo "  regex-replace / rg-sed-replace: $(ratio regex-replace rg-sed-replace) (at most 1.2)"

echo "== a Text regex on the page joined 1, 4 and 16 times (linear in the page)"
linear_in_page text-regex "$big" "$cli" --text '[A-Z]\w+Builder' --regex --match-case
