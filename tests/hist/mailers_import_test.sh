#!/usr/bin/env bash
# klov-hist import of MBSE's mailer.hist, binkleyforce's history_file and ifcico's iflog on
# the built program, found from their bytes, with names from a nodelist (plain and gzipped),
# on import and on filter; the messages and exit codes of a nodelist that cannot be used;
# and every format of the usage text named in the man page and doc/import-formats.md.
#
#   mailers_import_test.sh KLOV_HIST
set -u
hist=$1
docs=$(cd "$(dirname "$0")/../../doc" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-mailers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# entries FILE EXPECTED: the CSV rows of FILE's entries.
entries() {
  local got
  got=$("$hist" dump --csv "$1" | awk 'NR > 2' | tr -d '\r')
  [ "$got" = "$2" ] || fail "$1: got
$got
expected
$2"
}
export TZ=CET-1CEST,M3.5.0,M10.5.0/3

# MBSE: the header, then an inbound session of 2:280/1 at 2026-03-29 00:30 UTC (01:30 CET),
# an hour long, 1000 bytes sent and 2000 received; no name or location.
z() { head -c "$1" /dev/zero; }
{
  z 157
  printf '\002\000\030\001\001\000\000\000fidonet'; z 121
  printf '\210\162\310\151\230\200\310\151\350\003\000\000\320\007\000\000'; z 4
  printf '\001'
} >mailer.hist
[ "$(wc -c <mailer.hist)" = 314 ] || fail "mailer.hist is $(wc -c <mailer.hist) bytes"
printf 'tcpip,2:280/2,1774747800,60,O,22,1,2,3,4,5,6\n' >history
cat >iflog <<'LOG'
Mar 29 03:40:00 local ifcico[9]: calling 2:280/3@fidonet (Node, addr 192.0.2.3:60179)
Mar 29 03:40:02 local ifcico[9]: call to 2:280/3@fidonet failed (rc=2)
LOG
cat >NODELIST.088 <<'LIST'
;A Nodelist of the test
Zone,2,Europe,Berlin,C,-Unpublished-,300,CM
Host,280,Net_280,Amsterdam,H,-Unpublished-,300,CM
,1,First_Node,Utrecht,S,-Unpublished-,300,CM
Hub,2,Second_Node,Delft,S,-Unpublished-,300,CM
Down,3,Third_Node,Leiden,S,-Unpublished-,300,CM
a line that is no node
LIST
gzip -c NODELIST.088 >NODELIST.gz

"$hist" import --year 2026 --verbose mailer.hist history iflog plain.his 2>err.txt ||
  fail "import: $(cat err.txt)"
[ "$(cat err.txt)" = "klov-hist: import: 3 sessions written, 2 of them failed, 0 skipped, 0 lines not understood" ] ||
  fail "import --verbose: $(cat err.txt)"
entries plain.his "1,2026-03-29,01:30:00,2:280/1.0,,,0,3600,2000,1000,0
2,2026-03-29,03:30:00,2:280/2.0,,,1,60,15,6,0
3,2026-03-29,03:40:00,2:280/3.0,,,1,2,0,0,0"

"$hist" import --year 2026 --verbose --nodelist NODELIST.gz mailer.hist history iflog named.his \
  2>err.txt || fail "import --nodelist: $(cat err.txt)"
[ "$(cat err.txt)" = "klov-hist: import: 3 sessions written, 2 of them failed, 0 skipped, 0 lines not understood, 6 texts from the nodelist, 1 nodelist lines skipped" ] ||
  fail "import --nodelist --verbose: $(cat err.txt)"
named="1,2026-03-29,01:30:00,2:280/1.0,First Node,Utrecht,0,3600,2000,1000,0
2,2026-03-29,03:30:00,2:280/2.0,Second Node,Delft,1,60,15,6,0
3,2026-03-29,03:40:00,2:280/3.0,Third Node,Leiden,1,2,0,0,0"
entries named.his "$named"
"$hist" filter --nodelist NODELIST.088 plain.his filtered.his || fail "filter --nodelist"
cmp -s named.his filtered.his || fail "filter --nodelist gave another file than import"

# A nodelist that cannot be used: nothing is written.
printf 'no nodes here\n' >EMPTY.LST
check() {
  local name=$1 rc=$2 err=$3
  shift 3
  "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" = "$rc" ] || fail "$name: exit code $got, expected $rc"
  [ "$(cat err.txt)" = "$err" ] || fail "$name: messages differ: $(cat err.txt)"
  [ ! -e never.his ] || fail "$name: wrote never.his"
}
check "a nodelist without nodes" 1 "klov-hist: EMPTY.LST: the nodelist names no node" \
  "$hist" import --nodelist EMPTY.LST history never.his
