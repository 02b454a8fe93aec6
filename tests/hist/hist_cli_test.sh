#!/usr/bin/env bash
# klov-hist as a process on fixture files: "-" as standard input and output, output held
# back until the whole input has been read, an OUT that is one of the inputs, the messages
# of failures, bounded memory on inputs without end, and totals and filter --collapse.
#
#   hist_cli_test.sh KLOV_HIST FIXTURE_DIR
#
# FIXTURE_DIR holds calls.csv (the CSV dump of calls.his), calls.his and calls.txt (its
# plain dump).
set -u
hist=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixtures=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-hist-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$fixtures"/calls.* .
: > nothing
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# run NAME RC EXPECTED_OUT EXPECTED_ERR COMMAND...: the exit code, standard output byte for
# byte against the file EXPECTED_OUT ("nothing" is empty) and standard error against the text.
run() {
  local name=$1 rc=$2 out=$3 err=$4
  shift 4
  "$@" > out.bin 2> err.txt
  local got=$?
  [ "$got" = "$rc" ] || fail "$name: exit code $got, expected $rc"
  cmp -s out.bin "$out" || fail "$name: standard output differs from $out: $(head -c 200 out.bin | cat -A)"
  [ "$(cat err.txt)" = "$err" ] || fail "$name: standard error: $(cat -A err.txt)"
}
sums() { sha256sum calls.* 2> /dev/null; }
no_leftovers() {
  local left
  left=$(find . -name '.*.??????' | head -3)
  [ -z "$left" ] || fail "$1: temporary files left: $left"
}

# 1. "-" as standard input and standard output.
head -c 306 calls.his > active.expected  # records 0 to 2 transferred bytes; 3 did not
run "make to standard output" 0 calls.his "" "$hist" make calls.csv -
[ -e ./- ] && fail "make wrote a file named -"
run "make from standard input" 0 nothing "" "$hist" make - made.his < calls.csv
cmp -s made.his calls.his || fail "make from standard input: made.his differs"
run "make from and to standard streams" 0 calls.his "" "$hist" make - - < calls.csv
run "dump" 0 calls.txt "" "$hist" dump calls.his
run "dump of standard input" 0 calls.txt "" "$hist" dump - < calls.his
run "CSV dump of standard input" 0 calls.csv "" "$hist" dump --csv - < calls.his
run "filter to standard output" 0 active.expected "" "$hist" filter --active calls.his -
run "filter of standard input" 0 active.expected "" "$hist" filter --active - - < calls.his
{ cat calls.his; printf 'xyz'; } > partial.his
run "trailing bytes of standard input" 0 calls.csv \
  "klov-hist: standard input: trailing partial record: 3 bytes at offset 408, not counted" \
  "$hist" dump --csv - < partial.his
run "plain dump" 0 calls.txt "" "$hist" dump ./calls.his
[ -e ./- ] && fail "a file named - was made"

# 2. Nothing reaches standard output before an error is known.
run "dump of a directory" 2 nothing "klov-hist: cannot read .: Is a directory" "$hist" dump .
run "JSON dump of a directory" 2 nothing "klov-hist: cannot read .: Is a directory" \
  "$hist" dump --json .
run "missing file" 2 nothing "klov-hist: cannot read nope.his: No such file or directory" \
  "$hist" dump nope.his
{ cat calls.csv; printf '4,1996-06-09,03:00:59,2:280/5006.0,,,0,12,0,-1\r\n'; } > bad.csv
run "a bad last row" 1 nothing "klov-hist: bad.csv:6: expected 11 columns, found 10" \
  "$hist" make bad.csv -
run "a bad last row of standard input" 1 nothing \
  "klov-hist: standard input:6: expected 11 columns, found 10" "$hist" make - - < bad.csv
# More than is held in memory, with no folder for the scratch file.
head -c 2097152 /dev/zero > zeros.his
TMPDIR="$work/none" run "no scratch file" 2 nothing \
  "klov-hist: cannot keep the output in a scratch file in \$TMPDIR or /tmp: No such file or directory" \
  "$hist" filter zeros.his -
run "standard output full" 2 nothing \
  "klov-hist: cannot write standard output: No space left on device" \
  bash -c '"$0" make calls.csv - > /dev/full' "$hist"

# 3. Messages: calendar dates, control bytes of names escaped, a backslash doubled.
run "a day that is not in the calendar" 1 nothing \
  "klov-hist: bad date '2026-02-30' for --from (YYYY-MM-DD, a day of the calendar)
Try 'klov-hist --help'." "$hist" filter --from 2026-02-30 calls.his out.his
[ -e out.his ] && fail "a bad date wrote out.his"
run "leap day" 0 calls.his "" "$hist" filter --from 1996-02-29 --to 2000-02-29 calls.his -
run "escaped name" 2 nothing \
  'klov-hist: cannot read \x1B]0;owned\x07.his: No such file or directory' \
  "$hist" dump $'\e]0;owned\a.his'
