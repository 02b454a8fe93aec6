#!/usr/bin/env bash
# Benchmark of whole klov runs: builds Release (build folder build-bench), makes history
# files of 100 to 10,000,000 records, times each case as a process (median of several runs,
# with its peak resident set and processor time) and prints a table against targets:
#   full     full listing of 1,000,000 records, BENCH.TPL    <= 1.1 x the copy floor
#   every    the same with EVERY.TPL (every code, fitted)    <= 1.15 x the I/O floor
#   last20   -L"20" on 10,000,000 records                     <= 1.1 x the same on 100
#   memory   every run, also a 50 MB template line and a 50 MB header line   < 8 MB
#   typical  20 entries and a header of 20 lines, in processor time: to /dev/null
#            <= 1.3 x /bin/true; to a file <= 1.3 x the same bytes put in place as klov does
#   import   klov-hist import of a 1 GB binkd log              <= 3 x grep -c of it, < 16 MB
#            --update of a 1,000,000-entry history             < 16 MB
#            an mbse history of 1,000,000 sessions             <= 3 x cat of it, < 16 MB
#            a 300 MB bforce history, a 300 MB ifcico log      <= 3 x grep -c of their end lines
#              (each also against its output's bytes copied and flushed: the durable floor)
#            --nodelist of 5,000 nodes                          at most 20 ms more, < 16 MB
#   bars     full listing of 1,000,000 records, BARS.TPL (a bar of the bytes on every line)
#            <= 1.3 x the same lines without bars (NOBARS.TPL: a number of the bar's width);
#            against BENCH.TPL, whose bulletin is a quarter smaller, the ratio is shown only
#   totals   klov-hist totals of 1,000,000 entries              <= 2 x filter of the same file
#            totals --by hour of the same                       <= 2 x filter of the same file
#            totals of a history of 100,000 addresses (a link table of 100,000)   < 16 MB
# Those rows time the static build (KLOV_STATIC=ON, build-bench). The build with the shared
# C and C++ runtimes (the default, build-bench-shared) follows: its full listing against
# the copy, and its typical run in processor time, to /dev/null <= 1.15 x the start floor
# (klov-bench-start-floor, linked the same way, putting the same bytes to /dev/null) and to
# a file <= 1.3 x the I/O floor (linked the same way too).
# The copy floor is cp of the history file; the I/O floor (klov-bench-floor) reads the history
# in 1 MB blocks and writes as many bytes as the listing through a temporary file and a
# rename, flushing as klov does. Exits with 1 when a target is missed.#
#   bench/run.sh [runs-scale]    (scale multiplies the number of runs, default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scale=${1:-1}
build=build-bench
# The bulletin is flushed to disk before its rename, so the floors flush too (0: they do not).
durable=1

shared_build=build-bench-shared

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKLOV_STATIC=ON \
  -DKLOV_BENCH=ON -DKLOV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target klov klov-hist klov-bench-history klov-bench-measure klov-bench-floor \
    klov-bench-binkd-log klov-bench-mailer-logs >/dev/null
cmake -S . -B "$shared_build" -DCMAKE_BUILD_TYPE=Release -DKLOV_STATIC=OFF \
  -DKLOV_BENCH=ON -DKLOV_TESTS=OFF >/dev/null
cmake --build "$shared_build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target klov klov-bench-floor klov-bench-start-floor >/dev/null
shared_klov=$root/$shared_build/src/klov
shared_io_floor=$root/$shared_build/bench/klov-bench-floor
shared_start_floor=$root/$shared_build/bench/klov-bench-start-floor
klov=$root/$build/src/klov
hist=$root/$build/src/klov-hist
make_history=$root/$build/bench/klov-bench-history
measure=$root/$build/bench/klov-bench-measure
io_floor=$root/$build/bench/klov-bench-floor

data=$root/$build/data
mkdir -p "$data"
cd "$data"
for n in 100 1000 100000 1000000 10000000; do
  [ -s "H$n.HIS" ] || "$make_history" "$n" "H$n.HIS"
done
# The template files' lines need CR ends.
sed 's/$/\r/' "$root/bench/BENCH.TPL" >BENCH.TPL
sed 's/$/\r/' "$root/bench/EVERY.TPL" >EVERY.TPL
sed 's/$/\r/' "$root/bench/BARS.TPL" >BARS.TPL
sed 's/$/\r/' "$root/bench/NOBARS.TPL" >NOBARS.TPL
for i in $(seq 1 20); do printf '`0%X Header line %d of the typical bulletin\r\n' $((i % 16)) "$i"; done \
  >HEAD20.MSG
