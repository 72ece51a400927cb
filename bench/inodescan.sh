#!/usr/bin/env bash
# inodescan's survey (one algorithm) over a generated tree of 100,000 files against
# find(1) listing the same names, in the same run: the best of a few runs each and
# the ratio (target: at most 4). Both counts are checked.
set -uo pipefail
bin=${KELM_BIN:-$(cd "$(dirname "$0")" && pwd)/../build-bench/bin}
case "$bin" in /*) ;; *) bin="$PWD/$bin" ;; esac
runs=${BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/data"
python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(200):
    sub = os.path.join(root, "ledger%03d" % d, "year")
    os.makedirs(sub)
    for f in range(500):
        open(os.path.join(sub, "rec%04d.dat" % f), "w").close()
PY

best() {
  local b="" t0 t1 t
  for ((k = 0; k < runs; k++)); do
    t0=$(date +%s.%N)
    "$@" > "$work/out" 2>/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  printf '%.3f' "$b"
}

ours=$(best "$bin/inodescan" "$root" 0)
grep -q "(of 100000 files)" "$work/out" || { echo "inodescan: wrong count: $(cat "$work/out")"; exit 1; }
anchor=$(best find "$root" -name '*.*' -type f)
[ "$(wc -l < "$work/out")" -eq 100000 ] || { echo "find: wrong count"; exit 1; }
printf 'inodescan 100000 files: %ss  find: %ss  ratio %.2f (target <= 4)\n' "$ours" "$anchor" \
  "$(echo "$ours / $anchor" | bc -l)"
