#!/usr/bin/env bash
# Breaks at random moments of klov's and klov-hist's runs, through tests/support/
# random_breaks.cc: each run leaves its output either as it was, with exit code 255, or
# replaced whole, with the exit code and the report of a run without a break; never a
# temporary file beside it or in $TMPDIR. One part per run of the test:
#
#   klov, filter, import  SIGTERM, SIGINT and SIGHUP at random points of the whole run, and
#                         just after a temporary name appears beside the output (where it
#                         is linked in just before its rename, or, without unnamed files,
#                         made at the start); a thousand breaks in all. And klov ended by
#                         SIGTERM while its report waits on a full pipe, its bulletin in
#                         place: exit code 0.
#   copy                  the copy fallback: nothing can be made beside the output, which is
#                         built in $TMPDIR and copied over it; SIGTERM at random points from
#                         the copy's first change to the target on. The target is always the
#                         new file then, whole, and the run ends as one without a break.
#
#   break_test.sh KLOV KLOV_HIST RANDOM_BREAKS NO_UNNAMED_FILES NO_FS_FEATURES PART
set -u
part=$6
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
. "$(dirname "$0")/../support/scratch.sh"
scratch_folder breaks

# The programs are copied where every user may run them.
mkdir bin
cp "$1" bin/klov && cp "$2" bin/klov-hist && cp "$3" bin/random_breaks &&
  cp "$4" bin/no_unnamed_files && cp "$5" bin/no_fs_features && chmod 755 bin bin/*
klov=$work/bin/klov
hist=$work/bin/klov-hist
breaks=$work/bin/random_breaks
unnamed_off=$work/bin/no_unnamed_files
nofs=$work/bin/no_fs_features

failed=0
fail() { echo "FAIL: $*"; failed=1; }
note() { echo "skipped: $*"; }
crlf() { sed 's/$/\r/'; }

# The inputs, readable by every user.
"$hist" make "$fixtures/twenty.csv" HIST.HIS || exit 1
crlf < "$fixtures/listing.tpl" > KLOV.TPL
printf 'previous bulletin\r\n' > previous.msg
printf 'previous history\r\n' > previous.his
for i in $(seq 10 49); do
  printf '+ 01 Dec 10:%02d:00 [7] incoming session with n%s.example [192.0.2.1]\n' "$i" "$i"
  printf '+ 01 Dec 10:%02d:30 [7] done (from 2:280/%s, OK, S/R: 1/0 (0/10 bytes))\n' "$i" "$i"
done > sessions.log
mkdir -m 1777 scratch
chmod 644 HIST.HIS KLOV.TPL previous.* sessions.log

named=1
if "$unnamed_off" true > unnamed.txt; then :; else
  [ $? = 77 ] && { note "the runs without unnamed files: $(cat unnamed.txt)"; named=0; }
fi

# Runs one row: random_breaks with the options, then checks that some signal reached a
# run that was still going (else the row tested nothing) and, where asked, that some came
# after the output was replaced.
#   row NAME NEED_LATE RANDOM_BREAKS_OPTION... -- PROGRAM...
row() {
  local name=$1 need_late=$2
  shift 2
  TMPDIR=$work/scratch "$breaks" "$@" > tally.txt 2> problems.txt
  local rc=$?
  echo "$name: $(cat tally.txt)"
  if [ $rc != 0 ]; then
    fail "$name: exit code $rc"
    head -n 40 problems.txt
    return
  fi
  # "N runs: A interrupted ..., B whole ... after the signal, C whole before it, D ended ..."
  read -r interrupted late killed < <(sed -E \
    's/^[0-9]+ runs: ([0-9]+) interrupted.*, ([0-9]+) whole with .*, [0-9]+ whole before it, ([0-9]+) ended.*/\1 \2 \3/' \
    tally.txt)
  [ $((interrupted + late + killed)) -gt 0 ] || fail "$name: no signal reached a run"
  [ "$need_late" = 0 ] || [ "$late" -gt 0 ] ||
    fail "$name: no signal came while a run was replacing its output"
}

bulletin=(--out KLOV.MSG --old previous.msg --scratch scratch --break-mark $'^C\n')
history=(--out OUT.HIS --old previous.his --scratch scratch)
klov_run=("$klov" -D'"HIST.HIS"' -C)
filter_run=("$hist" filter HIST.HIS OUT.HIS)
import_run=("$hist" import --format binkd-log --year 2026 sessions.log OUT.HIS)
keep_run=("$hist" import --keep 30 --format binkd-log --year 2026 sessions.log OUT.HIS)

