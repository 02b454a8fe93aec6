#!/usr/bin/env bash
# klov-hist import on the built program: the zone of the process (TZ), the year of a log from
# its modification time, standard output, the exit codes and messages, and that a failed run
# leaves every file as it was.
#
#   hist_import_test.sh KLOV_HIST
set -u
hist=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-import.XXXXXX")
runs=$(mktemp -d "${TMPDIR:-/tmp}/klov-import-runs.XXXXXX")
trap 'rm -rf "$work" "$runs"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# check NAME EXPECTED_RC EXPECTED_STDERR COMMAND...: runs it, compares exit code and messages.
check() {
  local name=$1 rc=$2 err=$3
  shift 3
  "$@" >"$runs/out.bin" 2>"$runs/err.txt"
  local got=$?
  [ "$got" = "$rc" ] || fail "$name: exit code $got, expected $rc"
  [ "$(cat "$runs/err.txt")" = "$err" ] || fail "$name: messages differ: $(cat "$runs/err.txt")"
}

printf 'ttyS0,1798136505,100,2:5020/2@fidonet,PLI1,1000,2000\n' >history
check "qico in UTC" 0 "" env TZ=UTC0 "$hist" import history utc.his
check "qico two hours east" 0 "" env TZ=XST-2 "$hist" import history east.his
"$hist" dump --csv utc.his | grep -q '^1,2026-12-24,18:21:45,2:5020/2.0,,,0,100,2000,1000,0' ||
  fail "UTC start: $("$hist" dump --csv utc.his)"
"$hist" dump --csv east.his | grep -q '^1,2026-12-24,20:21:45,' ||
  fail "local start: $("$hist" dump --csv east.his)"

cat >binkd.log <<'LOG'
+ 31 Dec 23:59:00 [7] incoming session with a.example [192.0.2.1]
- 31 Dec 23:59:00 [7] SYS Alpha
+ 01 Jan 00:00:30 [7] done (from 1:2/3, OK, S/R: 1/0 (0/10 bytes))
LOG
touch -d '2024-06-01 12:00' binkd.log
check "year from the modification time" 0 "" "$hist" import binkd.log year.his
"$hist" dump --csv year.his | grep -q '^1,2023-12-31,23:59:00,1:2/3.0,Alpha,,0,90,10,0,0' ||
  fail "year: $("$hist" dump --csv year.his)"

check "standard output" 0 "" "$hist" import binkd.log -
cmp -s "$runs/out.bin" year.his || fail "standard output differs from the file"
check "verbose" 0 "klov-hist: import: 1 sessions written, 0 of them failed, 0 skipped, 0 lines not understood" \
  "$hist" import --verbose binkd.log -

# A link as OUT: the file it points to is replaced, the link stays.
cp year.his target.his
ln -s target.his link.his
check "through a link" 0 "" "$hist" import history link.his
[ -L link.his ] || fail "the link was replaced"
cmp -s target.his utc.his || fail "the link's target was not written"

