#!/usr/bin/env bash
# Benchmark of whole klov runs: builds Release (build folder build-bench), makes
# history files of 100, 1,000, 100,000 and 1,000,000 records, times each case as a process
# (median of several runs, with its peak resident set) and prints a table against targets:
#   full     full listing of 1,000,000 records        <= 2 x cp + sync of the history file
#   last20   -L"20" on 1,000,000 records              <= 1.2 x the same on 100 records
#   memory   every run, also a 50 MB template line and a 50 MB header line   < 8 MB
#   typical  20 entries and a header of 20 lines      <= 4 x /bin/true
# Exits with 1 when a target is missed.
#
#   bench/run.sh [runs-scale]    (scale multiplies the number of runs, default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scale=${1:-1}
build=build-bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKLOV_BENCH=ON -DKLOV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target klov klov-bench-history klov-bench-measure >/dev/null
klov=$root/$build/src/klov
make_history=$root/$build/bench/klov-bench-history
measure=$root/$build/bench/klov-bench-measure

data=$root/$build/data
mkdir -p "$data"
cd "$data"
for n in 100 1000 100000 1000000; do
  [ -s "H$n.HIS" ] || "$make_history" "$n" "H$n.HIS"
done
# The template file's lines need CR ends.
sed 's/$/\r/' "$root/bench/BENCH.TPL" >BENCH.TPL
for i in $(seq 1 20); do printf '`0%X Header line %d of the typical bulletin\r\n' $((i % 16)) "$i"; done \
  >HEAD20.MSG
[ -s BIGLINE.TPL ] || { printf '02 '; head -c 52428800 /dev/zero | tr '\0' 'x'; printf '\r\n'; } \
  >BIGLINE.TPL
[ -s BIGHEAD.MSG ] || { head -c 52428800 /dev/zero | tr '\0' 'y'; printf '\r\n'; } >BIGHEAD.MSG
rm -f KLOVHEAD.MSG  # no header file unless -H names one

failed=0
# One line of the table: case, records in the file, records listed, seconds, KiB, ratio,
# target, ok or missed. Records/s counts the records listed (or copied).
row() {
  local per_second="-"
  if [ "$3" != "-" ]; then per_second=$(awk -v n="$3" -v s="$4" 'BEGIN { printf "%.0f", n / s }'); fi
  printf '| %-40s | %9s | %9.4f | %11s | %7.1f MB | %6s | %-12s | %-6s |\n' \
    "$1" "$2" "$4" "$per_second" "$(awk -v k="$5" 'BEGIN { print k / 1024 }')" "$6" "$7" "$8"
  if [ "$8" != ok ]; then failed=1; fi
}
# Measures: runs, then the command; sets seconds and kib.
time_it() {
  local runs=$(($1 * scale))
  shift
  "$@" >/dev/null 2>&1 || true  # warms the page cache
  read -r seconds kib < <("$measure" "$runs" "$@")
}
ratio_ok() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; }
mem_ok() { [ "$1" -lt 8192 ] && echo ok || echo missed; }

printf '| %-40s | %9s | %9s | %11s | %10s | %6s | %-12s | %-6s |\n' case records seconds \
  records/s "peak RSS" ratio target result
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "-----------" "-----------" \
  "-------------" "------------" "--------" "--------------" "--------"

# (a) the full listing against a plain copy of the history file. The two alternate, run by
# run, so that both meet the same moments of a shared machine.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cp H1000000.HIS COPY.HIS
"$klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"FULL.MSG"' -A >/dev/null 2>&1 || true
cp_runs=()
full_runs=()
cp_kib=0
full_kib=0
for _ in $(seq 1 $((7 * scale))); do
  # The bulletin reaches the disk before it replaces the old one: so does the copy here.
  read -r s k < <("$measure" 1 sh -c 'cp H1000000.HIS COPY.HIS && sync COPY.HIS')
  cp_runs+=("$s")
  [ "$k" -gt "$cp_kib" ] && cp_kib=$k
  read -r s k < <("$measure" 1 "$klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"FULL.MSG"' -A)
  full_runs+=("$s")
  [ "$k" -gt "$full_kib" ] && full_kib=$k
done
cp_s=$(median "${cp_runs[@]}")
row "cp + sync of the history file (floor)" 1000000 1000000 "$cp_s" "$cp_kib" - - ok
seconds=$(median "${full_runs[@]}")
r=$(awk -v a="$seconds" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')
ok=missed; ratio_ok "$r" 2 && ok=ok
[ "$(mem_ok "$full_kib")" = ok ] || ok=missed
row "(a) full listing" 1000000 999999 "$seconds" "$full_kib" "$r" "<= 2 x cp" "$ok"
rm -f FULL.MSG COPY.HIS

# (b) the last entries of a long file against those of a short one.
time_it 21 "$klov" -D'"H100.HIS"' -T'"BENCH.TPL"' -O'"L.MSG"' -L'"20"'
small_s=$seconds
row "-L20 on 100 records (floor)" 100 20 "$small_s" "$kib" - - "$(mem_ok "$kib")"
time_it 21 "$klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"L.MSG"' -L'"20"'
r=$(awk -v a="$seconds" -v b="$small_s" 'BEGIN { printf "%.2f", a / b }')
ok=missed; ratio_ok "$r" 1.2 && ok=ok
[ "$(mem_ok "$kib")" = ok ] || ok=missed
row "(b) -L20 on 1,000,000 records" 1000000 20 "$seconds" "$kib" "$r" "<= 1.2 x" "$ok"

# (c) memory with very long lines, and a full listing of 100,000 records.
time_it 3 "$klov" -D'"H1000.HIS"' -T'"BIGLINE.TPL"' -O'"M.MSG"'
row "(c) 50 MB template line" 1000 999 "$seconds" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
time_it 3 "$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"BIGHEAD.MSG"' -O'"M.MSG"'
row "(c) 50 MB header line" 1000 999 "$seconds" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
time_it 5 "$klov" -D'"H100000.HIS"' -T'"BENCH.TPL"' -O'"M.MSG"' -A
row "(c) full listing" 100000 99999 "$seconds" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
rm -f M.MSG

# (d) a typical run against the cheapest process there is.
time_it 201 /bin/true
true_s=$seconds
row "/bin/true (floor)" - - "$true_s" "$kib" - - ok
time_it 201 "$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"T.MSG"' -L'"20"'
r=$(awk -v a="$seconds" -v b="$true_s" 'BEGIN { printf "%.2f", a / b }')
ok=missed; ratio_ok "$r" 4 && ok=ok
[ "$(mem_ok "$kib")" = ok ] || ok=missed
row "(d) typical: 20 entries, 20-line header" 1000 20 "$seconds" "$kib" "$r" "<= 4 x true" "$ok"

echo
echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
exit $failed
