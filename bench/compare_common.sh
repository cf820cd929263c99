# Sourced by the corpus comparisons: their arguments, and the timing, reporting and pairing they
# share.

# compare_setup BUILD_DIR CORPUS_DIR [ROUNDS]: sets $build, $corpus, $rounds, $cli and $work, a
# scratch folder removed when the script ends.
compare_setup() {
  build=$(cd "$1" && pwd)
  corpus=$(cd "$2" && pwd)
  rounds=${3:-5}
  cli=$build/bin/sorvex-cli
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# run NAME COMMAND...: one timed run, appended to $work/NAME as "cpu_seconds max_rss_kib wall".
# CPU time is perf's task-clock (all threads, to the microsecond); the peak memory is time's.
run() {
  local name=$1
  shift
  /usr/bin/time -f '%M %e' -o "$work/time" \
    perf stat -x, -e task-clock -o "$work/perf" -- "$@" >/dev/null 2>"$work/err" || true
  local cpu
  cpu=$(awk -F, '/task-clock/ { printf "%.4f", $1 / 1000 }' "$work/perf")
  tail -n 1 "$work/time" | awk -v cpu="$cpu" '{ printf "%s %d %.3f\n", cpu, $1, $2 }' >>"$work/$name"
}

# report NAME: median CPU seconds, median wall seconds and the largest peak memory of its runs.
report() {
  local wall
  wall=$(sort -n -k3 "$work/$1" | awk '{ w[NR] = $3 } END { print w[int((NR + 1) / 2)] }')
  sort -n "$work/$1" | awk -v name="$1" -v wall="$wall" '
    { cpu[NR] = $1; if ($2 > rss) rss = $2 }
    END { printf "  %-24s cpu %8.4f s  wall %8.3f s  peak %7.1f MiB\n", name, cpu[int((NR + 1) / 2)], wall, rss / 1024 }'
}

median() { sort -n "$work/$1" | awk '{ c[NR] = $1 } END { print c[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
# The same of the wall time, for commands that run on every core.
median_wall() { sort -n -k3 "$work/$1" | awk '{ w[NR] = $3 } END { print w[int((NR + 1) / 2)] }'; }
ratio_wall() { awk -v a="$(median_wall "$1")" -v b="$(median_wall "$2")" 'BEGIN { printf "%.2f", a / b }'; }

# pair TITLE LIMIT NAME_A "COMMAND A" NAME_B "COMMAND B": the two commands, alternated so that
# both see the same machine.
pair() {
  local title=$1 limit=$2 a=$3 commandA=$4 b=$5 commandB=$6
  echo "== $title"
  for ((i = 0; i < rounds; ++i)); do
    run "$a" sh -c "$commandA"
    run "$b" sh -c "$commandB"
  done
  report "$a"
  report "$b"
  echo "  $a / $b: $(ratio "$a" "$b") (at most $limit)"
}

# linear_in_page NAME PAGE COMMAND...: COMMAND run on PAGE joined 1, 4 and 16 times (the page's
# path is put last), with the ratios a linear cost allows.
linear_in_page() {
  local name=$1 page=$2
  shift 2
  for n in 1 4 16; do
    for ((j = 0; j < n; ++j)); do cat "$page"; done >"$work/joined$n.html"
  done
  for ((i = 0; i < rounds; ++i)); do
    for n in 1 4 16; do run "$name-x$n" "$@" "$work/joined$n.html"; done
  done
  for n in 1 4 16; do report "$name-x$n"; done
  echo "  x4 / x1: $(ratio "$name-x4" "$name-x1") (at most 5); x16 / x1: $(ratio "$name-x16" "$name-x1") (at most 20)"
  rm -f "$work"/joined*.html
}
