#!/usr/bin/env bash
# A remote's texts that carry the codes of every BBS dialect and control bytes, on the built
# programs: through klov-hist import in each format that holds texts (binkd's log and
# fdinhist, ifcico's log, MBSE's mailer.hist, a FrontDoor history) and as a nodelist's names
# for a format without texts (qico); then through klov --codes in each dialect, read back by
# klov-view in that dialect; and a bulletin whose text carries ESC, BEL, an xterm title and
# every dialect's introducers through klov-view --to each dialect.
#
#   hostile_texts_test.sh KLOV_HIST KLOV KLOV_VIEW
set -u
hist=$1
klov=$2
view=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export TZ=UTC0
failed=0
fail() { echo "FAIL: $*"; failed=1; }
dialects="telegard pipe synchronet pcboard wildcat wwiv mystic"

# The three remotes' names and locations, and what every import makes of them: control bytes
# "?", a backquote an apostrophe, a tilde before a letter or at the end a hyphen; the other
# dialects' codes are left to klov.
names=('|CL|PA|16|31Mystic' $'Evil\033[2J\033]0;owned\007' $'\001P\001L\0035@0F@ Bob')
places=('@X0F@CLS@@HANGUP@' '~SP`8F @POS:4294967297@' 'Ann~')
imported="|CL|PA|16|31Mystic,@X0F@CLS@@HANGUP@
Evil?[2J?]0;owned?,-SP'8F @POS:4294967297@
?P?L?5@0F@ Bob,Ann-"

# texts HISTORY WHAT: the history's names and locations are the imported ones.
texts() {
  local got
  got=$("$hist" dump --csv "$1" | tail -n +3 | tr -d '\r' | cut -d, -f5,6)
  [ "$got" = "$imported" ] || fail "$2: the texts are
$got"
}
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }
# padded TEXT WIDTH: the text and NUL bytes up to the width.
padded() {
  local n
  n=$(printf '%s' "$1" | LC_ALL=C wc -c)
  printf '%s' "$1"
  head -c $(($2 - n)) /dev/zero
}
# counted TEXT ROOM: a FrontDoor text, its length byte first.
counted() {
  printf "\\x$(printf %02x "$(printf '%s' "$1" | LC_ALL=C wc -c)")"
  padded "$1" "$2"
}
start=1709287200  # 2024-03-01 10:00:00

for i in 0 1 2; do
  n=$((i + 1))
  printf '+ 01 Mar 10:0%s:00 [%s] incoming session with h.example [192.0.2.1]\n' $n $n
  printf -- '- 01 Mar 10:0%s:00 [%s] SYS %s\n- 01 Mar 10:0%s:00 [%s] LOC %s\n' \
    $n $n "${names[$i]}" $n $n "${places[$i]}"
  printf '+ 01 Mar 10:0%s:10 [%s] done (from 1:1/%s@fidonet, OK, S/R: 0/1 (0/9 bytes))\n' $n $n $n
done > binkd.log
for i in 0 1 2; do
  n=$((i + 1))
  printf 'Mar  1 10:0%s:00 local ifcico[%s]: calling 1:1/%s@fidonet (x, addr 192.0.2.1:1)\n' $n $n $n
  printf 'Mar  1 10:0%s:01 local ifcico[%s]: remote   system: %s\n' $n $n "${names[$i]}"
  printf 'Mar  1 10:0%s:01 local ifcico[%s]: remote location: %s\n' $n $n "${places[$i]}"
  printf 'Mar  1 10:0%s:02 local ifcico[%s]: call to 1:1/%s@fidonet successful (rc=0)\n' $n $n $n
done > iflog
for i in 0 1 2; do
  u16 1; u16 1; u16 $((i + 1)); u16 0; padded fidonet 16
  u32 $((start + 60 * i)); u32 $((start + 60 * i + 10))
  padded "${names[$i]}" 32; padded "${places[$i]}" 40; u32 9; u32 0; u32 0
