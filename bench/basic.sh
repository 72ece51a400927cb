#!/usr/bin/env bash
# The engine against three BASIC interpreters from Debian (bwbasic, yabasic,
# brandy) and two of Lua's (lua5.4, LuaJIT with its compiler off): the same
# programs (B1 loops, B2 strings, B3 array sort, B4 string search, B6 decimal
# arithmetic, which Lua computes in doubles; bwbasic has forms of B1-B3 only) in
# each language, run side by side in this run, and the start-up row: kelm to its
# prompt and BYE against yabasic running an empty program. Each program's check
# output is verified; the times are the best of a few runs (one for the slow
# bwbasic), and Kelm's ratio to each interpreter is printed (below 1: Kelm is
# faster).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
anchors="$here/anchors"
bin=${KELM_BIN:-$here/../build-bench/bin}
case "$bin" in /*) ;; *) bin="$PWD/$bin" ;; esac
kelm="$bin/kelm"
runs=${BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A expect=(
  [1]="5005000"
  [2]="28500000200ABCABCDABCDABCDABCDABCDABCDABCDABCDABCDABCDABCDABCDAB"
  [3]="30903106992408921474114390"
  [4]="17648123528176301235291764810000"
  [6]="143927264995000"
)

# The check line of an output with its blanks removed (the interpreters place
# the blanks around printed numbers differently).
squeeze() { tr -d ' \t'; }

# Runs a command n times in $work; prints the best wall time in seconds and
# leaves the last output in $work/out.
timed() {
  local n=$1; shift
  local best=""
  for ((k = 0; k < n; k++)); do
    local t0 t1
    t0=$(date +%s.%N)
    ( cd "$work" && "$@" ) > "$work/out" 2>/dev/null
    t1=$(date +%s.%N)
    local t
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

kelm_env() {
  env -i PATH="$PATH" HOME="$work" BBDEBUG=Y BBSHARE=. BBWINDOWS=N \
    BBKELMERM="$here/../share/kelmerm" BBTERM="$here/../share/ansi.tdf" KELMIPCDIR="$work" "$@"
}
run_kelm() {
  local prog=$1
  { cat "$here/kelm_b$prog.bas"; echo RUN; echo BYE; } > "$work/cmd"
  kelm_env "$kelm" < "$work/cmd"
}
run_brandy() {
  rm -f "$work/b$1.out"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy brandy -quit "$anchors/b$1.bbc" >/dev/null 2>&1
  cat "$work/b$1.out"
}

# The check line of each interpreter's output.
check_kelm() { grep -A1 '^\* RUN' "$work/out" | tail -1 | tr -d '\r' | squeeze; }
check_plain() { grep -v '^\s*$' "$work/out" | tail -1 | tr -d '\r' | squeeze; }

status=0
printf '%-4s %-8s %9s %9s %s\n' prog interp seconds "kelm/it" check
for prog in 1 2 3 4 6; do
  declare -A secs=()
  secs[kelm]=$(timed "$runs" run_kelm "$prog")
  got=$(check_kelm)
  ok=ok; [ "$got" = "${expect[$prog]}" ] || { ok="WRONG: $got"; status=1; }
  printf 'B%-3s %-8s %9s %9s %s\n' "$prog" kelm "${secs[kelm]}" "" "$ok"
  for it in bwbasic yabasic brandy lua5.4 luajit; do
    if ! command -v "$it" >/dev/null; then
      printf 'B%-3s %-8s %9s\n' "$prog" "$it" "missing"
      continue
    fi
    case $it in
      bwbasic)
        [ -f "$anchors/b$prog.bas" ] || continue
        secs[$it]=$(timed 1 bwbasic "$anchors/b$prog.bas") ;;
      yabasic) secs[$it]=$(timed "$runs" yabasic "$anchors/b$prog.yab") ;;
      brandy) secs[$it]=$(timed "$runs" run_brandy "$prog") ;;
      lua5.4) secs[$it]=$(timed "$runs" lua5.4 "$anchors/b$prog.lua") ;;
      luajit) secs[$it]=$(timed "$runs" luajit -joff "$anchors/b$prog.lua") ;;
    esac
    got=$(check_plain)
    ok=ok; [ "$got" = "${expect[$prog]}" ] || ok="WRONG: $got"
    ratio=$(echo "${secs[kelm]} / ${secs[$it]}" | bc -l)
    name=$it; [ "$it" = luajit ] && name=luajit-j
    printf 'B%-3s %-8s %9s %9.2f %s\n' "$prog" "$name" "${secs[$it]}" "$ratio" "$ok"
  done
done

# Start-up: each run of a loop starts the interpreter through the same env -i, so
# both sides pay the same for the shell and env; the figure is one start.
starts=${BENCH_STARTS:-20}
: > "$work/empty.yab"
echo BYE > "$work/bye"
start_kelm() {
  for ((i = 0; i < starts; i++)); do kelm_env "$kelm" < "$work/bye" > /dev/null; done
  kelm_env "$kelm" < "$work/bye"
}
start_yabasic() {
  for ((i = 0; i < starts; i++)); do env -i PATH="$PATH" yabasic "$work/empty.yab" > /dev/null; done
}
k=$(timed "$runs" start_kelm)
ok=ok; grep -q '^\* BYE' "$work/out" || { ok="WRONG: no prompt before BYE"; status=1; }
k1=$(echo "$k / ($starts + 1)" | bc -l)
printf '%-4s %-8s %9.4f %9s %s\n' start kelm "$k1" "" "$ok"
if command -v yabasic >/dev/null; then
  y=$(timed "$runs" start_yabasic)
  y1=$(echo "$y / $starts" | bc -l)
  printf '%-4s %-8s %9.4f %9.2f %s\n' start yabasic "$y1" "$(echo "$k1 / $y1" | bc -l)" "empty program"
fi
exit $status