[ -s BIGLINE.TPL ] || { printf '02 '; head -c 52428800 /dev/zero | tr '\0' 'x'; printf '\r\n'; } \
  >BIGLINE.TPL
[ -s BINKD.LOG ] || "$root/$build/bench/klov-bench-binkd-log" 1024 BINKD.LOG
[ -s BIGHEAD.MSG ] || { head -c 52428800 /dev/zero | tr '\0' 'y'; printf '\r\n'; } >BIGHEAD.MSG
rm -f KLOVHEAD.MSG  # no header file unless -H names one

if [ "$durable" = 1 ]; then
  copy_floor=(sh -c 'cp H1000000.HIS COPY.HIS && sync COPY.HIS')
  copy_floor_name="cp and sync of the history (floor)"
  io_floor=("$io_floor" --durable)
  shared_io_floor=("$shared_io_floor" --durable)
else
  copy_floor=(cp H1000000.HIS COPY.HIS)
  copy_floor_name="cp of the history file (floor)"
  io_floor=("$io_floor")
  shared_io_floor=("$shared_io_floor")
fi

failed=0
# One line of the table: case, records in the file, records listed, seconds, processor
# seconds, KiB, ratio, target, ok or missed. Records/s counts the records listed (or copied).
row() {
  local per_second="-"
  if [ "$3" != "-" ]; then per_second=$(awk -v n="$3" -v s="$4" 'BEGIN { printf "%.0f", n / s }'); fi
  printf '| %-40s | %9s | %9.4f | %9.4f | %11s | %7.1f MB | %6s | %-14s | %-6s |\n' \
    "$1" "$2" "$4" "$5" "$per_second" "$(awk -v k="$6" 'BEGIN { print k / 1024 }')" "$7" "$8" "$9"
  if [ "$9" != ok ]; then failed=1; fi
}
# Measures: runs, then the command; sets seconds, kib and cpu.
time_it() {
  local runs=$(($1 * scale))
  shift
  "$@" >/dev/null 2>&1 || true  # warms the page cache
  read -r seconds kib cpu < <("$measure" "$runs" "$@")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ratio_ok() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; }
mem_ok() { [ "$1" -lt 8192 ] && echo ok || echo missed; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Runs two commands alternately, run by run, so that both meet the same moments of a shared
# machine; each run starts with the data of the runs before it on disk. Sets the medians
# a_s, a_cpu, b_s, b_cpu and the largest a_kib, b_kib. Usage: alternate RUNS -- A... -- B...
alternate() {
  local runs=$(($1 * scale))
  shift 2
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local as=() acpu=() bs=() bcpu=() s k c
  a_kib=0 b_kib=0
  "${a[@]}" >/dev/null 2>&1 || true
  "${b[@]}" >/dev/null 2>&1 || true
  for _ in $(seq 1 "$runs"); do
    sync
    read -r s k c < <("$measure" 1 "${a[@]}")
    as+=("$s") acpu+=("$c")
    [ "$k" -gt "$a_kib" ] && a_kib=$k
    sync
    read -r s k c < <("$measure" 1 "${b[@]}")
    bs+=("$s") bcpu+=("$c")
    [ "$k" -gt "$b_kib" ] && b_kib=$k
  done
  a_s=$(median "${as[@]}") a_cpu=$(median "${acpu[@]}")
  b_s=$(median "${bs[@]}") b_cpu=$(median "${bcpu[@]}")
}

printf '| %-40s | %9s | %9s | %9s | %11s | %10s | %6s | %-14s | %-6s |\n' case records seconds \
  "cpu s" records/s "peak RSS" ratio target result
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..42})" "-----------" \
  "-----------" "-----------" "-------------" "------------" "--------" "----------------" "--------"

# (a) the full listing against a plain copy of the history file.
alternate 7 -- "${copy_floor[@]}" -- \
  "$klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"FULL.MSG"' -A
row "$copy_floor_name" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 1.1 && ok=ok
[ "$(mem_ok "$b_kib")" = ok ] || ok=missed
row "(a) full listing" 1000000 999999 "$b_s" "$b_cpu" "$b_kib" "$r" "<= 1.1 x cp" "$ok"
rm -f FULL.MSG COPY.HIS

