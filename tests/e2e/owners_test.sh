#!/usr/bin/env bash
# Root's runs in a folder that another user owns: the user nobody owns the folder (not
# sticky, so the kernel's protected-symlinks rule lets root follow its links) and plants
# links there into a folder that only root may enter, with the names the runs write. No
# program follows them: klov ends with its write error and the reason, exit code 1;
# klov-hist's make, filter, totals and import (with --update too) with the reason, exit
# code 2; root's folder is untouched and the links stay. Links that stay within nobody's own
# files are followed, and root's own file in nobody's folder is replaced as before.
#
#   owners_test.sh KLOV KLOV_HIST
set -u
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root, to run where the user nobody owns the folder"
  exit 77
fi
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-owners.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
klov=$1
hist=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
nobody=65534
unsafe="refused: one user's folder or link leads into another user's files"

# Root's inputs.
mkdir in
"$hist" make "$fixtures/twenty.csv" in/HIST.HIS || exit 1
sed 's/$/\r/' "$fixtures/listing.tpl" > in/KLOV.TPL
printf '%s\n' '+ 01 Mar 10:00:00 [7] incoming session with a.example [192.0.2.1]' \
  '+ 01 Mar 10:00:30 [7] done (from 1:2/3, OK, S/R: 1/0 (0/10 bytes))' > in/binkd.log

# Root's folder, 0700, with files of the names the runs write.
mkdir -m 700 vault
printf "root's bulletin\r\n" > vault/KLOV.MSG
cp in/HIST.HIS vault/OUT.HIS
vault_state() { (cd vault && find . -printf '%p %i %s %m %U\n' | sort && sha256sum ./*); }
before=$(vault_state)

# Nobody's folder: a link at the output's name (absolute text) and a link for a folder on
# the way (relative text, on through ".." into root's folder), and nobody's own folder
# with a link to it.
mkdir home home/mine
ln -s "$work/vault/KLOV.MSG" home/KLOV.MSG
ln -s "$work/vault/OUT.HIS" home/OUT.HIS
ln -s ../vault home/v
ln -s mine home/to-mine
chown -h $nobody:$nobody home home/mine home/KLOV.MSG home/OUT.HIS home/v home/to-mine

# check WHAT EXPECTED_CODE EXPECTED_MESSAGE CODE: the run's exit code and message, root's
# folder as it was, nobody's links still there and nothing new beside them.
check() {
  local what=$1 code=$2 message=$3 rc=$4 link
  [ "$rc" = "$code" ] || fail "$what: exit code $rc, expected $code: $(cat out.txt)"
  grep -qxF -- "$message" out.txt || fail "$what: no line '$message' in: $(cat out.txt)"
  [ "$(vault_state)" = "$before" ] || fail "$what: root's folder changed"
  for link in KLOV.MSG OUT.HIS v to-mine; do
    [ -L "home/$link" ] || fail "$what: the link $link was replaced"
  done
  [ "$(ls -A home | tr '\n' ' ')" = "KLOV.MSG OUT.HIS mine to-mine v " ] ||
    fail "$what: nobody's folder holds $(ls -A home | tr '\n' ' ')"
}

for out in home/OUT.HIS home/v/OUT.HIS; do
  "$hist" make "$fixtures/two.csv" "$out" > out.txt 2>&1
  check "make $out" 2 "klov-hist: cannot write $out: $unsafe" $?
  "$hist" filter --active in/HIST.HIS "$out" > out.txt 2>&1
  check "filter $out" 2 "klov-hist: cannot write $out: $unsafe" $?
  "$hist" totals in/HIST.HIS "$out" > out.txt 2>&1
  check "totals $out" 2 "klov-hist: cannot write $out: $unsafe" $?
  "$hist" import --format binkd-log in/binkd.log "$out" > out.txt 2>&1
  check "import $out" 2 "klov-hist: cannot write $out: $unsafe" $?
  # --update's read of OUT, its lock and its write take the same walk.
  "$hist" import --update --format binkd-log in/binkd.log "$out" > out.txt 2>&1
  check "import --update $out" 2 "klov-hist: cannot lock $out: $unsafe" $?
done
for out in home/KLOV.MSG home/v/KLOV.MSG; do
  "$klov" -D"\"$work/in/HIST.HIS\"" -T"\"$work/in/KLOV.TPL\"" -O"\"$out\"" -C > out.txt 2>&1 < /dev/null
  rc=$?
  check "klov $out" 1 "klov: $out: $unsafe" $rc
  [ "$(tail -n 1 out.txt)" = "ERROR: Unable to write the output bulletin: $out" ] ||
    fail "klov $out: the last line is $(tail -n 1 out.txt)"
done

# Within nobody's own files the link is followed; root's own file in nobody's folder (the
# bulletin of root's earlier run) is replaced.
"$hist" make "$fixtures/two.csv" home/to-mine/OUT.HIS || fail "make through nobody's own link: exit code $?"
[ -f home/mine/OUT.HIS ] || fail "make through nobody's own link: no file behind it"
for run in 1 2; do
  "$klov" -D"\"$work/in/HIST.HIS\"" -T"\"$work/in/KLOV.TPL\"" -O'"home/ROOTS.MSG"' -C > out.txt 2>&1 < /dev/null ||
    fail "klov's own bulletin in nobody's folder, run $run: exit code $?: $(tail -n 1 out.txt)"
  [ "$(stat -c %U home/ROOTS.MSG)" = root ] || fail "run $run: the bulletin is not root's"
done

[ $failed = 0 ] && echo "owners tests passed"
exit $failed
