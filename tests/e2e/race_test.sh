#!/usr/bin/env bash
# A folder swapped for a symbolic link while root writes into it. In a sticky folder that
# every user may write in (as /tmp), the user nobody owns a folder d and a link l to a folder
# of root's, and swaps the two without pause. Root writes into d, 300 times with each
# program: klov's bulletin, klov-hist make and klov-hist import. A run may fail, or write into
# nobody's folder; none may write into root's folder: the link, planted by another user in a
# sticky folder, is never to be followed, whichever of the two d named when a run looked.
# Then the same in a folder of nobody's own (not sticky, so the kernel's rule follows its
# links) against import --update, which reads the history before it replaces it: 300 runs,
# none of which may write into root's folder or put any of root's history (0600, in a
# folder of 0700) into nobody's.
#
#   race_test.sh KLOV KLOV_HIST SWAP_RACE
#
# Runs only as root with setpriv. With fs.protected_symlinks at 1 the kernel refuses the
# link in the sticky folder itself, so the programs' own refusal cannot be seen there: those
# races are then skipped, unless KLOV_TEST_UNPROTECT_SYMLINKS=1 lets the test set the switch
# to 0 for them. The race of --update runs at the switch as it stands, and with
# KLOV_TEST_UNPROTECT_SYMLINKS=1 once at 0 and once at 1.
set -u
runs=300
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the race needs root, to write where the user nobody swaps the names"
  exit 77
fi
if ! command -v setpriv > /dev/null; then
  echo "skipped: setpriv not found (Debian package util-linux)"
  exit 77
fi
protect=/proc/sys/fs/protected_symlinks
protect_was=$(cat "$protect" 2> /dev/null || echo 0)
restore_protect=""
may_toggle=0
[ "${KLOV_TEST_UNPROTECT_SYMLINKS:-}" = 1 ] && [ -w "$protect" ] && may_toggle=1
set_protect() {
  [ "$(cat "$protect")" = "$1" ] && return 0
  restore_protect=$protect_was
  echo "$1" > "$protect" || { echo "FAIL: cannot set fs.protected_symlinks to $1"; exit 1; }
}
sticky_races=1
if [ "$protect_was" != 0 ] && [ $may_toggle = 0 ]; then
  echo "skipped: the races in the sticky folder: fs.protected_symlinks is on, so the kernel"
  echo "         refuses nobody's link by itself; KLOV_TEST_UNPROTECT_SYMLINKS=1 lets the test"
  echo "         turn it off while they run"
  sticky_races=0
fi

fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-race.XXXXXX")
swapper=""
home_swapper=""
cleanup() {
  [ -n "$swapper" ] && kill -KILL "$swapper" 2> /dev/null
  [ -n "$home_swapper" ] && kill -KILL "$home_swapper" 2> /dev/null
  [ -n "$restore_protect" ] && echo "$restore_protect" > "$protect"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
cd "$work" || exit 1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

klov=$1
hist=$2
mkdir bin
cp "$3" bin/swap_race && chmod 755 bin bin/swap_race
failed=0
fail() { echo "FAIL: $*"; failed=1; }
nobody=65534
as_nobody() { setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"; }

# Root's inputs, apart from the folders the outputs go to.
mkdir in
"$hist" make "$fixtures/twenty.csv" in/HIST.HIS || exit 1
sed 's/$/\r/' "$fixtures/listing.tpl" > in/KLOV.TPL
cat > in/binkd.log << 'LOG'
+ 31 Dec 23:59:00 [7] incoming session with a.example [192.0.2.1]
- 31 Dec 23:59:00 [7] SYS Alpha
+ 01 Jan 00:00:30 [7] done (from 1:2/3, OK, S/R: 1/0 (0/10 bytes))
LOG

# Root's folder, where the link points: files of the names the runs write, which a write
# through the link would replace, and one more.
victim=$work/victim
fill_victim() {
  mkdir -m 700 "$victim" &&
    printf "root's bulletin\r\n" > "$victim/KLOV.MSG" &&
    cp in/HIST.HIS "$victim/OUT.HIS" && chmod 600 "$victim/OUT.HIS" &&
    printf 'left alone\n' > "$victim/OTHER"
}
# Names, inodes, sizes, modes and owners of everything in the folder, and the bytes of its
# files: a rename over a file changes its inode, a write its bytes, a new file the list.
victim_state() {
  (cd "$victim" && find . -printf '%p %i %s %m %U %G\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
# The names whose lines differ from those of the state before.
changed() {
  comm -13 <(sort <<< "$before") <(sort <<< "$1") |
    awk '{ print ($1 ~ /^\.\// ? $1 : $2) }' | sed 's|^\./||' | sort -u | tr '\n' ' '
}
fill_victim || exit 1
before=$(victim_state)

[ $sticky_races = 1 ] && set_protect 0
mkdir -m 1777 sticky
as_nobody mkdir sticky/d || exit 1
as_nobody ln -s "$victim" sticky/l || exit 1
# Started without a function between, so that $! is the swapper's own process.
setpriv --reuid=$nobody --regid=$nobody --clear-groups bin/swap_race sticky/d sticky/l 120 \
  2> swap.txt &
swapper=$!
sleep 0.2
if ! kill -0 $swapper 2> /dev/null; then
  wait $swapper
  echo "skipped: the names cannot be swapped here: $(cat swap.txt)"
  exit 77
fi

# Runs the command $runs times as root; counts the runs that wrote into root's folder (which
# is filled afresh after each), and those that ended well.
race() {
  local name=$1
  shift
  local i rc now landed=0 ok=0 shown=0
  for i in $(seq $runs); do
    "$@" > out.txt 2>&1 < /dev/null
    rc=$?
    [ $rc = 0 ] && ok=$((ok + 1))
    [ $rc -ge 128 ] && fail "$name: run $i ended by signal $((rc - 128)): $(tail -n 1 out.txt)"
    now=$(victim_state)
    if [ "$now" != "$before" ]; then
      landed=$((landed + 1))
      if [ $shown -lt 3 ]; then
        shown=$((shown + 1))
        echo "  $name, run $i (exit code $rc) wrote into root's folder: $(changed "$now")"
      fi
      rm -rf "$victim"
      fill_victim || exit 1
      before=$(victim_state)
    fi
  done
  echo "$name: $ok of $runs runs ended with exit code 0; $landed wrote into root's folder"
  [ $landed = 0 ] || fail "$name: $landed of $runs runs wrote into root's folder through nobody's link"
}

if [ $sticky_races = 1 ]; then
  race "klov" "$klov" -D"\"$work/in/HIST.HIS\"" -T"\"$work/in/KLOV.TPL\"" -O'"sticky/d/KLOV.MSG"' -C
  race "klov-hist make" "$hist" make "$fixtures/two.csv" sticky/d/OUT.HIS
  race "klov-hist import" "$hist" import --format binkd-log in/binkd.log sticky/d/OUT.HIS
fi


if kill -0 $swapper 2> /dev/null; then
  kill -TERM $swapper
  wait $swapper
  echo "$(cat swap.txt) while the programs ran"
else
  wait $swapper
  fail "the swaps ended before the runs did: $(cat swap.txt)"
fi
swapper=""

# Nobody's own folder, with the folder and the link to root's folder swapped in it. After
# each run the history in nobody's folder (where the swap left the folder) holds the run's
# one session and nothing of root's: record 0 and one entry.
mkdir -m 755 home && chown $nobody:$nobody home && as_nobody mkdir home/d || exit 1
as_nobody ln -s "$victim" home/l || exit 1
# Nobody's folder, held open by the test: looked at through /proc, never by the names that
# the swaps trade (a look through the link would see root's own history).
exec 4< home/d || exit 1
nobodys=/proc/$$/fd/4
setpriv --reuid=$nobody --regid=$nobody --clear-groups bin/swap_race home/d home/l 240 \
  2> home-swap.txt &
home_swapper=$!
sleep 0.2
kill -0 $home_swapper 2> /dev/null || fail "the names in nobody's folder cannot be swapped: $(cat home-swap.txt)"
update_race() {
  local i rc now landed=0 leaked=0 ok=0 shown=0 size
  for i in $(seq $runs); do
    "$hist" import --update --format binkd-log in/binkd.log home/d/OUT.HIS > out.txt 2>&1 < /dev/null
    rc=$?
    [ $rc = 0 ] && ok=$((ok + 1))
    [ $rc -ge 128 ] && fail "$1: run $i ended by signal $((rc - 128)): $(tail -n 1 out.txt)"
    size=$(stat -c %s "$nobodys/OUT.HIS" 2> /dev/null || echo 204)
    if [ "$size" != 204 ]; then
      leaked=$((leaked + 1))
      [ $shown -lt 3 ] && echo "  $1, run $i (exit code $rc): OUT.HIS of $size bytes in nobody's folder"
      shown=$((shown + 1))
      rm -f "$nobodys/OUT.HIS"
    fi
    now=$(victim_state)
    if [ "$now" != "$before" ]; then
      landed=$((landed + 1))
      [ $shown -lt 3 ] && echo "  $1, run $i (exit code $rc) wrote into root's folder: $(changed "$now")"
      shown=$((shown + 1))
      rm -rf "$victim"
      fill_victim || exit 1
      before=$(victim_state)
    fi
  done
  echo "$1: $ok of $runs runs ended with exit code 0; $landed wrote into root's folder, $leaked put root's history into nobody's"
  [ $landed = 0 ] || fail "$1: $landed of $runs runs wrote into root's folder"
  [ $leaked = 0 ] || fail "$1: $leaked of $runs runs put root's history into nobody's folder"
}
if [ $may_toggle = 1 ]; then
  for setting in 0 1; do
    set_protect $setting
    update_race "klov-hist import --update (fs.protected_symlinks $setting)"
  done
else
  update_race "klov-hist import --update (fs.protected_symlinks $protect_was)"
fi
if kill -0 $home_swapper 2> /dev/null; then
  kill -TERM $home_swapper
  wait $home_swapper
  echo "$(cat home-swap.txt) in nobody's folder while import --update ran"
else
  wait $home_swapper
  fail "the swaps in nobody's folder ended before the runs did: $(cat home-swap.txt)"
fi
home_swapper=""

[ $failed = 0 ] && echo "race tests passed"
exit $failed