# (a) every code fitted, against the I/O of the same number of bytes.
"$klov" -D'"H1000000.HIS"' -T'"EVERY.TPL"' -O'"EVERY.MSG"' -A >/dev/null
every_bytes=$(wc -c <EVERY.MSG)
alternate 7 -- "${io_floor[@]}" H1000000.HIS FLOOR.MSG "$every_bytes" -- \
  "$klov" -D'"H1000000.HIS"' -T'"EVERY.TPL"' -O'"EVERY.MSG"' -A
row "I/O floor, $((every_bytes / 1000000)) MB written" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" \
  - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 1.15 && ok=ok
[ "$(mem_ok "$b_kib")" = ok ] || ok=missed
row "(a) full listing, every code fitted" 1000000 999999 "$b_s" "$b_cpu" "$b_kib" "$r" \
  "<= 1.15 x I/O" "$ok"
rm -f EVERY.MSG FLOOR.MSG

# (a) a bar on every line, whose largest values cost one more read of the records, against
# the same lines without bars; then against the listing of BENCH.TPL, without the bars'
# columns (for information: the bulletin has a quarter fewer bytes to write).
alternate 7 -- "$klov" -D'"H1000000.HIS"' -T'"NOBARS.TPL"' -O'"FULL.MSG"' -A -- \
  "$klov" -D'"H1000000.HIS"' -T'"BARS.TPL"' -O'"BARS.MSG"' -A
row "full listing, NOBARS.TPL (floor)" 1000000 999999 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 1.3 && ok=ok
[ "$(mem_ok "$b_kib")" = ok ] || ok=missed
row "(a) full listing with a bar on each line" 1000000 999999 "$b_s" "$b_cpu" "$b_kib" "$r" \
  "<= 1.3 x" "$ok"
alternate 7 -- "$klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"FULL.MSG"' -A -- \
  "$klov" -D'"H1000000.HIS"' -T'"BARS.TPL"' -O'"BARS.MSG"' -A
row "full listing, BENCH.TPL" 1000000 999999 "$a_s" "$a_cpu" "$a_kib" - - ok
row "   the bars against it" 1000000 999999 "$b_s" "$b_cpu" "$b_kib" "$(ratio "$b_s" "$a_s")" \
  "x BENCH.TPL" ok
rm -f FULL.MSG BARS.MSG

# (b) the last entries of a long file against those of a short one.
alternate 21 -- "$klov" -D'"H100.HIS"' -T'"BENCH.TPL"' -O'"L.MSG"' -L'"20"' -- \
  "$klov" -D'"H10000000.HIS"' -T'"BENCH.TPL"' -O'"L.MSG"' -L'"20"'
row "-L20 on 100 records (floor)" 100 20 "$a_s" "$a_cpu" "$a_kib" - - "$(mem_ok "$a_kib")"
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 1.1 && ok=ok
[ "$(mem_ok "$b_kib")" = ok ] || ok=missed
row "(b) -L20 on 10,000,000 records" 10000000 20 "$b_s" "$b_cpu" "$b_kib" "$r" "<= 1.1 x" "$ok"
rm -f L.MSG

# (c) memory with very long lines, and a full listing of 100,000 records.
time_it 3 "$klov" -D'"H1000.HIS"' -T'"BIGLINE.TPL"' -O'"M.MSG"'
row "(c) 50 MB template line" 1000 999 "$seconds" "$cpu" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
time_it 3 "$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"BIGHEAD.MSG"' -O'"M.MSG"'
row "(c) 50 MB header line" 1000 999 "$seconds" "$cpu" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
time_it 5 "$klov" -D'"H100000.HIS"' -T'"BENCH.TPL"' -O'"M.MSG"' -A
row "(c) full listing" 100000 99999 "$seconds" "$cpu" "$kib" - "< 8 MB" "$(mem_ok "$kib")"
rm -f M.MSG