case $part in
  klov)
    cp previous.msg KLOV.MSG
    row "klov, SIGTERM anywhere" 0 "${bulletin[@]}" --runs 150 -- "${klov_run[@]}"
    row "klov, SIGINT anywhere" 0 "${bulletin[@]}" --runs 50 --signal INT -- "${klov_run[@]}"
    row "klov, SIGTERM after the name" 1 "${bulletin[@]}" --runs 150 --from name -- "${klov_run[@]}"
    if [ $named = 1 ]; then
      row "klov without unnamed files, SIGTERM anywhere" 0 "${bulletin[@]}" --runs 50 \
        -- "$unnamed_off" "${klov_run[@]}"
      row "klov without unnamed files, SIGHUP after the name" 0 "${bulletin[@]}" --runs 50 \
        --signal HUP --from name -- "$unnamed_off" "${klov_run[@]}"
    fi
    # A break after the bulletin is in place, while klov waits to write its report to a
    # pipe that is full and not read: the report is dropped, the run ends with exit code 0.
    what="klov, SIGTERM while its report waits on a full pipe"
    cp previous.msg KLOV.MSG
    "${klov_run[@]}" -O'"NEW.MSG"' > report.txt || fail "$what: no bulletin without a break"
    mkfifo full.fifo
    exec 7<> full.fifo  # the reader that never reads
    head -c 65536 /dev/zero >&7
    "${klov_run[@]}" > full.fifo &
    pid=$!
    blocked=0
    for _ in $(seq 400); do
      # The kernel's name of the wait: pipe_write, anon_pipe_write or pipe_wait.
      if cmp -s KLOV.MSG NEW.MSG; then
        case $(cat /proc/$pid/wchan 2> /dev/null) in *pipe*) blocked=1; break ;; esac
      fi
      kill -0 $pid 2> /dev/null || break
      sleep 0.025
    done
    [ $blocked = 1 ] || fail "$what: klov never waited on the pipe with its bulletin in place"
    kill -TERM $pid
    for _ in $(seq 200); do kill -0 $pid 2> /dev/null || break; sleep 0.025; done
    kill -0 $pid 2> /dev/null && { fail "$what: still running 5 seconds after SIGTERM"; kill -KILL $pid; }
    wait $pid
    rc=$?
    exec 7>&-
    [ $rc = 0 ] || fail "$what: exit code $rc, expected 0"
    cmp -s KLOV.MSG NEW.MSG || fail "$what: the bulletin is not the new one"
    ;;
  filter)
    cp previous.his OUT.HIS
    row "filter, SIGTERM anywhere" 0 "${history[@]}" --runs 100 -- "${filter_run[@]}"
    row "filter, SIGTERM after the name" 1 "${history[@]}" --runs 150 --from name \
      -- "${filter_run[@]}"
    if [ $named = 1 ]; then
      row "filter without unnamed files, SIGTERM anywhere" 0 "${history[@]}" --runs 50 \
        -- "$unnamed_off" "${filter_run[@]}"
      row "filter without unnamed files, SIGINT after the name" 0 "${history[@]}" --runs 50 \
        --signal INT --from name -- "$unnamed_off" "${filter_run[@]}"
    fi
    ;;
  import)
    cp previous.his OUT.HIS
    row "import, SIGTERM anywhere" 0 "${history[@]}" --runs 50 -- "${import_run[@]}"
    row "import, SIGHUP after the name" 1 "${history[@]}" --runs 100 --signal HUP --from name \
      -- "${import_run[@]}"
    row "import --keep, SIGTERM after the name" 1 "${history[@]}" --runs 50 --from name \
      -- "${keep_run[@]}"
    if [ $named = 1 ]; then
      # The new entries go to a scratch file in $TMPDIR, named for a moment without unnamed
      # files, before OUT is made beside its target under a name.
      row "import --keep without unnamed files, SIGTERM anywhere" 0 "${history[@]}" --runs 50 \
        -- "$unnamed_off" "${keep_run[@]}"
    fi
    ;;
  copy)
    # Nothing can be made beside the target: a folder the user may not write in, with a
    # target the user may write. As root the programs run as nobody in a folder of root's;
    # otherwise in a folder of the user's own without its write bit. In a tmpfs where it can
    # be mounted (as root), so that the copy, not the flush to disk, takes the time.
    uid=()
    if [ "$(id -u)" = 0 ]; then
      uid=(--uid 65534)
      mkdir -m 755 fs
      if mount -t tmpfs -o size=256m tmpfs fs 2> /dev/null; then
        mounts+=("$work/fs")
        chmod 755 fs
      fi
    else
      mkdir fs
    fi
    mkdir -m 755 fs/out
    mkdir -m 1777 fs/tmp
    # Old files shorter than the new ones: the target's length changes with the room's
    # reservation, before the first byte is copied.
    printf 'old\r\n' > fs/old
    cp fs/old fs/out/OUT.HIS
    cp fs/old fs/out/KLOV.MSG
    [ ${#uid[@]} = 2 ] && chown 65534 fs/out/OUT.HIS fs/out/KLOV.MSG
    truncate -s $((102 * 40000)) long.his  # 4 MB: 40000 entries of zeros
    # klov's option checks open its inputs for reading and writing.
    chmod 666 long.his KLOV.TPL
    [ ${#uid[@]} = 0 ] && chmod 555 fs/out
    copy=(--old fs/old --scratch fs/tmp --from change "${uid[@]}")
    export TMPDIR=$work/fs/tmp
    row "filter, SIGTERM during the copy" 1 --out fs/out/OUT.HIS "${copy[@]}" --runs 100 \
      -- "$hist" filter long.his fs/out/OUT.HIS
    if "$nofs" --no-fallocate -- true 2> nofs.txt; then
      # The room reserved by the C library's emulation, which writes over the target first.
      row "filter without fallocate, SIGTERM during the copy" 1 --out fs/out/OUT.HIS \
        "${copy[@]}" --runs 50 -- "$nofs" --no-fallocate -- "$hist" filter long.his fs/out/OUT.HIS
    else
      note "the copy without fallocate: $(cat nofs.txt)"
    fi
    row "import, SIGTERM during the copy" 1 --out fs/out/OUT.HIS "${copy[@]}" --runs 50 \
      -- "$hist" import --format binkd-log --year 2026 sessions.log fs/out/OUT.HIS
    row "klov, SIGTERM during the copy" 1 --out fs/out/KLOV.MSG "${copy[@]}" --runs 50 \
      -- "$klov" -D'"long.his"' -T'"KLOV.TPL"' -O'"fs/out/KLOV.MSG"' -A -C
    ;;
  *)
    echo "unknown part: $part"
    exit 2
    ;;
esac

[ $failed = 0 ] && echo "break tests ($part) passed"
exit $failed
