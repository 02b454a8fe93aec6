#!/usr/bin/env bash
# The lock of klov-hist import --update (H.HIS.lock beside H.HIS) as users meet it, on the
# built program, one scenario a run:
#   deleted   the lock file removed, as a "stale" one, while a run holds it: a second run
#   renamed   goes in on a new lock file; the first then replaces nothing (exit code 2, its
#             sessions come with the next run) and no session is lost (the same when the
#             lock file is renamed away)
#   retaken   a run that waits on a lock file renamed away meanwhile takes the lock again on
#             the lock file that stands there once it has it, and waits for that one's holder
#   sources-first  a run whose source is a FIFO that has not ended holds no lock while it
#             waits on it: another run into the same history goes in and out meanwhile
#   foreign   a lock file of the user nobody's, planted in a shared folder before root's
#             first run, is refused at once (exit code 2); root's own lock file is made for
#             root alone, so nobody cannot open it to hold it (as root only)
# A run is held between writing H.HIS and putting it in place, its lock held, by STOP_AT_FLUSH
# preloaded: it stops itself at its first flush to disk until it is sent SIGCONT.
#
#   import_lock_test.sh SCENARIO KLOV_HIST STOP_AT_FLUSH
set -u
scenario=$1
hist=$2
stop_at_flush=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-lock.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
cd "$work" || exit 1
export TZ=UTC0
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# log NODE: a binkd log of one inbound session from 1:1/NODE on 1 March 2024.
log() {
  printf '+ 01 Mar 10:%02d:00 [%s] incoming session with h%s.example [192.0.2.1]\n' "$1" "$1" "$1"
  printf '+ 01 Mar 10:%02d:30 [%s] done (from 1:1/%s, OK, S/R: 0/1 (0/%s bytes))\n' "$1" "$1" "$1" "$1"
}
# nodes HISTORY: the nodes of its entries, sorted, on one line.
nodes() { "$hist" dump --csv "$1" | tail -n +3 | cut -d, -f4 | sed 's|^1:1/||; s|\.0$||' | sort -n | tr '\n' ' '; }
update() { "$hist" import --update --year 2024 "$@"; }
# Runs import --update of node N's log into H.HIS, held at its flush; $held is its process.
start_held() {
  log "$1" > "n$1.log"
  # Started without a function between, so that $! is the program's own process.
  LD_PRELOAD=$stop_at_flush "$hist" import --update --year 2024 "n$1.log" H.HIS 2> "n$1.err" &
  held=$!
  pids+=("$held")
}
# until_true WHAT COMMAND...: waits up to 20 seconds for the command to succeed.
until_true() {
  local what=$1 i
  shift
  for ((i = 0; i < 2000; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  fail "$what: not so after 20 seconds"
  return 1
}
stopped() { [ "$(awk '{ print $3 }' "/proc/$1/stat" 2> /dev/null)" = T ]; }
# holds PID FILE: the process has FILE open (as the kernel names it now).
holds() { ls -l "/proc/$1/fd" 2> /dev/null | grep -q -- "-> $work/$2\$"; }
no_leftovers() {
  [ -z "$(find . -maxdepth 1 -name '.H.HIS.*')" ] || fail "temporary files left: $(ls -A)"
}

log 1 > n1.log
"$hist" import --year 2024 n1.log H.HIS || exit 1

case $scenario in
deleted | renamed)
  start_held 2
  until_true "the first run stops at its flush" stopped "$held" || exit 1
  if [ "$scenario" = deleted ]; then rm H.HIS.lock; else mv H.HIS.lock moved.lock; fi
  log 3 > n3.log
  timeout 30 "$hist" import --update --year 2024 n3.log H.HIS 2> n3.err ||
    fail "the second run: exit code $?: $(cat n3.err)"
  kill -CONT "$held"
  wait "$held"
  rc=$?
  [ $rc = 2 ] || fail "the run whose lock file was $scenario: exit code $rc, expected 2"
  [ "$(cat n2.err)" = "klov-hist: H.HIS.lock was removed or replaced while this run held it: H.HIS is left as it was (the sessions come with the next run)" ] ||
    fail "the run whose lock file was $scenario: $(cat n2.err)"
  [ "$(nodes H.HIS)" = "1 3 " ] || fail "after the two runs the history holds $(nodes H.HIS)"
  update n2.log H.HIS || fail "the next run: exit code $?"
  [ "$(nodes H.HIS)" = "1 2 3 " ] || fail "after the next run the history holds $(nodes H.HIS)"
  no_leftovers
  ;;

retaken)
  # Another holder of the lock file (flock(1)), let go once the gate is opened.
  mkfifo gate
  flock H.HIS.lock cat gate > /dev/null &
  holder=$!
  pids+=("$holder")
  until_true "the holder holds the lock" holds "$holder" H.HIS.lock || exit 1
  until_true "the holder holds the lock" eval '! flock -n H.HIS.lock true'
  log 2 > n2.log
  "$hist" import --update --year 2024 n2.log H.HIS 2> n2.err &
  waiting=$!
  pids+=("$waiting")
  until_true "the run waits on the lock file" holds "$waiting" H.HIS.lock || exit 1
  mv H.HIS.lock old.lock
  start_held 3  # goes in on a new lock file
  until_true "the run on the new lock file stops at its flush" stopped "$held" || exit 1
  : > gate     # the holder lets go of the old file
  wait "$holder"
  # The waiting run now has the old lock file; it finds another lock file at the name, and
  # waits for the held run's lock on that one.
  until_true "the waiting run moves to the new lock file" \
    eval "holds $waiting H.HIS.lock || ! kill -0 $waiting 2> /dev/null"
  kill -CONT "$held"
  wait "$held" || fail "the held run: exit code $?: $(cat n3.err)"
  wait "$waiting" || fail "the waiting run: exit code $?: $(cat n2.err)"
  [ "$(nodes H.HIS)" = "1 2 3 " ] || fail "the history holds $(nodes H.HIS)"
  no_leftovers
  ;;

