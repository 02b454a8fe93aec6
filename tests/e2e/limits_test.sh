#!/usr/bin/env bash
# klov and klov-hist under the limits a host sets and without the features some file systems
# lack: few file descriptors, a small largest file size, a small address space, FIFOs and
# hard links that another user planted at an output's path, no fallocate, no O_TMPFILE, a
# huge input to klov-hist dump, and a full device. Each run either does its whole work or
# fails with its message and leaves the old output as it was. The checks that need other
# users or a mount run only as root; the others run as anyone.
#
#   limits_test.sh KLOV KLOV_HIST NO_FS_FEATURES
set -u
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
. "$(dirname "$0")/../support/scratch.sh"
scratch_folder limits

# The programs are copied where every user may run them.
mkdir bin
cp "$1" bin/klov && cp "$2" bin/klov-hist && cp "$3" bin/no_fs_features && chmod 755 bin bin/*
klov=$work/bin/klov
hist=$work/bin/klov-hist
nofs=$work/bin/no_fs_features

failed=0
fail() { echo "FAIL: $*"; failed=1; }
note() { echo "skipped: $*"; }
root=0
[ "$(id -u)" = 0 ] && root=1
nobody=65534
as() {
  local uid=$1
  shift
  if [ "$uid" = "$(id -u)" ]; then "$@"; else setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; fi
}
can_switch=0
[ $root = 1 ] && command -v setpriv > /dev/null && can_switch=1
sanitized=0
grep -qaE '__(asan|tsan|msan)_init' "$klov" && sanitized=1
# A program linked with the shared runtimes (the default; KLOV_STATIC=ON links statically)
# is started by the dynamic loader, which needs a descriptor and room in the address space
# for each library before klov runs at all.
dynamic=0
grep -qaE 'ld-linux[-a-z0-9_]*\.so' "$klov" && dynamic=1
# True when the run never got to klov: the loader failed (exit code 127, its message).
loader_failed() {
  [ $dynamic = 1 ] && [ "$1" = 127 ] && grep -q 'error while loading shared libraries' out.txt
}
# Runs the command under one ulimit, with no descriptor open but the standard three (what
# the test's own runner leaves open would shift the limit). The command's standard error is
# the caller's (through descriptor 9); the shell's report of a signal that ends it is not
# shown.
limited() {
  local option=$1 value=$2
  shift 2
  {
    (
      exec 2>&9
      for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] && eval "exec $fd>&-"
      done
      ulimit "$option" "$value" || exit 125
      exec "$@"
    )
  } 9>&2 2> /dev/null
}
crlf() { sed 's/$/\r/'; }
write_error() { printf 'ERROR: Unable to write the output bulletin: %s\n' "$1"; }
last_line() { tail -n 1 out.txt; }
# Named temporary files beside the file NAME in the folder, on one line.
leftovers() { find "$1" -maxdepth 1 -name ".$2.??????" -printf '%f ' | head -c 200; }
# Removes them, so that the next run starts without them.
drop_leftovers() { find "$1" -maxdepth 1 -name ".$2.??????" -delete; }
# Waits up to two seconds for a file of the pattern to appear; false when none did.
appears() {
  local i
  for i in $(seq 80); do
    compgen -G "$1" > /dev/null && return 0
    sleep 0.025
  done
  return 1
}
# Waits up to five seconds for the process to end; false when it is still running.
ends() {
  local i
  for i in $(seq 200); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.025
  done
  return 1
}

# The inputs, open for reading and writing to every user (the option checks ask for both);
# lower-case names, which the error box shows in capitals.
"$hist" make "$fixtures/twenty.csv" hist.his || exit 1
crlf < "$fixtures/listing.tpl" > klov.tpl
printf 'header line\r\n' > head.msg
truncate -s 20400 big.his  # 200 idle records: with -A a bulletin of some 9 KB
chmod 666 hist.his klov.tpl head.msg big.his
printf 'previous bulletin\r\n' > previous.msg
inputs=(-D'"hist.his"' -T'"klov.tpl"' -C)
"$klov" "${inputs[@]}" -O'"REF.MSG"' > out.txt || { echo "no reference bulletin"; exit 1; }
"$klov" "${inputs[@]}" -H'"head.msg"' -O'"REFH.MSG"' > out.txt || { echo "no reference"; exit 1; }
"$klov" -D'"big.his"' -T'"klov.tpl"' -A -C -O'"BIGREF.MSG"' > out.txt || { echo "no reference"; exit 1; }
[ "$(stat -c %s BIGREF.MSG)" -gt 4096 ] || { echo "the big bulletin is too small"; exit 1; }
# A binkd log of 40 sessions: a history of 4182 bytes.
for i in $(seq 10 49); do
  printf '+ 01 Dec 10:%02d:00 [7] incoming session with n%s.example [192.0.2.1]\n' "$i" "$i"
  printf '+ 01 Dec 10:%02d:30 [7] done (from 2:280/%s, OK, S/R: 1/0 (0/10 bytes))\n' "$i" "$i"
done > sessions.log
printf 'old history' > old.his

# ---- a. Few file descriptors ----
# With 3 to 8 descriptors each open of the history, template or header fails in one of the
# runs (with 3 already the check that the history exists). A run ends with exit code 0 and
# the bulletin of a run without the limit, or with exit code 1 and the old bulletin: after
# an input's open, with the error box that names the input in capitals. A dynamically linked
# klov cannot start with no descriptor free (3): the loader says so and klov never runs,
# which must leave the old bulletin as it was too.
boxed_input() {  # the upper-case paths the box may show
  local name
  for name in "$@"; do
    grep -A 2 'Unable to Read From:' out.txt | grep -qF "$name" && return 0
  done
  return 1
}
for n in 3 4 5 6 7 8; do
  for header in without with; do
    what="ulimit -n $n, $header a header"
    args=("${inputs[@]}")
    ref=REF.MSG
    if [ $header = with ]; then args+=(-H'"head.msg"'); ref=REFH.MSG; fi
    cp previous.msg KLOV.MSG
    limited -n $n "$klov" "${args[@]}" > out.txt 2> err.txt < /dev/null
    rc=$?
    # A program linked with shared libraries may not even start with so few descriptors:
    # the loader's failure is not klov's.
    if [ $rc = 127 ] && grep -q 'error while loading shared libraries' err.txt; then
      note "$what: the dynamic loader cannot start the program"
      continue
    fi
    case $rc in
      0) [ -s err.txt ] && fail "$what: exit code 0, but standard error holds $(head -n 1 err.txt)"
         cmp -s KLOV.MSG $ref ||
           fail "$what: exit code 0, but the bulletin is not the one of a run without the limit ($(stat -c %s KLOV.MSG) bytes, not $(stat -c %s $ref))" ;;
      1)
        cmp -s KLOV.MSG previous.msg || fail "$what: exit code 1, and the old bulletin changed"
        if grep -q 'File Access Error!' out.txt; then
          boxed_input HIST.HIS KLOV.TPL HEAD.MSG || fail "$what: the error box names no input"
          grep -q ': Too many open files$' err.txt ||
            fail "$what: standard error does not give the reason: $(head -n 1 err.txt)"
        elif [ "$(last_line)" != "$(write_error KLOV.MSG)" ]; then
          fail "$what: exit code 1 without the error box or the write error: $(last_line)"
        fi
        ;;
      *)
        if [ $n = 3 ] && loader_failed $rc; then
          cmp -s KLOV.MSG previous.msg || fail "$what: the loader failed, and the old bulletin changed"
        else
          fail "$what: exit code $rc: $(last_line)"
        fi
        ;;
    esac
    [ -z "$(leftovers . KLOV.MSG)" ] || fail "$what: temporary files left: $(leftovers . KLOV.MSG)"
    drop_leftovers . KLOV.MSG
  done
done

# ---- b. A small largest file size ----
# With ulimit -f 1 (1024 bytes) no output fits: a write fails, and no run is ended by
# SIGXFSZ (exit code 153).
size_rows=(
  # tool  | the output
  "klov   | KLOV.MSG"
  "make   | OUT.HIS"
  "import | OUT.HIS"
)
for row in "${size_rows[@]}"; do
  IFS='|' read -r tool target <<< "$row"
  tool=${tool// /}
  target=${target// /}
  what="ulimit -f 1, $tool"
  case $tool in
    klov)
      cp previous.msg KLOV.MSG
      old=previous.msg
      limited -f 1 "$klov" -D'"big.his"' -T'"klov.tpl"' -A -C > out.txt 2>&1 < /dev/null
      ;;
    make)
      cp old.his OUT.HIS
      old=old.his
      limited -f 1 "$hist" make "$fixtures/twenty.csv" OUT.HIS > out.txt 2> err.txt < /dev/null
      ;;
    import)
      cp old.his OUT.HIS
      old=old.his
      limited -f 1 "$hist" import --year 2026 sessions.log OUT.HIS > out.txt 2> err.txt < /dev/null
      ;;
  esac
  rc=$?
  if [ $rc = 153 ]; then
    fail "$what: ended by SIGXFSZ (exit code 153) instead of failing the write"
  elif [ $tool = klov ]; then
    [ $rc = 1 ] || fail "$what: exit code $rc, expected 1"
    [ "$(last_line)" = "$(write_error KLOV.MSG)" ] || fail "$what: $(last_line)"
  else
    [ $rc != 0 ] && [ $rc -lt 128 ] || fail "$what: exit code $rc, expected a failure"
    case $(head -n 1 err.txt) in
      "klov-hist: "*) ;;
      *) fail "$what: no message of klov-hist: $(head -n 1 err.txt)" ;;
    esac
  fi
  cmp -s "$target" $old || fail "$what: the old $target changed"
  [ -z "$(leftovers . "$target")" ] || fail "$what: temporary files left: $(leftovers . "$target")"
  drop_leftovers . "$target"
done

# ---- c. A small address space ----
# With ulimit -v 20000 (KB) klov lists the twenty records as without the limit. At 10000 it
# may run out of memory, but says so: it is never ended by a signal. A dynamically linked
# klov may not even be loaded at 10000, and then the loader says so.
if [ $sanitized = 1 ]; then
  note "the address space limits: a sanitizer build reserves more than any limit allows"
else
  for limit in 20000 10000; do
    what="ulimit -v $limit"
    cp previous.msg KLOV.MSG
    limited -v $limit "$klov" "${inputs[@]}" > out.txt 2>&1 < /dev/null
    rc=$?
    if [ $rc = 0 ]; then
      cmp -s KLOV.MSG REF.MSG || fail "$what: exit code 0, but not the bulletin of a run without the limit"
    elif [ $limit = 10000 ] && loader_failed $rc; then
      cmp -s KLOV.MSG previous.msg || fail "$what: the loader failed, and the old bulletin changed"
    elif [ $limit = 10000 ] && [ $rc = 1 ]; then
      grep -q 'Out of memory' out.txt || fail "$what: exit code 1 without saying it is out of memory: $(last_line)"
      cmp -s KLOV.MSG previous.msg || fail "$what: the old bulletin changed"
    elif [ $rc -ge 128 ]; then
      fail "$what: ended by signal $((rc - 128)) (exit code $rc)"
    else
      fail "$what: exit code $rc: $(last_line)"
    fi
  done
fi

# ---- d. FIFOs ----
# Where another user planted a FIFO at the bulletin's path in a sticky folder that every user
# may write in, root's klov refuses it without opening it: it neither waits for a reader nor
# gives one anything. The runner's own FIFO there is written as it stands. A FIFO as the
# history that klov-hist import --update reads first does not hold the run.
mkdir -m 1777 shared
# Lets a reader of the FIFO that still waits for a writer go: it gets the end of the data.
release() { exec 7<> "$1"; exec 7>&-; }
fifo_rows=(
  # FIFO owner | a reader | outcome
  "another     | none     | refused"
  "another     | waiting  | refused"
  "runner      | waiting  | written"
)
for row in "${fifo_rows[@]}"; do
  IFS='|' read -r owner reader outcome <<< "$row"
  owner=${owner// /}
  reader=${reader// /}
  outcome=${outcome// /}
  if [ "$owner" = another ]; then who="another user's"; else who="the runner's own"; fi
  what="$who FIFO at the bulletin's path, reader $reader"
  if [ "$owner" = another ] && [ $can_switch = 0 ]; then
    note "$what: needs root and setpriv to plant it as another user"
    continue
  fi
  uid=$(id -u)
  [ "$owner" = another ] && uid=$nobody
  rm -f shared/KLOV.MSG got.txt opened.txt released
  as $uid mkfifo shared/KLOV.MSG || { fail "$what: no FIFO made"; continue; }
  reader_pid=""
  if [ "$reader" = waiting ]; then
    # The reader notes whether its open came back before this shell let it go: only an open
    # by klov makes it come back earlier.
    (exec 8< shared/KLOV.MSG && { [ -e released ] || : > opened.txt; } && cat <&8 > got.txt) &
    reader_pid=$!
  fi
  timeout 10 "$klov" "${inputs[@]}" -O'"shared/KLOV.MSG"' > out.txt 2>&1 < /dev/null
  rc=$?
  if [ -n "$reader_pid" ]; then
    : > released
    release shared/KLOV.MSG
    wait $reader_pid
  fi
  if [ $rc = 124 ]; then
    fail "$what: klov still waited after 10 seconds"
  elif [ "$outcome" = refused ]; then
    [ $rc = 1 ] || fail "$what: exit code $rc, expected 1"
    [ "$(last_line)" = "$(write_error shared/KLOV.MSG)" ] || fail "$what: $(last_line)"
    [ -s got.txt ] && fail "$what: the reader got $(stat -c %s got.txt) bytes"
    [ -e opened.txt ] && fail "$what: klov opened it"
  else
    [ $rc = 0 ] || fail "$what: exit code $rc: $(last_line)"
    cmp -s got.txt REF.MSG || fail "$what: the reader did not get the bulletin"
  fi
  [ -p shared/KLOV.MSG ] || fail "$what: it is no FIFO any more"
  [ "$(ls -A shared)" = KLOV.MSG ] || fail "$what: files were left: $(ls -A shared)"
done
rm -f shared/KLOV.MSG
# klov-hist import --update with a FIFO as OUT, which nobody writes.
head -n 2 sessions.log > x.log
mkfifo update.fifo
timeout 10 "$hist" import --update --year 2026 x.log update.fifo > out.txt 2> err.txt < /dev/null
rc=$?
what="klov-hist import --update into a FIFO"
if [ $rc = 124 ]; then
  fail "$what: still waiting after 10 seconds"
else
  [ $rc != 0 ] && [ $rc -lt 128 ] || fail "$what: exit code $rc, expected a failure"
  case $(head -n 1 err.txt) in
    "klov-hist: "*) ;;
    *) fail "$what: no message of klov-hist: $(head -n 1 err.txt)" ;;
  esac
fi
[ -p update.fifo ] || fail "$what: it is no FIFO any more"
rm -f update.fifo

# ---- e. Hard links ----
# A bulletin that the user may write, in a folder the user may not write in, that is one of
# two names of the same file: copying over it would change the other name's file too.
if [ $can_switch = 1 ]; then
  mkdir -m 755 linked
  cp previous.msg linked/KLOV.MSG
  chown $nobody linked/KLOV.MSG
  ln linked/KLOV.MSG linked/OTHER.MSG
  as $nobody "$klov" -D"\"$work/hist.his\"" -T"\"$work/klov.tpl\"" -O'"linked/KLOV.MSG"' -C \
    > out.txt 2>&1 < /dev/null
  rc=$?
  what="a bulletin with two hard links, in a folder of root's"
  [ $rc = 1 ] || fail "$what: exit code $rc, expected 1"
  [ "$(last_line)" = "$(write_error linked/KLOV.MSG)" ] || fail "$what: $(last_line)"
  cmp -s linked/KLOV.MSG previous.msg || fail "$what: KLOV.MSG changed"
  cmp -s linked/OTHER.MSG previous.msg || fail "$what: the other link, OTHER.MSG, changed"
  [ "$(stat -c %h linked/KLOV.MSG)" = 2 ] || fail "$what: the file has $(stat -c %h linked/KLOV.MSG) links now"
else
  note "the hard link check needs root and setpriv to run klov as another user"
fi

# The launcher must take the calls away here, or f and g would show nothing.
launcher=1
if ! launcher_error=$("$nofs" --no-fallocate --no-tmpfile -- true 2>&1); then
  launcher=0
  note "f and g: no_fs_features cannot take the calls away here: $launcher_error"
fi

# ---- f. The copy over the target without fallocate ----
# In a folder the user may not write in, the bulletin is built in the temporary folder and
# copied over the target, whose room is reserved first: by posix_fallocate's own emulation
# where the file system has no fallocate, which reads the target's blocks that hold data
# (the old bulletin is longer than the new one). The target keeps its owner, group and mode.
if [ $can_switch = 1 ] && [ $launcher = 1 ]; then
  mkdir -m 755 locked
  mkdir -m 1777 tmp
  for i in $(seq 500); do printf 'previous bulletin, line %s\r\n' "$i"; done > locked/KLOV.MSG
  chown $nobody:0 locked/KLOV.MSG
  chmod 664 locked/KLOV.MSG
  inode=$(stat -c %i locked/KLOV.MSG)
  TMPDIR=$work/tmp as $nobody "$nofs" --no-fallocate -- "$klov" -D"\"$work/hist.his\"" \
    -T"\"$work/klov.tpl\"" -O'"locked/KLOV.MSG"' -C > out.txt 2>&1 < /dev/null
  rc=$?
  what="the copy without fallocate"
  [ $rc = 0 ] || fail "$what: exit code $rc: $(last_line)"
  cmp -s locked/KLOV.MSG REF.MSG || fail "$what: the bulletin was not copied over the target"
  got=$(stat -c '%i %u %g %a' locked/KLOV.MSG)
  [ "$got" = "$inode $nobody 0 664" ] ||
    fail "$what: inode, owner, group and mode are $got, expected $inode $nobody 0 664"
  [ -z "$(ls -A tmp)" ] || fail "$what: files left in the temporary folder: $(ls -A tmp)"
elif [ $launcher = 1 ]; then
  note "the copy without fallocate needs root and setpriv to run klov as another user"
fi

# ---- g. Breaks without O_TMPFILE ----
# Without unnamed files the output is made beside its target under a random name. A break
# while a run waits on a FIFO ends it with exit code 255, nothing left beside the target and
# the old output as it was. The FIFO has no writer (the open waits), or a writer that wrote
# the first lines and holds it open (the next read waits). klov-hist make makes its output
# after it has opened its input; klov-hist import reads its sources before it makes OUT, so
# it waits on the FIFO's open with nothing made. klov never waits on one: a template or
# header that is a FIFO counts as missing, and the run ends at once with exit code 2, the
# old bulletin as it was and nothing left beside it.
if [ $launcher = 1 ]; then
  for fifo in header template; do
    what="klov given a $fifo FIFO with a writer, no O_TMPFILE"
    rm -f idle.fifo
    mkfifo idle.fifo
    exec 5<> idle.fifo
    printf 'first header line\r\n' >&5
    cp previous.msg KLOV.MSG
    case $fifo in
      header) args=(-D'"hist.his"' -T'"klov.tpl"' -H'"idle.fifo"' -C) ;;
      *) args=(-D'"hist.his"' -T'"idle.fifo"' -C) ;;
    esac
    timeout 5 "$nofs" --no-tmpfile -- "$klov" "${args[@]}" > out.txt 2>&1 < /dev/null
    rc=$?
    exec 5>&-
    [ $rc = 2 ] || fail "$what: exit code $rc, expected 2"
    cmp -s KLOV.MSG previous.msg || fail "$what: the old KLOV.MSG changed"
    [ -z "$(leftovers . KLOV.MSG)" ] || fail "$what: temporary files left: $(leftovers . KLOV.MSG)"
    drop_leftovers . KLOV.MSG
  done
  rm -f idle.fifo
fi
break_rows=(
  # tool | signal | the FIFO                   | the output made by then
  "make   | TERM | input, a writer, no end     | yes"
  "make   | HUP  | input, a writer, no end     | yes"
  "make   | HUP  | input, no writer            | no"
  "import | TERM | input, no writer            | no"
  "import | HUP  | input, no writer            | no"
)
if [ $launcher = 1 ]; then
  for row in "${break_rows[@]}"; do
    IFS='|' read -r tool signal fifo made <<< "$row"
    tool=${tool// /}
    signal=${signal// /}
    fifo=$(echo $fifo)
    made=${made// /}
    what="$tool waiting on its $fifo, SIG$signal, no O_TMPFILE"
    rm -f idle.fifo
    mkfifo idle.fifo
    case $fifo in *"a writer"*) exec 5<> idle.fifo ;; esac  # held open by this shell
    case $tool in
      klov)
        target=KLOV.MSG
        cp previous.msg KLOV.MSG
        old=previous.msg
        case $fifo in
          header*) args=(-D'"hist.his"' -T'"klov.tpl"' -H'"idle.fifo"' -C) ;;
          *) args=(-D'"hist.his"' -T'"idle.fifo"' -C) ;;
        esac
        case $fifo in *"a writer"*) printf 'first header line\r\n' >&5 ;; esac
        "$nofs" --no-tmpfile -- "$klov" "${args[@]}" > out.txt 2>&1 < /dev/null &
        ;;
      make)
        target=OUT.HIS
        cp old.his OUT.HIS
        old=old.his
        case $fifo in *"a writer"*) head -n 2 "$fixtures/twenty.csv" >&5 ;; esac
        "$nofs" --no-tmpfile -- "$hist" make idle.fifo OUT.HIS > out.txt 2> err.txt < /dev/null &
        ;;
      import)
        target=OUT.HIS
        cp old.his OUT.HIS
        old=old.his
        "$nofs" --no-tmpfile -- "$hist" import --format binkd-log --year 2026 idle.fifo OUT.HIS \
          > out.txt 2> err.txt < /dev/null &
        ;;
    esac
    pid=$!
    if [ "$made" = yes ]; then appears ".$target.??????"; else sleep 0.5; fi
    kill -"$signal" $pid 2> /dev/null || fail "$what: it had ended before the signal"
    ends $pid || { fail "$what: still running 5 seconds after SIG$signal"; kill -KILL $pid; }
    wait $pid 2> /dev/null  # without the shell's report of the signal
    rc=$?
    exec 5>&-
    [ $rc = 255 ] || fail "$what: exit code $rc, expected 255"
    cmp -s $target $old || fail "$what: the old $target changed"
    [ -z "$(leftovers . $target)" ] || fail "$what: temporary files left: $(leftovers . $target)"
    drop_leftovers . $target
  done
  rm -f idle.fifo
fi

# ---- h. klov-hist dump of a huge input ----
# dump holds its output until the input has been read whole, in a scratch file of bounded
# size (the limit itself is checked by the unit tests). On an input without end, or a huge
# one, it ends with its message and removes the scratch file: here in a tmpfs of 64 MB,
# smaller than the limit, so the run ends when the tmpfs is full. Needs root for the mount.
dump_tmp=$work/dump-tmp
mkdir "$dump_tmp"
if [ $root = 1 ] && mount -t tmpfs -o size=64m tmpfs "$dump_tmp" 2> /dev/null; then
  mounts+=("$dump_tmp")
  truncate -s 17179869184 huge.his
  for input in /dev/zero huge.his; do
    what="klov-hist dump $input"
    TMPDIR=$dump_tmp timeout 120 "$hist" dump "$input" > /dev/null 2> err.txt < /dev/null
    rc=$?
    echo "$what: exit code $rc: $(head -n 1 err.txt)"
    [ $rc != 0 ] && [ $rc -lt 124 ] || fail "$what: exit code $rc, expected a failure"
    case $(head -n 1 err.txt) in
      "klov-hist: cannot keep the output in a scratch file"*) ;;
      *) fail "$what: not the scratch file's message: $(head -n 1 err.txt)" ;;
    esac
    [ -z "$(ls -A "$dump_tmp")" ] || fail "$what: files left in TMPDIR: $(ls -A "$dump_tmp" | head -3)"
    [ "$(df -k --output=used "$dump_tmp" | tail -n 1 | tr -d ' ')" -lt 1024 ] ||
      fail "$what: the scratch file still holds room in TMPDIR"
  done
  rm -f huge.his
else
  note "no tmpfs for klov-hist dump (it needs root): its scratch bound is left to the unit tests"
fi

# ---- i. A million records' bulletin to a full device ----
truncate -s 102000000 million.his
chmod 666 million.his
timeout 120 "$klov" -D'"million.his"' -T'"klov.tpl"' -O'"/dev/full"' -A -C > out.txt 2>&1 < /dev/null
rc=$?
[ $rc = 1 ] || fail "/dev/full: exit code $rc, expected 1"
[ "$(last_line)" = "$(write_error /dev/full)" ] || fail "/dev/full: $(last_line)"
rm -f million.his

[ $failed = 0 ] && echo "limits tests passed"
exit $failed