check "a missing nodelist" 2 "klov-hist: cannot read NONE: No such file or directory" \
  "$hist" filter --nodelist NONE plain.his never.his
# A packed nodelist is unpacked no further than its limit of 64 MB: a 100 MB one (a few
# hundred kilobytes packed) is refused with exit code 1 under a limit of 70 MB on the size
# of any file the run writes, its scratch file included, that an unpacking to the end would
# pass (the kernel would end the run with SIGXFSZ).
for packer in gzip bzip2 xz; do
  head -c 100000000 /dev/zero | tr '\0' 'x' | "$packer" -1 >"big.$packer"
  check "a $packer nodelist that unpacks past 64 MB" 1 \
    "klov-hist: big.$packer: larger than 64 MB; a nodelist is at most that" \
    bash -c 'ulimit -f 70000; exec "$@"' bash "$hist" import --nodelist "big.$packer" history never.his
done
[ -e never.his ] && fail "a nodelist too large wrote never.his"
check "--names without --nodelist" 1 "klov-hist: --names nodelist needs --nodelist
Try 'klov-hist import --help'." "$hist" import --names nodelist history never.his

# A large one-line-a-session history (some 4 MB, read in ranges on several processors) gives
# the entries that its pieces give, each small enough to be read line by line; a line that
# cannot be an entry near its end stops the run at its line number.
awk 'BEGIN { for (i = 0; i < 60000; i++) {
  printf "tcpip,2:280/%d,%d,%d,%s,%d,1,2,3,4,5,%d%s\n", i % 500, 1774744200 + 30 * i, i % 90,
    (i % 3 ? "LPI" : "O"), (i % 7 ? 0 : 22), i, (i % 11 ? "" : "\r")
  if (i % 997 == 0) print ""
  if (i % 1999 == 0) print "a line of another form" } }' >big.bforce
awk 'BEGIN { for (i = 0; i < 60000; i++)
  printf "tcpip,%d,%d,2:280/%d,%s,%d,%d\n", 1774744200 + 30 * i, i % 90, i % 500,
    (i % 3 ? "PLI1" : "O0"), i, 2 * i }' >big.qico
for big in big.bforce big.qico; do
  split -l 15000 "$big" "$big.part."
  "$hist" import --verbose "$big" whole.his 2>whole.err || fail "$big: $(cat whole.err)"
  "$hist" import --verbose "$big".part.* parts.his 2>parts.err || fail "$big parts: $(cat parts.err)"
  cmp -s whole.his parts.his || fail "$big: not the entries of its pieces"
  [ "$(cat whole.err)" = "$(cat parts.err)" ] || fail "$big: $(cat whole.err) / $(cat parts.err)"
  [ "$(($(wc -c <whole.his) / 102))" = 60001 ] || fail "$big: $(wc -c <whole.his) bytes"
done
sed 's/,1776514200,/,4294967296,/' big.bforce >bad.bforce
cmp -s big.bforce bad.bforce && fail "bad.bforce: no line was changed"
check "a bad line near the end of a large history" 1 \
  "klov-hist: bad.bforce:$(grep -n ',4294967296,' bad.bforce | cut -d: -f1): the start 4294967296 is out of range" \
  "$hist" import bad.bforce never.his
[ -e never.his ] && fail "a bad line wrote never.his"

# Every format of the usage text is named in the man page and in doc/import-formats.md.
formats=$("$hist" import --help | sed -n '/--format F/,/--direction/p' | awk 'NF > 1 && $1 !~ /^--/ { print $1 }')
[ "$(echo "$formats" | wc -l)" -ge 9 ] || fail "the usage lists: $formats"
for f in $formats; do
  grep -q "^\\.B $f\$" "$docs/klov-hist.1" || fail "klov-hist.1 does not list $f"
  grep -q "^| \`$f\` |" "$docs/import-formats.md" || fail "import-formats.md does not list $f"
done

[ $failed = 0 ] && echo "ok mailers_import_test"
exit $failed