run "a backslash doubled, not taken for an escape" 2 nothing \
  'klov-hist: cannot read C:\\x1B.his: No such file or directory' \
  "$hist" dump 'C:\x1B.his'

# 4. An OUT that is one of the inputs, also through links, is refused and nothing changes.
ln -s calls.his link.his
ln calls.his hard.his
ln -s calls.csv link.csv
before=$(sums)
refused() {  # refused OUT IN COMMAND...
  local out=$1 in=$2
  shift 2
  run "refused $*" 1 nothing \
    "klov-hist: $out is the input $in; the output must be another file (nothing written)" "$@"
}
refused calls.his calls.his "$hist" filter calls.his calls.his
refused link.his calls.his "$hist" filter --active calls.his link.his
refused hard.his calls.his "$hist" filter calls.his hard.his
refused calls.csv calls.csv "$hist" make calls.csv calls.csv
refused link.csv calls.csv "$hist" make calls.csv link.csv
refused calls.csv "standard input" bash -c '"$0" make - calls.csv < calls.csv' "$hist"
refused calls.his calls.his "$hist" import calls.his calls.his
refused link.his calls.his "$hist" import --format fd calls.his link.his
refused calls.his calls.his "$hist" import --update calls.csv calls.his calls.his
[ "$before" = "$(sums)" ] || fail "a refused run changed a file"
no_leftovers "refused"

# 5. Inputs without end, or far larger than any history: memory stays small.
peak_check() {  # peak_check NAME COMMAND...: at most 16 MB resident
  if [ ! -x /usr/bin/time ] || grep -q __asan_init "$hist"; then return 0; fi
  /usr/bin/time -f %M -o rss.txt "$@" > /dev/null 2>&1
  local kb
  kb=$(tail -n 1 rss.txt)
  [ "$kb" -lt 16384 ] || fail "$1: peak RSS $kb kB"
}
run "make of /dev/zero" 1 nothing \
  "klov-hist: /dev/zero:1: the row is longer than 65536 bytes" "$hist" make /dev/zero zero.his
[ -e zero.his ] && fail "make of /dev/zero wrote zero.his"
no_leftovers "make of /dev/zero"
run "make of /dev/zero to standard output" 1 nothing \
  "klov-hist: /dev/zero:1: the row is longer than 65536 bytes" "$hist" make /dev/zero -
peak_check "make of /dev/zero" "$hist" make /dev/zero zero.his
head -c 20971520 /dev/zero > big.his  # 205,603 records and 14 bytes
peak_check "dump of 20 MB" "$hist" dump big.his
peak_check "filter of 20 MB to standard output" "$hist" filter big.his -
lines=$("$hist" dump - < big.his | wc -l)
[ "$lines" = 205605 ] || fail "dump of 20 MB: $lines lines"
"$hist" filter - - < big.his 2> /dev/null | cmp -s - <(head -c 20971506 /dev/zero) ||
  fail "filter of 20 MB to standard output: other bytes"

# The scratch file has no name: a run killed while it holds its output leaves nothing. The
# input is a FIFO that the test feeds with more than is held in memory and keeps open.
mkdir scratch
mkfifo feed
TMPDIR="$work/scratch" "$hist" dump --csv - < feed > killed.out 2>&1 &
pid=$!
exec 3> feed
head -c 3145728 /dev/zero >&3
sleep 0.3
kill -0 "$pid" 2> /dev/null || fail "dump of a FIFO ended before it was killed"
kill -KILL "$pid"
wait "$pid" 2> /dev/null
exec 3>&-
[ -s killed.out ] && fail "a killed dump wrote: $(head -c 100 killed.out)"
left=$(ls -A scratch)
[ -z "$left" ] || fail "a killed dump left a scratch file: $left"

# 6. Under a tight memory limit a run ends with a message, never with an uncaught
# std::bad_alloc (abort); a limit too tight for the loader gives 127. Nothing is left behind.
if ! grep -q __asan_init "$hist"; then
  "$hist" dump --csv big.his > big.csv 2> /dev/null
  for kb in 5000 6000 7000 8000 10000 12000; do
    for command in "dump big.his" "make big.csv limit.his" "filter big.his -"; do
      # shellcheck disable=SC2086
      (ulimit -v $kb; exec "$hist" $command) > /dev/null 2> err.txt
      rc=$?
      case $rc in
        0|127) ;;
        2) grep -q '^klov-hist: out of memory$' err.txt ||
             fail "$command under $kb kB: exit code 2 with $(cat err.txt)" ;;
        *) fail "$command under $kb kB: exit code $rc: $(head -c 200 err.txt)" ;;
      esac
    done
  done
  no_leftovers "memory limit"
fi

