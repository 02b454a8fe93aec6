#!/usr/bin/env bash
# The output rules of klov and klov-hist on the real kernel: symbolic links in shared
# folders, devices and FIFOs, breaks wherever a run waits, the owner and mode of a replaced
# file, the bulletin built in the temporary folder when nothing can be made beside its
# target, durability, and what a killed run leaves. The checks that need other users or a
# mount run only as root; the others run as anyone.
#
#   output_test.sh KLOV KLOV_HIST
set -u
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
. "$(dirname "$0")/../support/scratch.sh"
scratch_folder output

# The programs are copied where every user may run them.
mkdir bin
cp "$1" bin/klov && cp "$2" bin/klov-hist && chmod 755 bin bin/*
klov=$work/bin/klov
hist=$work/bin/klov-hist

failed=0
fail() { echo "FAIL: $*"; failed=1; }
root=0
[ "$(id -u)" = 0 ] && root=1
nobody=65534
other=1  # a third user, owner of neither the folder nor the run
as() {
  local uid=$1
  shift
  if [ "$uid" = "$(id -u)" ]; then "$@"; else setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; fi
}
crlf() { sed 's/$/\r/'; }
write_error() { printf 'ERROR: Unable to write the output bulletin: %s\n' "$1"; }
last_line() { tail -n 1 out.txt; }
# Named temporary files left in a folder.
leftovers() { find "$1" -maxdepth 1 -name '.*.??????' | head -3; }

# The inputs, open for reading and writing to every user (the option checks ask for both).
"$hist" make "$fixtures/twenty.csv" HIST.HIS || exit 1
crlf < "$fixtures/listing.tpl" > KLOV.TPL
chmod 666 HIST.HIS KLOV.TPL
"$klov" -D'"HIST.HIS"' -O'"REF.MSG"' -C > out.txt || { echo "no reference bulletin"; exit 1; }
run() { "$klov" -D"\"$work/HIST.HIS\"" -T"\"$work/KLOV.TPL\"" -C "$@" > out.txt 2>&1 < /dev/null; }

# ---- 1. Symbolic links: followed only where the protected-symlinks rule would, and only
# where no step leads from one user's folder or link into another user's files ----
# Each row: the user who runs klov, the folder's owner and mode, the owner of the link at
# the bulletin's path, where it points (up: ../shared, a folder every user may write in, in
# root's folder; here: a file beside the link), and whether klov follows it: refused by the
# kernel's rule, unsafe by the step rule, or followed.
mkdir -m 777 shared
link_rows=(
  # runner  folder-owner  mode  link-owner  target  outcome
  "0        0             1777  $nobody     up      refused"   # a link planted in /tmp for root
  "$nobody  0             1777  $other      up      refused"   # another user's link
  "$nobody  0             1777  $nobody     up      followed"  # the user's own link
  "0        $other        1777  $other      here    followed"  # the folder owner's link, to its own
  "0        $other        1777  $other      up      unsafe"    # the same, into root's folder
  "0        0             0777  $nobody     up      unsafe"    # not sticky: the kernel would follow it
  "0        0             1775  $nobody     up      unsafe"    # sticky, but not world-writable
  "$nobody  $other        0777  $other      here    followed"  # not sticky, within its owner's files
  "$nobody  $other        1777  0           up      refused"   # root's link: the kernel's rule stays
)
if [ $root = 1 ]; then
  n=0
  for row in "${link_rows[@]}"; do
    read -r runner owner mode link_owner target outcome <<< "$row"
    n=$((n + 1))
    d=links$n
    mkdir "$d" && chown "$owner" "$d" && chmod "$mode" "$d"
    victim=shared/victim$n
    text=../shared/victim$n
    if [ "$target" = here ]; then
      victim=$d/victim
      text=victim
    fi
    printf 'secret\r\n' > "$victim" && chmod 666 "$victim"
    ln -s "$text" "$d/KLOV.MSG" && chown -h "$link_owner" "$d/KLOV.MSG"
    as "$runner" "$klov" -D'"HIST.HIS"' -O"\"$d/KLOV.MSG\"" -C > out.txt 2>&1 < /dev/null
    rc=$?
    if [ "$outcome" = followed ]; then
      [ $rc = 0 ] || fail "link row $n: exit code $rc, expected 0: $(last_line)"
      cmp -s "$victim" REF.MSG || fail "link row $n: the link's target is not the bulletin"
    else
      reason="Permission denied"
      [ "$outcome" = unsafe ] && reason="refused: one user's folder or link leads into another user's files"
      [ $rc = 1 ] || fail "link row $n: exit code $rc, expected 1"
      [ "$(last_line)" = "$(write_error "$d/KLOV.MSG")" ] || fail "link row $n: $(last_line)"
      grep -qxF "klov: $d/KLOV.MSG: $reason" out.txt || fail "link row $n: no reason: $(cat out.txt)"
      [ "$(cat "$victim")" = $'secret\r' ] || fail "link row $n: the link's target changed"
    fi
    [ -L "$d/KLOV.MSG" ] || fail "link row $n: the link was replaced"
    [ "$(ls -A "$d" | grep -vx victim)" = KLOV.MSG ] || fail "link row $n: files were left: $(ls -A "$d")"
    [ -z "$(leftovers shared)" ] || fail "link row $n: temporary files left in shared"
  done

  # Every link of a chain is tested: root's own link leads to one that nobody planted.
  mkdir -m 1777 chain
  printf 'secret\r\n' > shared/chained
  ln -s ../shared/chained chain/second && chown -h $nobody chain/second
  ln -s second chain/KLOV.MSG
  run -O'"chain/KLOV.MSG"'
  rc=$?
  [ $rc = 1 ] || fail "link chain: exit code $rc"
  [ "$(cat shared/chained)" = $'secret\r' ] || fail "link chain: the target changed"

  # A dangling link planted by another user: nothing is created where it points.
  mkdir -m 1777 dangling
  ln -s ../shared/created dangling/KLOV.MSG && chown -h $nobody dangling/KLOV.MSG
  run -O'"dangling/KLOV.MSG"'
  rc=$?
  [ $rc = 1 ] || fail "dangling link: exit code $rc"
  [ -e shared/created ] && fail "dangling link: its target was created"

  # The links among the folders of the path take the same rule, also those met on the way
  # through the text of another link: only root's own folder link in a sticky folder is
  # followed.
  mkdir -m 1777 folders && mkdir -m 755 folder-victim
  ln -s ../folder-victim folders/planted && chown -h $nobody folders/planted
  ln -s ../folder-victim folders/own
  ln -s folders/planted through-own
  ln -s folders/planted/KLOV.MSG own-to-planted
  folder_rows=(
    # the -O path              outcome
    "folders/planted/KLOV.MSG  refused"
    "through-own/KLOV.MSG      refused"
    "own-to-planted            refused"   # root's own link, whose text goes through one
    "folders/own/KLOV.MSG      followed"
  )
  for row in "${folder_rows[@]}"; do
    read -r path outcome <<< "$row"
    run -O"\"$path\""
    rc=$?
    if [ "$outcome" = refused ]; then
      [ $rc = 1 ] || fail "folder link $path: exit code $rc, expected 1"
      [ "$(last_line)" = "$(write_error "$path")" ] || fail "folder link $path: $(last_line)"
      [ -z "$(ls -A folder-victim)" ] || fail "folder link $path: $(ls -A folder-victim) made"
    else
      [ $rc = 0 ] || fail "folder link $path: exit code $rc, expected 0: $(last_line)"
      cmp -s folder-victim/KLOV.MSG REF.MSG || fail "folder link $path: no bulletin behind it"
      rm -f folder-victim/KLOV.MSG
    fi
  done
  "$hist" make "$fixtures/two.csv" folders/planted/OUT.HIS 2> err.txt
  rc=$?
  [ $rc = 2 ] || fail "klov-hist through a planted folder link: exit code $rc"
  [ "$(cat err.txt)" = "klov-hist: cannot write folders/planted/OUT.HIS: Permission denied" ] ||
    fail "klov-hist through a planted folder link: $(cat err.txt)"
  [ -z "$(ls -A folder-victim)" ] || fail "klov-hist through a planted folder link: file made"

  # klov-hist takes the same rules.
  printf 'secret' > shared/hist-victim
  ln -s ../shared/hist-victim links1/OUT.HIS && chown -h $nobody links1/OUT.HIS
  "$hist" make "$fixtures/two.csv" links1/OUT.HIS 2> err.txt
  rc=$?
  [ $rc = 2 ] || fail "klov-hist through a planted link: exit code $rc"
  [ "$(cat err.txt)" = "klov-hist: cannot write links1/OUT.HIS: Permission denied" ] ||
    fail "klov-hist through a planted link: $(cat err.txt)"
  [ "$(cat shared/hist-victim)" = secret ] || fail "klov-hist through a planted link: target changed"
  [ -L links1/OUT.HIS ] || fail "klov-hist through a planted link: the link was replaced"
else
  echo "skipped: the link rows need root to act as other users"
fi

# ---- 2. Devices and FIFOs ----
# A character device is written as it stands: as root, a node of the null device made here
# (a fault then costs the machine nothing); else /dev/null itself.
null=/dev/null
if [ $root = 1 ] && mknod -m 666 null.dev c 1 3 2> /dev/null; then null=$work/null.dev; fi
run -O"\"$null\""
rc=$?
[ $rc = 0 ] && [ -c "$null" ] || fail "$null: exit code $rc, or it is no device any more"
"$hist" make "$fixtures/two.csv" "$null" || fail "klov-hist make to $null failed"
[ -c "$null" ] || fail "klov-hist make replaced $null"
"$hist" filter HIST.HIS "$null" || fail "klov-hist filter to $null failed"
[ -c "$null" ] || fail "klov-hist filter replaced $null"

mkfifo pipe.msg
cat pipe.msg > from-pipe.msg &
reader=$!
run -O'"pipe.msg"'
rc=$?
wait $reader
[ $rc = 0 ] || fail "FIFO with a reader: exit code $rc"
cmp -s from-pipe.msg REF.MSG || fail "FIFO with a reader: the reader did not get the bulletin"
[ -p pipe.msg ] || fail "FIFO with a reader: it is no FIFO any more"

# /dev/stdout on a pipe: the bulletin comes first, the console's report after it.
"$klov" -D'"HIST.HIS"' -O'"/dev/stdout"' -C < /dev/null | cat > stdout.txt
rc=${PIPESTATUS[0]}
[ $rc = 0 ] || fail "/dev/stdout on a pipe: exit code $rc"
cmp -s <(head -c "$(stat -c %s REF.MSG)" stdout.txt) REF.MSG ||
  fail "/dev/stdout on a pipe: no bulletin on the pipe"

if [ $root = 1 ] && truncate -s 1M disk.img && loop=$(losetup -f --show disk.img 2> /dev/null); then
  ln -s "$loop" disk.msg
  run -O'"disk.msg"'
  rc=$?
  [ $rc = 1 ] || fail "block device: exit code $rc"
  [ "$(last_line)" = "$(write_error disk.msg)" ] || fail "block device: $(last_line)"
  [ -z "$(tr -d '\0' < disk.img | head -c 1)" ] || fail "block device: it was written"
  losetup -d "$loop"
  loop=""
else
  echo "skipped: no loop device for the block device check"
fi

# ---- 3. Breaks wherever a run waits ----
# Waits at most a second for the process to end; false when it is still running.
ends_within_a_second() {
  local i
  for i in $(seq 40); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.025
  done
  return 1
}
mkfifo idle.fifo
truncate -s 102000000 MILLION.HIS
chmod 666 MILLION.HIS
break_rows=(
  # signal | what blocks | the arguments
  "INT  | a bulletin FIFO without a reader | -D'\"HIST.HIS\"' -O'\"idle.fifo\"'"
  "TERM | a bulletin FIFO that is not read | -D'\"MILLION.HIS\"' -O'\"held.fifo\"' -A"
)
mkfifo held.fifo
exec 5<> held.fifo  # a reader that never reads
printf 'previous\r\n' > previous.msg
for row in "${break_rows[@]}"; do
  IFS='|' read -r signal what arguments <<< "$row"
  signal=${signal// /}
  what=$(echo $what)
  eval "args=($arguments)"
  cp previous.msg KLOV.MSG
  "$klov" "${args[@]}" > out.txt 2>&1 < /dev/null &
  pid=$!
  sleep 0.5
  kill -"$signal" $pid
  ends_within_a_second $pid || { fail "$what: still running a second after SIG$signal"; kill -KILL $pid; }
  wait $pid
  rc=$?
  [ $rc = 255 ] || fail "$what: exit code $rc, expected 255"
  [ "$(tail -n 1 out.txt)" = '^C' ] || fail "$what: no ^C line: $(tail -n 2 out.txt)"
  cmp -s KLOV.MSG previous.msg || fail "$what: the previous bulletin changed"
  [ -z "$(leftovers .)" ] || fail "$what: temporary files left: $(leftovers .)"
done
exec 5<&-
rm -f MILLION.HIS
# An input that is no regular file (a FIFO, a device, a folder) counts as missing: the run
# ends at once with the file's message and exit code 2, and nothing waits on it or reads it.
mkdir -p a.folder
absent_rows=(
  # what | the arguments
  "a history FIFO without a writer  | -D'\"idle.fifo\"'"
  "a template FIFO without a writer | -D'\"HIST.HIS\"' -T'\"idle.fifo\"'"
  "a header FIFO without a writer   | -D'\"HIST.HIS\"' -H'\"idle.fifo\"'"
  "a template that is a device      | -D'\"HIST.HIS\"' -T'\"/dev/zero\"'"
  "a header that is a device        | -D'\"HIST.HIS\"' -H'\"/dev/zero\"'"
  "a history that is a device       | -D'\"/dev/zero\"'"
  "a history that is a folder       | -D'\"a.folder\"'"
)
for row in "${absent_rows[@]}"; do
  IFS='|' read -r what arguments <<< "$row"
  what=$(echo $what)
  eval "args=($arguments)"
  cp previous.msg KLOV.MSG
  timeout 5 "$klov" "${args[@]}" > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 2 ] || fail "$what: exit code $rc, expected 2"
  grep -q 'exist, or is not available' out.txt || fail "$what: no missing-file message: $(tail -n 2 out.txt)"
  cmp -s KLOV.MSG previous.msg || fail "$what: the previous bulletin changed"
done
rmdir a.folder
# A standard output that is not read (its pipe full): the console text is lost, and the
# break still ends the run.
mkfifo console.fifo
exec 6<> console.fifo
dd if=/dev/zero of=console.fifo bs=4096 count=64 oflag=nonblock 2> /dev/null
cp previous.msg KLOV.MSG
"$klov" -D'"HIST.HIS"' -O'"idle.fifo"' > console.fifo 2>&1 < /dev/null &
pid=$!
sleep 0.5
kill -INT $pid
ends_within_a_second $pid || { fail "full standard output: still running after SIGINT"; kill -KILL $pid; }
wait $pid
rc=$?
[ $rc = 255 ] || fail "full standard output: exit code $rc, expected 255"
cmp -s KLOV.MSG previous.msg || fail "full standard output: the previous bulletin changed"
exec 6<&-

# ---- 4. The owner and mode of a replaced file ----
mode_rows=(
  # tool  mode-before  owner  mode-after
  "klov   640          0      640"
  "klov   6777         $nobody 777"
  "klov   1600         $nobody 600"
  "make   600          0      600"
  "filter 2640         $nobody 640"
)
for row in "${mode_rows[@]}"; do
  read -r tool before owner after <<< "$row"
  [ $root = 1 ] || owner=$(id -u)
  printf 'previous\r\n' > MODE.OUT && chown "$owner" MODE.OUT && chmod "$before" MODE.OUT
  case $tool in
    klov) run -O'"MODE.OUT"' ;;
    make) "$hist" make "$fixtures/two.csv" MODE.OUT ;;
    filter) "$hist" filter HIST.HIS MODE.OUT ;;
  esac
  rc=$?
  [ $rc = 0 ] || fail "$tool over a file of mode $before: exit code $rc"
  got=$(stat -c '%a %u' MODE.OUT)
  [ "$got" = "$after $owner" ] || fail "$tool over a file of mode $before: mode and owner $got"
done
rm -f MODE.OUT
(umask 027 && run -O'"NEW.MSG"') && [ "$(stat -c %a NEW.MSG)" = 640 ] ||
  fail "a new bulletin does not take the umask: $(stat -c %a NEW.MSG 2> /dev/null)"

# ---- 5. Nothing can be made beside the target ----
if [ $root = 1 ]; then
  # A folder the user may not write in, with a bulletin the user may write: built in the
  # temporary folder and copied over it.
  mkdir -m 755 locked
  printf 'previous\r\n' > locked/B.MSG && chmod 666 locked/B.MSG
  inode=$(stat -c %i locked/B.MSG)
  as $nobody "$klov" -D"\"$work/HIST.HIS\"" -O'"locked/B.MSG"' -C > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 0 ] || fail "locked folder: exit code $rc: $(last_line)"
  cmp -s locked/B.MSG REF.MSG || fail "locked folder: the bulletin was not copied over"
  [ "$(stat -c '%i %a' locked/B.MSG)" = "$inode 666" ] || fail "locked folder: not the same file"
  # ... but not when the temporary folder takes nothing either.
  mkdir -m 755 no-temp
  printf 'previous\r\n' > locked/B.MSG
  TMPDIR=$work/no-temp as $nobody "$klov" -D"\"$work/HIST.HIS\"" -O'"locked/B.MSG"' -C \
    > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 1 ] || fail "locked folder, no temporary folder: exit code $rc"
  [ "$(last_line)" = "$(write_error locked/B.MSG)" ] || fail "no temporary folder: $(last_line)"
  [ "$(cat locked/B.MSG)" = $'previous\r' ] || fail "no temporary folder: the bulletin changed"
else
  echo "skipped: the locked-folder checks need root to act as another user"
fi

# Small file systems: one without a free inode, and full ones. A bulletin of 20,000 lines
# (some 900 KB) meets them.
{ head -n 1 "$fixtures/twenty.csv"
  for i in $(seq 0 19999); do echo "$i,2026-12-01,10:00:00,2:280/$i.0,Node $i,Somewhere,0,30,100,200,0"; done
} > big.csv
"$hist" make big.csv BIG.HIS && chmod 666 BIG.HIS
"$klov" -D'"BIG.HIS"' -O'"BIGREF.MSG"' -C > out.txt
small_fs() {  # mount point, options
  mkdir -p "$1" && mount -t tmpfs -o "$2" tmpfs "$1" 2> /dev/null && mounts+=("$1")
}
if [ $root = 1 ] && small_fs inodes size=4m,nr_inodes=2; then
  # The folder holds its one file; no inode is left for a temporary file beside it.
  printf 'previous\r\n' > inodes/B.MSG
  "$klov" -D'"BIG.HIS"' -O'"inodes/B.MSG"' -C > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 0 ] || fail "no free inode: exit code $rc: $(last_line)"
  cmp -s inodes/B.MSG BIGREF.MSG || fail "no free inode: the bulletin was not copied over"
  # A target file system without the room: the room is reserved before the copy, and the
  # target is cut back to its old length when it cannot be.
  small_fs full size=256k
  printf 'previous\r\n' > full/B.MSG && chmod 666 full/B.MSG && chmod 755 full
  as $nobody "$klov" -D"\"$work/BIG.HIS\"" -O'"full/B.MSG"' -C > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 1 ] || fail "full target: exit code $rc"
  [ "$(last_line)" = "$(write_error full/B.MSG)" ] || fail "full target: $(last_line)"
  [ "$(cat full/B.MSG)" = $'previous\r' ] || fail "full target: the bulletin changed"
  # A temporary folder without the room: nothing reaches the target.
  small_fs tiny-temp size=64k
  TMPDIR=$work/tiny-temp as $nobody "$klov" -D"\"$work/BIG.HIS\"" -O'"locked/B.MSG"' -C \
    > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 1 ] || fail "full temporary folder: exit code $rc"
  [ "$(cat locked/B.MSG)" = $'previous\r' ] || fail "full temporary folder: the bulletin changed"
  [ -z "$(ls -A tiny-temp)" ] || fail "full temporary folder: files left: $(ls -A tiny-temp)"
  # A run that fails before the copy leaves the target's mode as it was, setuid and setgid
  # included; a run that copies drops those two.
  printf 'previous\r\n' > inodes/B.MSG && chmod 6750 inodes/B.MSG
  TMPDIR=$work/tiny-temp "$klov" -D'"BIG.HIS"' -O'"inodes/B.MSG"' -C > out.txt 2>&1 < /dev/null
  rc=$?
  [ $rc = 1 ] || fail "full temporary folder, no free inode: exit code $rc"
  [ "$(stat -c %a inodes/B.MSG) $(cat inodes/B.MSG)" = $'6750 previous\r' ] ||
    fail "full temporary folder, no free inode: the target is now $(stat -c %a inodes/B.MSG)"
  "$klov" -D'"BIG.HIS"' -O'"inodes/B.MSG"' -C > out.txt 2>&1 < /dev/null
  [ "$(stat -c %a inodes/B.MSG)" = 750 ] || fail "no free inode: mode $(stat -c %a inodes/B.MSG)"
else
  echo "skipped: the small file systems need a tmpfs mount"
fi

# ---- 6. Durability: the data reaches the disk before the rename, the folder after ----
if command -v strace > /dev/null; then
  strace -f -o trace.txt -e trace=fdatasync,fsync,renameat,rename,renameat2 \
    "$klov" -D'"HIST.HIS"' -O'"DURABLE.MSG"' -C > out.txt 2>&1 < /dev/null
  calls=$(grep -oE '(fdatasync|fsync|renameat2?|rename)\(' trace.txt | tr -d '(' | tr '\n' ' ')
  [ "$calls" = "fdatasync renameat fsync " ] || fail "durable replace: the calls were: $calls"
else
  echo "skipped: no strace for the durability check"
fi

# ---- 7. A run killed with SIGKILL leaves no temporary file ----
truncate -s 17179869184 HUGE.HIS
chmod 666 HUGE.HIS
cp previous.msg KLOV.MSG
"$klov" -D'"HUGE.HIS"' -A -C > out.txt 2>&1 < /dev/null &
pid=$!
sleep 0.5
kill -KILL $pid
wait $pid 2> /dev/null
cmp -s KLOV.MSG previous.msg || fail "SIGKILL: the previous bulletin changed"
[ -z "$(leftovers .)" ] || fail "SIGKILL: temporary files left: $(leftovers .)"
"$hist" filter HUGE.HIS FILTERED.HIS 2> /dev/null &
pid=$!
sleep 0.5
kill -KILL $pid
wait $pid 2> /dev/null
[ -z "$(leftovers .)" ] || fail "klov-hist and SIGKILL: temporary files left: $(leftovers .)"
[ -e FILTERED.HIS ] && fail "klov-hist and SIGKILL: an output appeared"
rm -f HUGE.HIS

[ $failed = 0 ] && echo "output tests passed"
exit $failed