done > fdinhist
{
  head -c 157 /dev/zero
  for i in 0 1 2; do
    u16 1; u16 1; u16 $((i + 1)); u16 0; padded fidonet 13
    padded "${names[$i]}" 36; head -c 36 /dev/zero; padded "${places[$i]}" 36; head -c 7 /dev/zero
    u32 $((start + 60 * i)); u32 $((start + 60 * i + 10)); u32 0; u32 9; u32 0; printf '\001'
  done
} > mailer.hist
# A FrontDoor history, record 0 its header: the texts as a DOS mailer wrote them.
{
  for i in -1 0 1 2; do
    u16 2024; u16 3; u16 1; u16 10; u16 $((i + 1)); u16 0; u16 1; u16 1; u16 $((i + 1)); u16 0
    if [ "$i" -ge 0 ]; then
      counted "${names[$i]}" 30; counted "${places[$i]}" 37
    else
      head -c $((31 + 38)) /dev/zero
    fi
    printf '\000'; u16 10; u32 9; u32 0; u16 0
  done
} > HOSTILE.HIS
# qico's history holds no texts: the nodelist gives them (a blank is written "_").
for i in 0 1 2; do
  printf 'ttyS0,%s,10,1:1/%s@fidonet,I1,0,9\n' $((start + 60 * i)) $((i + 1))
done > history
{
  printf 'Zone,1,Z,Z,S,-Unpublished-,300,CM\n'
  for i in 0 1 2; do
    printf ',%s,%s,%s,S,-Unpublished-,300,CM\n' $((i + 1)) "${names[$i]// /_}" "${places[$i]}"
  done
} > NODELIST.001

for f in binkd-log:binkd.log ifcico:iflog binkd-fd:fdinhist mbse:mailer.hist fd:HOSTILE.HIS; do
  rm -f out.his
  "$hist" import --year 2024 --format "${f%%:*}" "${f#*:}" out.his 2> err.txt ||
    fail "import ${f%%:*}: exit code $?: $(cat err.txt)"
  texts out.his "import ${f%%:*}"
done
rm -f out.his
"$hist" import --year 2024 --format qico --nodelist NODELIST.001 history out.his 2> err.txt ||
  fail "import qico --nodelist: exit code $?: $(cat err.txt)"
texts out.his "the nodelist's names"
"$hist" import --year 2024 binkd.log CALLS.HIS 2> err.txt || fail "import: $(cat err.txt)"

# shows DIALECT BULLETIN: true when the bulletin, read in the dialect, shows a code: a colour
# or a placeholder (a span of the page), a pause, a cleared screen, or the end of the text
# before its last line.
shows() {
  "$view" --codes "$1" --html "$2" > page.html 2> view.err || fail "$1: klov-view --html: $(cat view.err)"
  "$view" --codes "$1" "$2" > plain.txt 2> view.err || fail "$1: klov-view: $(cat view.err)"
  grep -q '<span' page.html || grep -q '\[more\]' plain.txt || grep -q '────' plain.txt ||
    [ "$(tail -n 1 plain.txt)" != end ]
}
printf '%s\r\n' '01 Calls' '02 @HA|@HC|@JR04@HCSP' '06 end' > CALLS.TPL
for d in $dialects; do
  "$klov" -DCALLS.HIS -TCALLS.TPL -OCALLS.MSG -C --codes "$d" > klov.out 2>&1 ||
    fail "klov --codes $d: exit code $?: $(cat klov.out)"
  LC_ALL=C tr -d '\000-\011\013\014\016-\037\177' < CALLS.MSG | cmp -s - CALLS.MSG ||
    fail "klov --codes $d: a control byte in the bulletin"
  shows "$d" CALLS.MSG && fail "klov --codes $d: the remote's texts act as codes: $(cat plain.txt)"
done
# The same bulletin for Telegard, shown by a board of another dialect, does act: the check
# above sees what it is to see.
"$klov" -DCALLS.HIS -TCALLS.TPL -OTELEGARD.MSG -C > klov.out 2>&1 || fail "klov: $(cat klov.out)"
for d in pipe pcboard mystic; do
  shows "$d" TELEGARD.MSG || fail "a Telegard bulletin shows no code of $d"
done

# klov-view --to: no control byte of the text reaches any target, nor any of its
# introducers a code.
printf 'a\033[2J\033]0;owned\007 |CL|PA|16 @X0F@CLS@@HANGUP@ @0F@ \001P \0035 \177x\r\nend\r\n' \
  > TEXT.BUL
for d in $dialects; do
  "$view" --to "$d" TEXT.BUL > "to.$d" 2> view.err || fail "--to $d: exit code $?: $(cat view.err)"
  LC_ALL=C tr -d '\000-\011\013\014\016-\037\177' < "to.$d" | cmp -s - "to.$d" ||
    fail "--to $d: a control byte: $(od -c "to.$d" | head -3)"
  grep -q 'control characters of text written as ?' view.err || fail "--to $d: not counted: $(cat view.err)"
  shows "$d" "to.$d" && fail "--to $d: the text acts as codes: $(cat plain.txt)"
done

[ $failed = 0 ] && echo "ok hostile_texts_test"
exit $failed