# 7. Past the file size limit (ulimit -f, in KiB) a write fails with EFBIG, not with the
# signal SIGXFSZ: the message, exit code 2, the previous OUT kept and nothing left behind.
{ head -n 1 calls.csv
  for i in $(seq 0 199); do echo "$i,2026-12-01,10:00:00,2:280/$i.0,Node $i,Somewhere,0,30,100,200,0"; done
} > rows.csv
"$hist" make rows.csv rows.his || fail "make rows.his"
limited() { bash -c 'ulimit -f 8; exec "$0" "$@"' "$hist" "$@"; }
too_large="File too large"
efbig_rows=(
  # the message's start | the command
  "cannot write OUT.HIS | make rows.csv OUT.HIS"
  "cannot write OUT.HIS | filter rows.his OUT.HIS"
  "cannot write OUT.HIS | import rows.his OUT.HIS"
  "cannot write a temporary file | import --keep 150 rows.his OUT.HIS"
)
for row in "${efbig_rows[@]}"; do
  IFS='|' read -r message command <<< "$row"
  message=$(echo $message)
  command=$(echo $command)
  printf 'previous\r\n' > OUT.HIS
  # shellcheck disable=SC2086
  run "$command under ulimit -f" 2 nothing "klov-hist: $message: $too_large" limited $command
  [ "$(cat OUT.HIS)" = $'previous\r' ] || fail "$command under ulimit -f: OUT.HIS changed"
done
limited dump rows.his > out.bin 2> err.txt
rc=$?
[ $rc = 2 ] || fail "dump under ulimit -f: exit code $rc"
[ "$(cat err.txt)" = "klov-hist: cannot write standard output: $too_large" ] ||
  fail "dump under ulimit -f: $(cat err.txt)"
no_leftovers "ulimit -f"

# totals and filter --collapse: through the standard streams, their bytes, refused outputs.
printf '%s\r\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,1996-06-07,09:05:00,0:0/0.0,,,0,0,0,0,0' \
  '1,1996-06-07,09:07:01,1:251/1.0,The Mail Box,Toronto ON,1,30,0,800,1' \
  '2,1996-06-08,22:41:13,2:280/5006.7,"Müller, Hans",Zürich ☺,0,124,20480,1024,1' \
  '3,1996-06-09,03:00:59,2:280/5006.0,Idle Node,,0,12,0,0,1' > links.csv
"$hist" make links.csv links.expected || fail "make links.csv"
run "totals" 0 links.expected "" "$hist" totals - - < calls.his
printf '%s\r\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,1996-06-09,00:00:00,0:0/0.0,,,0,0,0,0,0' \
  '1,1996-06-09,00:00:00,0:0/0.0,,,0,12,0,0,1' > day.csv
"$hist" make day.csv day.expected || fail "make day.csv"
run "totals of a day" 0 day.expected "" "$hist" totals --by day --from 1996-06-09 calls.his -
run "collapse with nothing to fold" 0 calls.his "" "$hist" filter --collapse 60 calls.his -
printf '%s\r\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,2027-01-01,00:00:00,0:0/0.0,,,0,0,0,0,0' \
  '1,2027-01-01,10:00:00,2:5020/1.0,Poller,,0,10,100,0,1' \
  '2,2027-01-01,10:05:00,2:5020/1.0,Poller,Moscow,1,10,0,0,1' \
  '3,2027-01-01,10:05:01,2:5020/1.0,Poller,,0,10,0,50,1' > polls.csv
printf '%s\r\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,2027-01-01,00:00:00,0:0/0.0,,,0,0,0,0,0' \
  '1,2027-01-01,10:00:00,2:5020/1.0,Poller,Moscow,0,20,100,0,2' \
  '3,2027-01-01,10:05:01,2:5020/1.0,Poller,,0,10,0,50,1' > folded.csv
"$hist" make polls.csv polls.his && "$hist" make folded.csv folded.expected || fail "make polls"
run "collapse" 0 folded.expected "" "$hist" filter --collapse 5 - - < polls.his
before=$(sums)
run "totals into its input" 1 nothing \
  "klov-hist: calls.his is the input standard input; the output must be another file (nothing written)" \
  "$hist" totals - calls.his < calls.his
run "totals with a bad group" 1 nothing \
  "klov-hist: bad value 'week' for --by (link, day, month or hour)
Try 'klov-hist --help'." "$hist" totals --by week calls.his LINKS.OUT
run "collapse in totals" 1 nothing "klov-hist: --collapse is an option of filter only
Try 'klov-hist --help'." "$hist" totals --collapse 5 calls.his LINKS.OUT
[ "$before" = "$(sums)" ] || fail "a refused totals changed a file"
[ -e LINKS.OUT ] && fail "a refused totals made LINKS.OUT"
no_leftovers "totals"

[ $failed = 0 ] && echo "klov-hist command-line tests passed"
exit $failed
