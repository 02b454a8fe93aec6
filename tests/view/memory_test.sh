#!/usr/bin/env bash
# klov-view holds a bounded part of its input whatever the input is: its peak resident set
# stays under 16 MB on /dev/zero (one line without end, which ends the reading with an
# error at the line limit) and on an endless stream of lines in every output (ended by
# SIGTERM after a second, as a background job of a script ignores SIGINT), which it writes
# out as it reads.
#
#   memory_test.sh KLOV_VIEW
set -u
view=$1
limit_kb=16384

if grep -qaE '__(asan|tsan|msan)_init' "$view"; then
  echo "skipped: a sanitizer build, whose shadow memory says nothing of klov-view's own"
  exit 77
fi
if [ ! -r /proc/self/status ]; then
  echo "skipped: no /proc to read the peak resident set from"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# 1. /dev/zero: the error at the limit, nothing written, little memory.
if [ -x /usr/bin/time ] && /usr/bin/time -v true > /dev/null 2>&1; then
  timeout 30 /usr/bin/time -v -o "$work/time" "$view" --html /dev/zero > "$work/out" 2> "$work/err"
  rc=$?
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): *\([0-9]*\).*/\1/p' "$work/time")
else
  # Without GNU time: the peak from /proc while it runs (it is read at its end at the latest).
  timeout 30 "$view" --html /dev/zero > "$work/out" 2> "$work/err" &
  pid=$!
  peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2> /dev/null)
  wait "$pid"
  rc=$?
fi
[ "$rc" = 2 ] || fail "/dev/zero: exit code $rc, expected 2"
grep -q 'line 1 is longer than 65536 bytes' "$work/err" || fail "/dev/zero: $(cat "$work/err")"
[ -s "$work/out" ] && fail "/dev/zero: something was written before the error"
echo "/dev/zero: peak ${peak:-?} kB"
[ -n "$peak" ] && [ "$peak" -lt $limit_kb ] || fail "/dev/zero: peak ${peak:-unknown} kB"

# 2. An endless stream of lines in each output, through a pipe.
line='|11Last callers |03    1 |15Fido HQ |17|14 on blue |16|04red and the rest of a line'
for output in --html --ans --color=always --color=never; do
  "$view" --codes pipe "$output" /dev/stdin < <(yes "$line") > >(wc -c > "$work/count") &
  pid=$!
  sleep 1
  peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2> /dev/null)
  kill -TERM "$pid"
  for _ in $(seq 20); do kill -0 "$pid" 2> /dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2> /dev/null && { fail "$output: still running 1 s after SIGTERM"; kill -KILL "$pid"; }
  wait "$pid" 2> /dev/null
  for _ in $(seq 40); do [ -s "$work/count" ] && break; sleep 0.05; done
  count=$(cat "$work/count" 2> /dev/null)
  rm -f "$work/count"
  echo "$output: peak ${peak:-?} kB after ${count:-?} bytes written"
  [ -n "$peak" ] && [ "$peak" -lt $limit_kb ] || fail "$output: peak ${peak:-unknown} kB"
  [ -n "$count" ] && [ "$count" -gt 1000000 ] || fail "$output: only ${count:-no} bytes came out"
done

[ $failed = 0 ] && echo "ok"
exit $failed
