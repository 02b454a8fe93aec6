#!/usr/bin/env bash
# klov-hist ended by a break: SIGINT, SIGTERM and SIGHUP end a run that waits on a FIFO or
# is in the middle of its work with exit code 255, and leave OUT as it was, no temporary
# file beside it and no scratch file in $TMPDIR. Every case runs twice: as the file system
# gives it (an unnamed temporary file where it can), and through NO_UNNAMED_FILES, where
# the temporary file beside OUT has a name until the run ends.
#
#   hist_break_test.sh KLOV_HIST NO_UNNAMED_FILES FIXTURE_DIR
set -u
hist=$1
launcher=$2
fixtures=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-hist-break.XXXXXX")
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
real_work=$(pwd -P)
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
export TSAN_OPTIONS="${TSAN_OPTIONS:-}:atexit_sleep_ms=0"

failed=0
fail() { echo "FAIL: $*"; failed=1; }
leftovers() { find . scratch -maxdepth 1 -name '.*.??????' | head -3; }

# Inputs that keep a run busy for many seconds: sparse files of zeros, a binlog of 268
# million records and a history of 74 million.
truncate -s $((28 * (1 << 28))) long.bin
truncate -s $((102 * (1 << 26))) long.his
mkfifo feed
mkdir scratch
printf 'previous\r\n' > previous.his

# True when the process holds what the row waits for: its output beside OUT (named, or
# unnamed in this folder), or a scratch file in $TMPDIR.
holds() {  # holds PID beside|scratch
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2> /dev/null) || continue
    case $2:$target in
      beside:"$real_work"/.OUT.HIS.??????) return 0 ;;
      beside:"$real_work"/\#*" (deleted)") return 0 ;;
      scratch:"$real_work"/scratch/*" (deleted)") return 0 ;;
    esac
  done
  return 1
}

ends_within_five_seconds() {
  local i
  for i in $(seq 200); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.025
  done
  return 1
}

named=1
"$launcher" true > /dev/null
if [ $? = 77 ]; then
  echo "skipped: the named temporary files: $("$launcher" true)"
  named=0
fi

rows=(
  # signal | what the run holds when it is sent | what the run is given to do
  "TERM | beside  | make feed OUT.HIS"
  "HUP  | beside  | make feed OUT.HIS"
  "INT  | beside  | make feed OUT.HIS"
  "TERM | beside  | import --format binkd-binlog long.bin OUT.HIS"
  "HUP  | beside  | filter long.his OUT.HIS"
  "INT  | scratch | import --keep 9 --format binkd-binlog long.bin OUT.HIS"
  "TERM | scratch | dump --csv feed"
)
for how in plain named; do
  [ $how = named ] && [ $named = 0 ] && continue
  run=()
  [ $how = named ] && run=("$launcher")
  for row in "${rows[@]}"; do
    IFS='|' read -r signal holding command <<< "$row"
    signal=${signal// /}
    holding=${holding// /}
    command=$(echo $command)
    name="$how: SIG$signal to $command"
    cp previous.his OUT.HIS
    # shellcheck disable=SC2086
    TMPDIR="$work/scratch" "${run[@]}" "$hist" $command > out.bin 2> err.txt &
    pid=$!
    if [[ $command == *feed* ]]; then
      exec 3> feed
      if [[ $command == dump* ]]; then
        head -c 3145728 /dev/zero >&3  # more than is held in memory
      else
        head -n 1 "$fixtures/calls.csv" >&3
      fi
    fi
    ready=0
    for _ in $(seq 400); do
      holds $pid "$holding" && { ready=1; break; }
      kill -0 $pid 2> /dev/null || break
      sleep 0.025
    done
    [ $ready = 1 ] || fail "$name: the run never held its $holding file: $(cat err.txt)"
    if [ $how = named ] && [ $holding = beside ] && [ -z "$(leftovers)" ]; then
      fail "$name: no named temporary file beside OUT"
    fi
    kill -"$signal" $pid
    ends_within_five_seconds $pid || { fail "$name: still running"; kill -KILL $pid; }
    wait $pid
    rc=$?
    exec 3>&-
    [ $rc = 255 ] || fail "$name: exit code $rc, expected 255: $(cat err.txt)"
    cmp -s OUT.HIS previous.his || fail "$name: OUT changed"
    [ -s out.bin ] && fail "$name: something reached standard output"
    [ -z "$(leftovers)" ] || fail "$name: temporary files left: $(leftovers)"
    [ -z "$(ls -A scratch)" ] || fail "$name: scratch files left: $(ls -A scratch)"
    rm -f ./.OUT.HIS.?????? scratch/*  # so that one fault is reported once
  done
done

[ $failed = 0 ] && echo "klov-hist break tests passed"
exit $failed