# (d) a typical run, in processor time: the wall time of a run of a millisecond is mostly
# the machine's noise. Written to /dev/null, it is held against the cheapest process there
# is. Written to a file, it is held against a floor that puts the same bytes in place as
# klov does (flushed to disk, linked, renamed, the folder flushed): on its own that costs
# more than a whole /bin/true, so the ratio to /bin/true is shown beside it.
true_runs=() typical_runs=() null_runs=() replace_runs=()
true_kib=0 typical_kib=0
typical_bytes=$("$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"T.MSG"' -L'"20"' \
  >/dev/null && wc -c <T.MSG)
for _ in $(seq 1 5); do
  time_it 41 /bin/true
  true_runs+=("$cpu")
  true_kib=$kib
  true_s=$seconds
  time_it 41 "${io_floor[@]}" /dev/null R.MSG "$typical_bytes"
  replace_runs+=("$cpu")
  replace_kib=$kib
  replace_s=$seconds
  time_it 41 "$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"T.MSG"' -L'"20"'
  typical_runs+=("$cpu")
  [ "$kib" -gt "$typical_kib" ] && typical_kib=$kib
  typical_s=$seconds
  time_it 41 "$klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"/dev/null"' -L'"20"'
  null_runs+=("$cpu")
  null_kib=$kib
  null_s=$seconds
done
true_cpu=$(median "${true_runs[@]}")
replace_cpu=$(median "${replace_runs[@]}")
typical_cpu=$(median "${typical_runs[@]}")
null_cpu=$(median "${null_runs[@]}")
row "/bin/true (floor)" - - "$true_s" "$true_cpu" "$true_kib" - - ok
r=$(ratio "$null_cpu" "$true_cpu")
ok=missed; ratio_ok "$r" 1.3 && ok=ok
[ "$(mem_ok "$null_kib")" = ok ] || ok=missed
row "(d) typical, bulletin to /dev/null" 1000 20 "$null_s" "$null_cpu" "$null_kib" "$r" \
  "<= 1.3 x true" "$ok"
row "$typical_bytes bytes put in place (floor)" - - "$replace_s" "$replace_cpu" "$replace_kib" \
  "$(ratio "$replace_cpu" "$true_cpu")" "x true" ok
row "typical, to a file, against /bin/true" 1000 20 "$typical_s" "$typical_cpu" "$typical_kib" \
  "$(ratio "$typical_cpu" "$true_cpu")" "x true" ok
r=$(ratio "$typical_cpu" "$replace_cpu")
ok=missed; ratio_ok "$r" 1.3 && ok=ok
[ "$(mem_ok "$typical_kib")" = ok ] || ok=missed
row "(d) typical: 20 entries, 20-line header" 1000 20 "$typical_s" "$typical_cpu" "$typical_kib" \
  "$r" "<= 1.3 x floor" "$ok"
rm -f T.MSG R.MSG

# (e) klov-hist import of a 1 GB binkd log of interleaved sessions, against grep counting its
# done lines; the two alternate run by run. grep's count goes to a file: with its output on
# /dev/null, GNU grep stops at the first match.
sessions=$(grep -c 'done (' BINKD.LOG)
alternate 3 -- sh -c "grep -c 'done (' BINKD.LOG >COUNT.TXT" -- \
  "$hist" import --format binkd-log --year 2027 BINKD.LOG IMPORT.HIS
row "grep -c of the 1 GB binkd log (floor)" "$sessions" "$sessions" "$a_s" "$a_cpu" "$a_kib" \
  - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 3 && [ "$b_kib" -lt 16384 ] && ok=ok
row "(e) import of the 1 GB binkd log" "$sessions" "$sessions" "$b_s" "$b_cpu" "$b_kib" "$r" \
  "<= 3 x grep" "$ok"
# --update of a history of 1,000,000 entries with a log of a few thousand sessions.
head -c 4194304 BINKD.LOG >SMALL.LOG
cp H1000000.HIS UPDATE.HIS
"$hist" import --update --format binkd-log --year 2027 SMALL.LOG UPDATE.HIS >/dev/null 2>&1 || true
# Once the file holds them, each run finds every session of the log in it and adds nothing.
time_it 3 "$hist" import --update --format binkd-log --year 2027 SMALL.LOG UPDATE.HIS
ok=ok; [ "$kib" -lt 16384 ] || ok=missed
row "(e) --update of a 1,000,000-entry history" 1000000 "$(grep -c 'done (' SMALL.LOG)" \
  "$seconds" "$cpu" "$kib" - "< 16 MB" "$ok"
rm -f IMPORT.HIS UPDATE.HIS COUNT.TXT SMALL.LOG

# (e) the newer sources: an mbse history of 1,000,000 sessions against cat copying it, a
# bforce history and an ifcico log of 300 MB against grep counting their end lines, and a
# nodelist of 5,000 nodes on the bforce import.
mailer_logs=$root/$build/bench/klov-bench-mailer-logs
[ -s MAILER.HIST ] || "$mailer_logs" mbse 1000000 MAILER.HIST
[ -s BFORCE.HIST ] || "$mailer_logs" bforce 300 BFORCE.HIST
[ -s IFLOG ] || "$mailer_logs" ifcico 300 IFLOG
[ -s NODELIST.001 ] || "$mailer_logs" nodelist 5000 NODELIST.001
alternate 3 -- sh -c 'cat MAILER.HIST >COPY.HIST' -- "$hist" import MAILER.HIST IMPORT.HIS
row "cat of the mbse history (floor)" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 3 && [ "$b_kib" -lt 16384 ] && ok=ok
row "(e) import of the mbse history" 1000000 1000000 "$b_s" "$b_cpu" "$b_kib" "$r" "<= 3 x cat" "$ok"
for log in BFORCE.HIST IFLOG; do
  if [ "$log" = IFLOG ]; then ends=' calls, maxrc=\|^.*: call to '; else ends=','; fi
  sessions=$(grep -c "$ends" "$log")
  alternate 3 -- sh -c "grep -c '$ends' $log >COUNT.TXT" -- \
    "$hist" import --year 2026 "$log" IMPORT.HIS
  row "grep -c of $log (floor)" "$sessions" "$sessions" "$a_s" "$a_cpu" "$a_kib" - - ok
  r=$(ratio "$b_s" "$a_s")
  ok=missed; ratio_ok "$r" 3 && [ "$b_kib" -lt 16384 ] && ok=ok
  row "(e) import of the 300 MB $log" "$sessions" "$sessions" "$b_s" "$b_cpu" "$b_kib" "$r" \
    "<= 3 x grep" "$ok"
  # What no import that keeps its output safe can go below: the output's bytes copied into
  # a new file and flushed to disk, as the import flushes its own.
  grep_s=$a_s
  alternate 3 -- dd if=IMPORT.HIS of=COPY.HIST bs=1M conv=fdatasync status=none -- \
    "$hist" import --year 2026 "$log" IMPORT.HIS
  # Its ratio column is the floor's own against grep -c.
  row "   its output written durably (floor)" "$sessions" "$sessions" "$a_s" "$a_cpu" "$a_kib" \
    "$(ratio "$a_s" "$grep_s")" - ok
  row "   the import against that floor" "$sessions" "$sessions" "$b_s" "$b_cpu" "$b_kib" \
    "$(ratio "$b_s" "$a_s")" - ok
done
head -c 10485760 BFORCE.HIST | sed '$d' >SMALL.HIST
alternate 5 -- "$hist" import SMALL.HIST IMPORT.HIS -- \
  "$hist" import --nodelist NODELIST.001 SMALL.HIST IMPORT.HIS
extra=$(awk -v a="$a_s" -v b="$b_s" 'BEGIN { printf "%.4f", b - a }')
ok=missed; awk -v e="$extra" 'BEGIN { exit !(e <= 0.020) }' && [ "$b_kib" -lt 16384 ] && ok=ok
row "(e) --nodelist of 5,000 nodes (+$extra s)" "$(wc -l <SMALL.HIST)" - "$b_s" "$b_cpu" \
  "$b_kib" - "<= +20 ms" "$ok"
rm -f IMPORT.HIS COPY.HIST COUNT.TXT SMALL.HIST

# (f) klov-hist totals of 1,000,000 entries against klov-hist filter of the same file, which
# copies every entry; the two alternate run by run.
alternate 5 -- "$hist" filter H1000000.HIS FILTER.HIS -- "$hist" totals H1000000.HIS TOTALS.HIS
groups=$(($(wc -c <TOTALS.HIS) / 102 - 1))
row "filter of 1,000,000 entries (floor)" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 2 && ok=ok
row "(f) totals, $groups links" 1000000 1000000 "$b_s" "$b_cpu" "$b_kib" "$r" "<= 2 x filter" "$ok"
alternate 5 -- "$hist" filter H1000000.HIS FILTER.HIS -- \
  "$hist" totals --by hour H1000000.HIS TOTALS.HIS
row "filter of 1,000,000 entries (floor)" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 2 && ok=ok
row "(f) totals --by hour, 24 hours" 1000000 1000000 "$b_s" "$b_cpu" "$b_kib" "$r" \
  "<= 2 x filter" "$ok"
# A history of 100,000 addresses, each called three times: the link table of 100,000.
[ -s LINKS100K.HIS ] || awk 'BEGIN {
    print "Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU"
    print "0,2027-01-01,00:00:00,0:0/0.0,,,0,0,0,0,0"
    for (i = 0; i < 300000; i++) {
      a = i % 100000
      printf "%d,2027-01-%02d,%02d:%02d:00,2:%d/%d.0,System name of node %d,Location of node %d,0,60,%d,%d,0\n",
        i + 1, 1 + int(i / 100000), int(i / 60) % 24, i % 60, 100 + int(a / 500), a % 500, a, a,
        i * 7, i * 3
    }
  }' | "$hist" make - LINKS100K.HIS
