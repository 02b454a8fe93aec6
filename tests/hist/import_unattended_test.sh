#!/usr/bin/env bash
# klov-hist import as cron runs it, on the built programs, one scenario a run:
#   concurrent        two import --update runs at once into one history, 50 rounds, each run
#                     with its own log of one new session: no session lost
#   rotation          a rotation set (an .xz, a .gz and the plain log), sessions across two
#                     of them, named oldest first as the README's cron line names them
#   fifo              a FIFO source whose writer sends a gzip stream in pieces
#   hostile           a remote's texts with escape sequences, BEL, a stray byte and
#                     Telegard codes, through import, klov and klov-view: none of them acts
#   cron-copytruncate import --update run 100 times from a loop while a second loop appends
#   cron-create       sessions to the log and rotates it every 10 appends (by copy and
#                     truncate, or by rename and a new file): every session once at the end
#
#   import_unattended_test.sh SCENARIO KLOV_HIST KLOV KLOV_VIEW EXAMPLES
# (EXAMPLES: the examples folder, for the header KLOVHEAD.MSG)
set -u
scenario=$1
hist=$2
klov=$3
view=$4
examples=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-unattended.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TZ=UTC0
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# session PID NODE START END [SYS [LOC]]: one inbound session of binkd's log from 1:1/NODE,
# START and END as "DD Mon HH:MM:SS".
session() {
  printf '+ %s [%s] incoming session with h%s.example [192.0.2.1]\n' "$3" "$1" "$2"
  [ $# -ge 5 ] && printf -- '- %s [%s] SYS %s\n' "$3" "$1" "$5"
  [ $# -ge 6 ] && printf -- '- %s [%s] LOC %s\n' "$3" "$1" "$6"
  printf '+ %s [%s] done (from 1:1/%s@fidonet, OK, S/R: 0/1 (0/%s bytes))\n' "$4" "$1" "$2" "$2"
}
# stamp N: a distinct time of 1 March for the Nth session, "01 Mar HH:MM:SS".
stamp() { printf '01 Mar %02d:%02d:%02d' $(($1 / 3600)) $(($1 / 60 % 60)) $(($1 % 60)); }
# nodes HISTORY: the node of each entry, one a line, in the order of the history.
nodes() { "$hist" dump --csv "$1" | tail -n +3 | cut -d, -f4 | sed 's|^1:1/||; s|\.0$||'; }
# expect_nodes WHAT HISTORY FIRST LAST: the history holds the nodes FIRST to LAST, once each.
expect_nodes() {
  local got
  got=$(nodes "$2" | sort -n | tr '\n' ' ')
  [ "$got" = "$(seq "$3" "$4" | tr '\n' ' ')" ] || fail "$1: the history holds the nodes $got"
}

case $scenario in
concurrent)
  # A history of 20,000 entries, so that a run reads it for a while; each round two runs at
  # once, each with its own log of one session the history does not hold.
  awk 'BEGIN { for (i = 1; i <= 20000; i++) {
    t = sprintf("01 Mar %02d:%02d:%02d", int(i / 3600), int(i / 60) % 60, i % 60)
    printf "+ %s [%d] incoming session with h\n+ %s [%d] done (from 1:1/%d, OK, S/R: 0/1 (0/1 bytes))\n", t, i, t, i, i + 1000
  } }' > base.log
  "$hist" import --year 2024 base.log H.HIS || fail "the base history"
  for ((round = 1; round <= 50; round++)); do
    session 1 $round "$(stamp $round)" "$(stamp $round)" > a.log
    session 2 $((round + 100)) "$(stamp $round)" "$(stamp $round)" > b.log
    "$hist" import --update --year 2024 a.log H.HIS 2> a.err &
    a=$!
    "$hist" import --update --year 2024 b.log H.HIS 2> b.err &
    b=$!
    wait $a || fail "round $round: the first run: exit code $?: $(cat a.err)"
    wait $b || fail "round $round: the second run: exit code $?: $(cat b.err)"
  done
  entries=$("$hist" dump --csv H.HIS | tail -n +3 | wc -l)
  [ "$entries" = 20100 ] || fail "the history holds $entries entries, not 20100"
  got=$(nodes H.HIS | awk '$1 <= 150' | sort -n | tr '\n' ' ')
  [ "$got" = "$({ seq 1 50; seq 101 150; } | tr '\n' ' ')" ] || fail "the new sessions: $got"
  [ -f H.HIS.lock ] || fail "no lock file beside the history"
  [ -z "$(find . -name '.*' ! -name . ! -name '*.lock')" ] || fail "temporary files left"
  ;;

