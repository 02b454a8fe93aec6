#!/usr/bin/env bash
# Fault tests of klov as a process: interruptions, and inputs far larger than any line or
# bulletin of a real history.
#
#   fault_test.sh KLOV KLOV_HIST
set -u
klov=$1
hist=$2
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-fault.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
real_work=$(pwd -P)
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
crlf() { sed 's/$/\r/'; }
sums() { sha256sum "$@" 2>/dev/null; }

# True when the process holds a temporary bulletin open: an unnamed file in this folder
# ("#12345 (deleted)" in /proc) or a named one beside KLOV.MSG.
holds_temp() {
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2> /dev/null) || continue
    case $target in "$real_work"/\#*" (deleted)"|"$real_work"/.KLOV.MSG.??????) return 0 ;; esac
  done
  return 1
}

# Waits until klov has made its temporary bulletin (or has ended).
wait_for_temp() {
  local pid=$1
  for _ in $(seq 400); do
    holds_temp "$pid" && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    sleep 0.025
  done
  return 1
}

"$hist" make "$fixtures/twenty.csv" HIST.HIS || exit 1
crlf < "$fixtures/listing.tpl" > KLOV.TPL
printf 'previous bulletin\r\n' > previous.msg

# 1. A header that is a FIFO, held open by a writer that has written a line: klov neither
# waits on it nor reads it. It counts as missing, so the bulletin is made without it.
cp previous.msg KLOV.MSG
mkfifo KLOVHEAD.MSG
exec 3<> KLOVHEAD.MSG
printf 'first header line\r\n' >&3
timeout 10 "$klov" -D'"HIST.HIS"' > out.txt
rc=$?
[ $rc = 0 ] || fail "header FIFO: exit code $rc"
grep -q 'first header line' KLOV.MSG && fail "header FIFO: the FIFO was read"
cmp -s KLOV.MSG previous.msg && fail "header FIFO: no bulletin made"
read -r -t 1 line <&3 && [ "$line" = $'first header line\r' ] ||
  fail "header FIFO: its line was taken"
exec 3>&-
rm -f KLOVHEAD.MSG

# 2. SIGINT in the middle of a long listing: a sparse history of 168 million records, every
# one listed as idle, so that blocks of the bulletin are being written when the break comes.
truncate -s 17179869184 BIG.HIS
cp previous.msg KLOV.MSG
"$klov" -D'"BIG.HIS"' -A > out.txt &
pid=$!
if wait_for_temp "$pid"; then
  sleep 0.2
  kill -INT "$pid"
fi
wait "$pid"
rc=$?
[ $rc = 255 ] || fail "listing interrupt: exit code $rc"
cmp -s KLOV.MSG previous.msg || fail "listing interrupt: the previous bulletin changed"
compgen -G '.KLOV.MSG.*' > /dev/null && fail "listing interrupt: temporary file left"
rm -f BIG.HIS

# 3. A 50 MB template line and a 50 MB header line: each yields its first characters.
{ printf '01 '; head -c 52428800 /dev/zero | tr '\0' 'x'; printf '\r\n06 end\r\n'; } > HUGE.TPL
{ head -c 52428800 /dev/zero | tr '\0' 'h'; printf '\r\nsecond\r\n'; } > HUGE.MSG
before=$(sums HUGE.TPL HUGE.MSG HIST.HIS)
"$klov" -D'"HIST.HIS"' -T'"HUGE.TPL"' -H'"HUGE.MSG"' -O'"HUGE.OUT"' -C > out.txt
rc=$?
[ $rc = 0 ] || fail "huge lines: exit code $rc"
expected=$(printf '%s\r\nsecond\r\n%s\r\nend\r\n' "$(head -c 255 /dev/zero | tr '\0' h)" \
  "$(head -c 252 /dev/zero | tr '\0' x)")
[ "$(cat HUGE.OUT)" = "$expected" ] || fail "huge lines: unexpected bulletin"
[ "$before" = "$(sums HUGE.TPL HUGE.MSG HIST.HIS)" ] || fail "huge lines: an input changed"
rm -f HUGE.TPL HUGE.MSG HUGE.OUT

# 4. A 1 GB sparse history listed with -L"20": only the last twenty records are read.
truncate -s 1073741824 GIG.HIS
printf '05 idle @HV\r\n06 last @HV\r\n' > IDLE.TPL
"$klov" -D'"GIG.HIS"' -T'"IDLE.TPL"' -O'"GIG.OUT"' -L'"20"' -A -C > out.txt
rc=$?
[ $rc = 0 ] || fail "sparse history: exit code $rc"
count=$(( 1073741824 / 102 ))
expected=$( { printf '\r\n'; for i in $(seq $((count - 20)) $((count - 1))); do printf 'idle %s\r\n' "$i"; done
              printf 'last %s\r\n' $((count - 1)); } )
[ "$(cat GIG.OUT)" = "$expected" ] || fail "sparse history: unexpected bulletin: $(head -c 200 GIG.OUT)"
rm -f GIG.HIS GIG.OUT

# 5. A history that shrinks during the run (the mailer packs it): the listing ends at the
# first record that can no longer be read whole, no record is listed twice, and the closing
# line shows the last record listed.
truncate -s 17179869184 BIG.HIS
"$klov" -D'"BIG.HIS"' -T'"IDLE.TPL"' -A -C > out.txt &
pid=$!
if wait_for_temp "$pid"; then
  sleep 0.2
  truncate -s 10200000 BIG.HIS
fi
wait "$pid"
rc=$?
[ $rc = 0 ] || fail "shrinking history: exit code $rc"
tr -d '\r' < KLOV.MSG | awk '
  NR == 1 { next }  # the opening line, empty
  /^idle / { if ($2 != n + 1) { print "line " NR ": " $0; exit 1 } n = $2; next }
  /^last / { if ($2 != n) { print "closing line: " $0; exit 1 } closed = 1; next }
  { print "line " NR ": " $0; exit 1 }
  END { if (!closed) { print "no closing line"; exit 1 } }' > shrunk.txt ||
  fail "shrinking history: $(cat shrunk.txt)"
rm -f BIG.HIS KLOV.MSG IDLE.TPL

[ $failed = 0 ] && echo "fault tests passed"
exit $failed