time_it 3 "$hist" totals LINKS100K.HIS LINKS.HIS
ok=ok; [ "$kib" -lt 16384 ] || ok=missed
row "(f) totals of 100,000 links" 300000 "$(($(wc -c <LINKS.HIS) / 102 - 1))" "$seconds" "$cpu" \
  "$kib" - "< 16 MB" "$ok"
rm -f FILTER.HIS TOTALS.HIS LINKS.HIS
# The build with the shared C and C++ runtimes: the full listing against the copy, and the
# typical run in processor time against floors linked the same way.
alternate 7 -- "${copy_floor[@]}" -- \
  "$shared_klov" -D'"H1000000.HIS"' -T'"BENCH.TPL"' -O'"FULL.MSG"' -A
row "shared: $copy_floor_name" 1000000 1000000 "$a_s" "$a_cpu" "$a_kib" - - ok
r=$(ratio "$b_s" "$a_s")
ok=missed; ratio_ok "$r" 1.1 && ok=ok
[ "$(mem_ok "$b_kib")" = ok ] || ok=missed
row "shared: (a) full listing" 1000000 999999 "$b_s" "$b_cpu" "$b_kib" "$r" "<= 1.1 x cp" "$ok"
rm -f FULL.MSG COPY.HIS
"$shared_klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"SAME.MSG"' -L'"20"' >/dev/null
start_runs=() null_runs=() replace_runs=() typical_runs=()
start_kib=0 null_kib=0 replace_kib=0 typical_kib=0
for _ in $(seq 1 5); do
  time_it 41 "$shared_start_floor" SAME.MSG /dev/null
  start_runs+=("$cpu") start_s=$seconds start_kib=$kib
  time_it 41 "$shared_klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"/dev/null"' -L'"20"'
  null_runs+=("$cpu") null_s=$seconds
  [ "$kib" -gt "$null_kib" ] && null_kib=$kib
  time_it 41 "${shared_io_floor[@]}" /dev/null R.MSG "$typical_bytes"
  replace_runs+=("$cpu") replace_s=$seconds replace_kib=$kib
  time_it 41 "$shared_klov" -D'"H1000.HIS"' -T'"BENCH.TPL"' -H'"HEAD20.MSG"' -O'"T.MSG"' -L'"20"'
  typical_runs+=("$cpu") typical_s=$seconds
  [ "$kib" -gt "$typical_kib" ] && typical_kib=$kib