# Failures: exit code, message, and nothing written anywhere.
printf 'neither\n' >text.txt
: >empty.log
sum() { sha256sum ./* | sha256sum; }
files=$(sum)
check "usage" 1 "klov-hist: import takes SOURCE... and OUT
Try 'klov-hist import --help'." "$hist" import binkd.log
check "update to standard output" 1 "klov-hist: --update needs OUT to be a file, not standard output
Try 'klov-hist import --help'." "$hist" import --update binkd.log -
check "twice" 1 "klov-hist: --year is given twice
Try 'klov-hist import --help'." "$hist" import --year 2027 --year=2028 binkd.log -
check "missing source" 2 "klov-hist: cannot read missing.log: No such file or directory" "$hist" import binkd.log missing.log year.his
check "a name with a control character" 2 "klov-hist: cannot read bell\\x07.log: No such file or directory" \
  "$hist" import binkd.log "$(printf 'bell\a.log')" year.his
check "unknown format" 1 "klov-hist: text.txt: the format is not recognised; give it with --format (binkd-log, binkd-fd, binkd-binlog, argus-binlog, qico, fd, mbse, bforce or ifcico)" \
  "$hist" import binkd.log text.txt -
check "empty file" 1 "klov-hist: empty.log: the format is not recognised; give it with --format (binkd-log, binkd-fd, binkd-binlog, argus-binlog, qico, fd, mbse, bforce or ifcico)" \
  "$hist" import empty.log year.his
[ -s "$runs/out.bin" ] && fail "bytes on standard output after an error"
check "empty log with its format" 0 "" "$hist" import --format binkd-log empty.log empty.his
cmp -s empty.his <(head -c 102 /dev/zero) || fail "an empty log gives record 0 of zeros"
rm -f empty.his
[ "$(sum)" = "$files" ] || fail "a failed run changed a file"
leftover=$(find . -name '.*' ! -name . | head -3)
[ -z "$leftover" ] || fail "temporary files left: $leftover"

# A FIFO or a device as the OUT of --update, and a device as a source: refused at once,
# without waiting for a FIFO's writer and without a lock file (timeout ends a run that
# waits, with exit code 124).
mkfifo out.fifo
check "--update of a FIFO" 1 "klov-hist: out.fifo: --update needs a regular file" \
  timeout 10 "$hist" import --update binkd.log out.fifo
check "--update of a device" 1 "klov-hist: /dev/null: --update needs a regular file" \
  timeout 10 "$hist" import --update binkd.log /dev/null
check "a source without end" 1 "klov-hist: /dev/zero: import reads files, pipes and FIFOs, not devices (\"-\" reads standard input)" \
  timeout 10 "$hist" import --keep 5 --format binkd-log /dev/zero year.his
rm -f out.fifo
[ "$(sum)" = "$files" ] || fail "a refused FIFO or device changed a file"

# A FIFO or a device planted among the sources of a cron run (timeout ends a run that would
# wait, with exit code 124): a link to a device is refused without the device being opened;
# another user's FIFO in a sticky, world-writable folder (/tmp's kind) is refused as the
# protected-FIFOs rule refuses it; a FIFO that nobody writes, or whose writer holds it open
# and sends nothing, ends the run after a second. No lock file is made, OUT stays as it was.
files=$(sum)
cp year.his planted.his
ln -s /dev/null serial.log
check "a link to a device among the sources" 1 \
  "klov-hist: serial.log: import reads files, pipes and FIFOs, not devices (\"-\" reads standard input)" \
  timeout 10 "$hist" import --update binkd.log serial.log planted.his
mkfifo idle.fifo
check "a FIFO without a writer" 2 \
  "klov-hist: cannot read idle.fifo: the FIFO gave nothing within the wait for it (no writer?)" \
  timeout 10 "$hist" import --update binkd.log idle.fifo planted.his
sleep 30 >idle.fifo &  # opens it once the run has, then writes nothing
holder=$!
check "a FIFO whose writer sends nothing" 2 \
  "klov-hist: cannot read idle.fifo: the FIFO gave nothing within the wait for it (no writer?)" \
  timeout 10 "$hist" import --update binkd.log idle.fifo planted.his
kill $holder 2>/dev/null
wait $holder 2>/dev/null
if [ "$(id -u)" = 0 ]; then
  mkdir -m 1777 shared
  mkfifo shared/binkd.log.1
  chown 65534 shared/binkd.log.1
  check "another user's FIFO in a shared folder" 2 \
    "klov-hist: cannot read shared/binkd.log.1: refused: a FIFO of another user in a shared folder" \
    timeout 10 "$hist" import --update shared/binkd.log.1 binkd.log planted.his
  # The folder's owner's FIFO, and the runner's own, are read as FIFOs are.
  chown 65534 shared
  timeout 10 sh -c 'cat binkd.log >shared/binkd.log.1' &
  check "the folder owner's FIFO in a shared folder" 0 "" \
    timeout 10 "$hist" import --year 2024 shared/binkd.log.1 owner.his
  wait
  rm -rf shared owner.his
fi
[ -e planted.his.lock ] && fail "a refused source made a lock file"
cmp -s planted.his year.his || fail "a refused source changed OUT"
rm -f serial.log idle.fifo planted.his planted.his.lock
[ "$(sum)" = "$files" ] || fail "a refused source changed a file"
[ -e /dev/null.lock ] && fail "a lock file was made beside /dev/null"

# A pipe, standard input and a FIFO as sources: read to their end, detected by their bytes.
check "a pipe" 0 "" "$hist" import <(cat binkd.log) --year 2024 pipe.his
"$hist" dump --csv pipe.his | grep -q '^1,2023-12-31,23:59:00,1:2/3.0,Alpha,' ||
  fail "pipe: $("$hist" dump --csv pipe.his)"
check "standard input" 0 "" "$hist" import --year 2024 - stdin.his <binkd.log
cmp -s stdin.his pipe.his || fail "standard input differs from the pipe"
mkfifo in.fifo
timeout 10 sh -c 'cat binkd.log >in.fifo' &  # the writer's open waits for the reader
check "a FIFO" 0 "" timeout 10 "$hist" import --year 2024 in.fifo fifo.his
wait
cmp -s fifo.his pipe.his || fail "the FIFO differs from the pipe"
rm -f in.fifo pipe.his stdin.his fifo.his

# Debian's rotation set as cron's glob gives it, newest first (binkd, binkd.1, binkd.2.gz,
# binkd.3.gz): read in the order of the sources' first lines, so that the session begun at
# the end of binkd.1 and done in binkd is one entry and every entry comes in order. With a
# copy of binkd.1 packed beside it (logrotate's compression caught half way, a restore), its
# sessions are written once and the overlap is counted under --verbose.
mkdir debian
logsession() {  # logsession PID NODE START END
  printf '+ %s [%s] incoming session with h%s.example [192.0.2.1]\n' "$3" "$1" "$2"
  printf '+ %s [%s] done (from 1:2/%s, OK, S/R: 0/1 (0/%s bytes))\n' "$4" "$1" "$2" "$2"
}
{ logsession 1 1 "01 Mar 10:00:00" "01 Mar 10:01:00"; logsession 2 2 "02 Mar 10:00:00" "02 Mar 10:01:00"; } >debian/binkd.3
logsession 3 3 "08 Mar 10:00:00" "08 Mar 10:01:00" >debian/binkd.2
{ logsession 4 4 "15 Mar 10:00:00" "15 Mar 10:01:00"
  logsession 5 5 "21 Mar 23:59:00" "22 Mar 00:01:00" | head -n 1; } >debian/binkd.1
{ logsession 5 5 "21 Mar 23:59:00" "22 Mar 00:01:00" | tail -n 1
  logsession 6 6 "22 Mar 10:00:00" "22 Mar 10:01:00"; } >debian/binkd
gzip debian/binkd.2 debian/binkd.3
touch -d '2024-03-25 12:00' debian/binkd*
in_order() { "$hist" dump --csv "$1" | awk -F, 'NR > 2 { printf "%s %s %s|", $2, $3, $4 }'; }
expected="2024-03-01 10:00:00 1:2/1.0|2024-03-02 10:00:00 1:2/2.0|2024-03-08 10:00:00 1:2/3.0|2024-03-15 10:00:00 1:2/4.0|2024-03-21 23:59:00 1:2/5.0|2024-03-22 10:00:00 1:2/6.0|"
check "a rotation set newest first" 0 \
  "klov-hist: import: 6 sessions written, 0 of them failed, 0 skipped, 0 lines not understood" \
  "$hist" import --verbose debian/binkd* rotated.his
[ "$(in_order rotated.his)" = "$expected" ] || fail "a rotation set newest first: $(in_order rotated.his)"
check "a rotation set under --update" 0 "" "$hist" import --update debian/binkd* updated.his
cmp -s updated.his rotated.his || fail "a rotation set under --update gives another history"
gzip -k debian/binkd.1
touch -d '2024-03-25 12:00' debian/binkd.1.gz
check "a rotation set with a copy" 0 \
  "klov-hist: import: 6 sessions written, 0 of them failed, 1 skipped, 0 lines not understood, 1 sources start before a source read ahead of them ends (read all the same)" \
  "$hist" import --verbose debian/binkd* copied.his
cmp -s copied.his rotated.his || fail "a rotation set with a copy gives another history: $(in_order copied.his)"
rm -rf debian rotated.his updated.his copied.his

# A source of lines of none of the format's form is an error; OUT stays as it was.
cp year.his kept.his
check "no line of the form" 1 "klov-hist: binkd.log: no line is of the qico form" \
  "$hist" import --format qico binkd.log kept.his
cmp -s kept.his year.his || fail "a source of no session changed OUT"
rm -f kept.his

# A thousand rotated logs in one run: one file is open at a time, so 32 descriptors do, and
# the memory stays that of one source (a generous bound, well under 16 MB).
mkdir many
for i in $(seq 1 1000); do
  printf '+ 01 Dec 10:%02d:00 [%d] incoming session with node.example [127.0.0.1]\n' $((i % 60)) $((1000 + i))
  printf -- '- 01 Dec 10:%02d:01 [%d] SYS Node %d\n' $((i % 60)) $((1000 + i)) "$i"
  printf '+ 01 Dec 10:%02d:09 [%d] done (from 2:5020/%d@fidonet, OK, S/R: 0/1 (0/100 bytes))\n' \
    $((i % 60)) $((1000 + i)) "$i"
done > many/all.txt
split -l 3 -a 4 -d many/all.txt many/log.
rm many/all.txt
# (AddressSanitizer's shadow memory is no measure of the program's own.)
if [ -x /usr/bin/time ] && ! grep -q __asan_init "$hist"; then
  (ulimit -n 32; /usr/bin/time -f '%M' -o many.rss "$hist" import --format binkd-log --year 2026 \
    many/log.* many.his) > /dev/null 2> many.err || fail "1,000 sources under ulimit -n 32: $(head -c 200 many.err)"
  [ "$(cat many.rss 2>/dev/null || echo 99999)" -lt 16384 ] ||
    fail "1,000 sources took $(cat many.rss) KB"
else
  (ulimit -n 32; "$hist" import --format binkd-log --year 2026 many/log.* many.his) > /dev/null 2> many.err ||
    fail "1,000 sources under ulimit -n 32: $(head -c 200 many.err)"
fi
[ "$(($(stat -c %s many.his) / 102))" = 1001 ] || fail "1,000 sources gave $(($(stat -c %s many.his) / 102 - 1)) sessions"
rm -rf many many.his many.rss many.err

check "help" 0 "" "$hist" import --help
grep -q '^Usage: klov-hist import' "$runs/out.bin" || fail "no usage"

[ $failed = 0 ] && echo "ok hist_import_test"
exit $failed