sources-first)
  mkfifo source.fifo
  "$hist" import --update --format binkd-log --year 2024 source.fifo H.HIS 2> fifo.err &
  reader=$!
  pids+=("$reader")
  exec 3> source.fifo  # waits for the run to open it
  log 2 >&3
  log 3 > n3.log
  timeout 30 "$hist" import --update --year 2024 n3.log H.HIS 2> n3.err 3>&- ||
    fail "the run beside the one that reads a FIFO: exit code $?: $(cat n3.err)"
  exec 3>&-
  wait "$reader" || fail "the run that reads the FIFO: exit code $?: $(cat fifo.err)"
  [ "$(nodes H.HIS)" = "1 2 3 " ] || fail "the history holds $(nodes H.HIS)"
  no_leftovers
  ;;

foreign)
  if [ "$(id -u)" != 0 ] || ! command -v setpriv > /dev/null; then
    echo "skipped: needs root and setpriv, to act as the user nobody"
    exit 77
  fi
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  mkdir -m 1777 shared
  cp H.HIS shared/H.HIS
  cp H.HIS before.his
  as_nobody touch shared/H.HIS.lock || exit 1
  log 2 > n2.log
  timeout 30 "$hist" import --update --year 2024 n2.log shared/H.HIS 2> err.txt
  rc=$?
  [ $rc = 2 ] || fail "nobody's lock file: exit code $rc, expected 2"
  [ "$(cat err.txt)" = "klov-hist: cannot lock shared/H.HIS: refused: its lock file belongs to another user" ] ||
    fail "nobody's lock file: $(cat err.txt)"
  cmp -s shared/H.HIS before.his || fail "nobody's lock file: the history changed"
  # Root's own lock file, made by root's run: root's alone, so nobody cannot hold it; one of
  # root's that every user may read is narrowed.
  rm shared/H.HIS.lock
  update n2.log shared/H.HIS || fail "root's lock file: exit code $?"
  [ "$(stat -c '%U %a' shared/H.HIS.lock)" = "root 600" ] ||
    fail "root's lock file: $(stat -c '%U %a' shared/H.HIS.lock)"
  as_nobody flock -n shared/H.HIS.lock true 2> /dev/null && fail "nobody holds root's lock file"
  chmod 644 shared/H.HIS.lock
  log 3 > n3.log
  update n3.log shared/H.HIS || fail "root's readable lock file: exit code $?"
  [ "$(stat -c '%a' shared/H.HIS.lock)" = 600 ] || fail "root's readable lock file stays readable"
  [ "$(nodes shared/H.HIS)" = "1 2 3 " ] || fail "the history holds $(nodes shared/H.HIS)"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

[ $failed = 0 ] && echo "ok import_lock_test $scenario"
exit $failed