done
start_cpu=$(median "${start_runs[@]}")
null_cpu=$(median "${null_runs[@]}")
replace_cpu=$(median "${replace_runs[@]}")
typical_cpu=$(median "${typical_runs[@]}")
row "shared: $typical_bytes bytes to /dev/null (floor)" - - "$start_s" "$start_cpu" "$start_kib" \
  "$(ratio "$start_cpu" "$true_cpu")" "x true" ok
r=$(ratio "$null_cpu" "$start_cpu")
ok=missed; ratio_ok "$r" 1.15 && ok=ok
[ "$(mem_ok "$null_kib")" = ok ] || ok=missed
row "shared: (d) typical, bulletin to /dev/null" 1000 20 "$null_s" "$null_cpu" "$null_kib" "$r" \
  "<= 1.15 x floor" "$ok"
row "shared: $typical_bytes bytes put in place (floor)" - - "$replace_s" "$replace_cpu" \
  "$replace_kib" "$(ratio "$replace_cpu" "$true_cpu")" "x true" ok
r=$(ratio "$typical_cpu" "$replace_cpu")
ok=missed; ratio_ok "$r" 1.3 && ok=ok
[ "$(mem_ok "$typical_kib")" = ok ] || ok=missed
row "shared: (d) typical: 20 entries, 20-line header" 1000 20 "$typical_s" "$typical_cpu" \
  "$typical_kib" "$r" "<= 1.3 x floor" "$ok"
rm -f SAME.MSG T.MSG R.MSG

echo
echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
exit $failed