rotation)
  command -v xz > /dev/null || { echo "skipped: xz not found (Debian package xz-utils)"; exit 77; }
  # Session 2 begins in binkd.log.2.xz and is done in binkd.log.1.gz; session 4 begins there
  # and is done in binkd.log.
  { session 11 1 "01 Mar 10:00:00" "01 Mar 10:00:10"
    session 12 2 "01 Mar 10:01:00" "01 Mar 10:01:40" | head -n 1; } | xz > binkd.log.2.xz
  { session 12 2 "01 Mar 10:01:00" "01 Mar 10:01:40" | tail -n 1
    session 13 3 "01 Mar 11:00:00" "01 Mar 11:00:10"
    session 14 4 "01 Mar 11:59:00" "01 Mar 12:00:30" | head -n 1; } | gzip > binkd.log.1.gz
  { session 14 4 "01 Mar 11:59:00" "01 Mar 12:00:30" | tail -n 1
    session 15 5 "01 Mar 13:00:00" "01 Mar 13:00:10"; } > binkd.log
  touch -d '2024-03-02 00:00' binkd.log binkd.log.1.gz binkd.log.2.xz
  set -- $(ls -d binkd.log* | sort -rV)
  [ "$*" = "binkd.log.2.xz binkd.log.1.gz binkd.log" ] || fail "sort -rV gives $*"
  "$hist" import --update --format binkd-log "$@" H.HIS || fail "the rotation set: exit code $?"
  expect_nodes "the rotation set" H.HIS 1 5
  # Seconds on line of the sessions across two files: 40 and 90.
  lines=$("$hist" dump --csv H.HIS | tail -n +3 | cut -d, -f4,8 | tr '\n' ' ')
  [ "$lines" = "1:1/1.0,10 1:1/2.0,40 1:1/3.0,10 1:1/4.0,90 1:1/5.0,10 " ] || fail "entries: $lines"
  cp H.HIS once.his
  "$hist" import --update --format binkd-log "$@" H.HIS || fail "again: exit code $?"
  cmp -s H.HIS once.his || fail "a second run changed the history"
  # Without --format each file is found out from its unpacked bytes.
  "$hist" import "$@" new.his || fail "detected: exit code $?"
  cmp -s new.his once.his || fail "the detected formats give another history"
  ;;

fifo)
  for ((i = 1; i <= 300; i++)); do session $i $i "$(stamp $i)" "$(stamp $i)"; done > binkd.log
  gzip -c binkd.log > binkd.log.gz
  mkfifo in.fifo
  # The writer sends the packed bytes in pieces of 100 bytes, one write each, and the
  # import waits for it.
  split -b 100 binkd.log.gz piece.
  (for piece in piece.*; do cat "$piece"; done > in.fifo) &
  writer=$!
  timeout 60 "$hist" import --update --year 2024 in.fifo H.HIS 2> err.txt || fail "the FIFO: exit code $?: $(cat err.txt)"
  wait $writer
  expect_nodes "the FIFO" H.HIS 1 300
  "$hist" import --year 2024 binkd.log plain.his || fail "the plain log"
  cmp -s H.HIS plain.his || fail "the FIFO gives another history than the plain log"
  ;;

hostile)
  cp "$examples/KLOVHEAD.MSG" .
  # The template's own codes: a colour before each field.
  printf '%s\r\n' '01 `0FCalls since @HX @HW' '02 `0B@HM/@HD `0E@HA `03@HC' '03 `0B@HM/@HD `0E@HA `03@HC' \
    '04 `0B@HM/@HD `0E@HA `03@HC' '05 `0B@HM/@HD `0E@HA `03@HC' '06 `0FIn all @HK' > CALLS.TPL
  { session 1 1 "01 Mar 10:00:00" "01 Mar 10:00:10" "$(printf 'Evil\033[2J\033]0;owned\007\377')" '~SP`8F'
    session 2 2 "01 Mar 10:01:00" "01 Mar 10:01:10" 'Esc\x1B[5mBlink\x07' 'it`s ~~ok~'
    session 3 3 "01 Mar 10:02:00" "01 Mar 10:02:10" "$(printf 'Smile\342\230\272 Bell\342\231\252')" 'Plain'
  } > binkd.log
  for charset in utf8 keep; do
    options=(--year 2024)
    [ $charset = keep ] && options+=(--charset keep)
    "$hist" import "${options[@]}" binkd.log CALLS.HIS || fail "$charset: import: exit code $?"
    "$klov" -DCALLS.HIS -TCALLS.TPL -OCALLS.MSG -A -P > klov.out 2>&1 || fail "$charset: klov: exit code $?: $(cat klov.out)"
    # The bulletin's own codes come from the template (and the pause that -P puts at its end);
    # the remote's texts bring none: no control byte, no backquote, no tilde before a letter.
    LC_ALL=C tr -d '\000-\011\013\014\016-\037\177' < CALLS.MSG | cmp -s - CALLS.MSG ||
      fail "$charset: a control byte in the bulletin: $(od -c CALLS.MSG | grep -E '033|007' | head -3)"
    [ "$(LC_ALL=C grep -c '~SP' CALLS.MSG)" = 1 ] || fail "$charset: a pause code other than -P's"
    LC_ALL=C grep -q '`8F' CALLS.MSG && fail "$charset: the remote's colour code in the bulletin"
    LC_ALL=C grep -q -- "-SP'8F" CALLS.MSG || fail "$charset: the defused location is not listed"
    LC_ALL=C grep -q 'Evil?\[2J?\]0;owned?' CALLS.MSG || fail "$charset: the defused name is not listed"
    LC_ALL=C grep -q "it's ~-ok-" CALLS.MSG || fail "$charset: the defused backquote and tildes are not listed"
    # klov-view shows it: in plain text nothing but text; as ANSI only its own colours.
    "$view" CALLS.MSG > plain.txt 2> view.err || fail "$charset: klov-view: exit code $?: $(cat view.err)"
    LC_ALL=C tr -d '\033\007' < plain.txt | cmp -s - plain.txt || fail "$charset: ESC or BEL in klov-view's text"
    "$view" --ans CALLS.MSG > calls.ans 2> view.err || fail "$charset: klov-view --ans: exit code $?"
    LC_ALL=C grep -q "$(printf '\007')" calls.ans && fail "$charset: BEL in the ANSI file"
    LC_ALL=C grep -qE "$(printf '\033')\\[(2J|5m)|$(printf '\033')\\]" calls.ans &&
      fail "$charset: the remote's escape sequences in the ANSI file"
  done
  ;;

cron-copytruncate | cron-create)
  mode=${scenario#cron-}
  : > binkd.log
  : > binkd.log.1
  : > done.txt
  # The cron loop: 100 runs of import --update on the rotated log and the live one, oldest
  # first. Each run notes in started.txt that it began and in done.txt how it ended.
  (
    for ((run = 1; run <= 100; run++)); do
      echo $run >> started.txt
      "$hist" import --update --format binkd-log --year 2024 binkd.log.1 binkd.log H.HIS 2>> runs.err
      echo "$run $?" >> done.txt
    done
  ) &
  cron=$!
  # The mailer and logrotate: 100 sessions appended, the log rotated every 10 appends, and
  # a session begun before each rotation and done after it. A rotation replaces
  # binkd.log.1, so before it a run must have read both logs to their end after the first
  # half of the session it splits was written: one that began after that line (a run that
  # began before it may have missed it, and the next rotation would take it away unread).
  # When the cron loop has ended, this loop makes that run itself.
  # ran_since N: a run that began after N runs had begun has ended well.
  ran_since() { awk -v n="$1" '$1 > n && $2 == 0 { found = 1 } END { exit !found }' done.txt; }
  for ((n = 1; n <= 100; n++)); do
    if [ $((n % 10)) = 0 ]; then
      session $n $n "$(stamp $n)" "$(stamp $((n + 1)))" | head -n 1 >> binkd.log
      written_at=$(wc -l < started.txt 2> /dev/null || echo 0)
      until ran_since "$written_at" || [ "$(wc -l < done.txt)" = 100 ]; do sleep 0.01; done
      if ! ran_since "$written_at"; then
        "$hist" import --update --format binkd-log --year 2024 binkd.log.1 binkd.log H.HIS 2>> runs.err ||
          fail "the run before rotation $n: exit code $?"
      fi
      if [ "$mode" = copytruncate ]; then
        cp binkd.log binkd.log.1 && : > binkd.log
      else
        mv binkd.log binkd.log.1 && : > binkd.log
      fi
      session $n $n "$(stamp $n)" "$(stamp $((n + 1)))" | tail -n 1 >> binkd.log
    else
      session $n $n "$(stamp $n)" "$(stamp $n)" >> binkd.log
    fi
  done
  wait $cron
  # One more run takes what was appended after the loop's last.
  "$hist" import --update --format binkd-log --year 2024 binkd.log.1 binkd.log H.HIS ||
    fail "the last run: exit code $?"
  expect_nodes "$mode" H.HIS 1 100
  [ "$(nodes H.HIS | wc -l)" = 100 ] || fail "$mode: $(nodes H.HIS | wc -l) entries, not 100"
  # A run may only fail because the log shrank under it (copytruncate) or was not there for
  # a moment (between the rename and the new file), with that message.
  bad=$(grep -v -e 'the file ended early (it shrank while it was read)$' \
    -e '^klov-hist: cannot read binkd.log: No such file or directory$' runs.err)
  [ -z "$bad" ] || fail "$mode: runs failed: $bad"
  echo "$mode: $(awk '$2 != 0' done.txt | wc -l) of 100 runs met a log that shrank or was gone"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

[ $failed = 0 ] && echo "ok import_unattended_test $scenario"
exit $failed
