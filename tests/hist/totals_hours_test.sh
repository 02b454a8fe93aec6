#!/usr/bin/env bash
# klov-hist totals --by hour on the built program, over a period that crosses both changes of
# Central European summer time: a binkleyforce history (UTC starts) imported in that zone,
# then summed by the hour of the day that each session's local start shows. The night of
# the spring change has no 02:00 hour, the night of the autumn change two; the hours without
# a session are there at 0; the zone of the totals run itself changes nothing; the sums
# of the hours are those of the days.
#
#   totals_hours_test.sh KLOV_HIST
set -u
hist=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-hours.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# rows FILE: the CSV rows of FILE's entries, without the header row and record 0.
rows() { "$hist" dump --csv "$1" | awk 'NR > 2' | tr -d '\r'; }

# Sessions every half hour from 00:00 to 02:00 UTC on 2026-03-29 and on 2026-10-25, each of
# 60 seconds, 10 bytes received and 1 sent; the last one of each night failed.
: >history
for night in 1774742400 1792886400; do
  for half in 0 1 2 3 4; do
    rc=0
    [ "$half" = 4 ] && rc=22
    printf 'tcpip,2:280/%d,%d,60,O,%d,1,0,0,0,0,10\n' "$half" $((night + half * 1800)) "$rc" >>history
  done
done

# hours FILE: FILE's 24 hours of 2026-03-29, each as "HH sessions failed seconds R E", those
# without a session left out.
hours() {
  rows "$1" | awk -F, '$2 != "2026-03-29" || $3 !~ /:00:00$/ { print "bad row " $0 }
    $11 != 0 || $7 != 0 { print substr($3, 1, 2), $11, $7, $8, $9, $10 }
    END { if (NR != 24) print NR " rows" }'
}

export TZ=CET-1CEST,M3.5.0,M10.5.0/3
"$hist" import --year 2026 history CALLS.HIS 2>err.txt || fail "import: $(cat err.txt)"
"$hist" totals --by hour --from 2026-03-29 CALLS.HIS HOURS.HIS 2>err.txt ||
  fail "totals --by hour: $(cat err.txt)"
# Spring: 01:00 01:30 CET, then 03:00 03:30 04:00 CEST. Autumn: 02:00 02:30 CEST, 02:00
# 02:30 CET, 03:00 CET.
expected='01 2 0 120 20 2
02 4 0 240 40 4
03 3 1 180 30 3
04 1 1 60 10 1'
got=$(hours HOURS.HIS)
[ "$got" = "$expected" ] || fail "hours in Central Europe: got
$got
expected
$expected"
# Every row is there, the empty ones at 0, dated the period's first day at its hour.
[ "$(rows HOURS.HIS | sed -n '1p;3p;24p')" = "1,2026-03-29,00:00:00,0:0/0.0,,,0,0,0,0,0
3,2026-03-29,02:00:00,0:0/0.0,,,0,240,40,4,4
24,2026-03-29,23:00:00,0:0/0.0,,,0,0,0,0,0" ] || fail "rows: $(rows HOURS.HIS | sed -n '1p;3p;24p')"

# The totals read the starts as stored: in another zone they come out the same.
TZ=UTC "$hist" totals --by hour --from 2026-03-29 CALLS.HIS UTC.HIS || fail "totals in UTC"
cmp -s HOURS.HIS UTC.HIS || fail "totals --by hour depends on the zone it runs in"
if [ -e /usr/share/zoneinfo/Europe/Berlin ]; then
  TZ=Europe/Berlin "$hist" import --year 2026 history BERLIN.HIS || fail "import in Europe/Berlin"
  cmp -s CALLS.HIS BERLIN.HIS || fail "Europe/Berlin imports other starts than its POSIX rule"
fi
# Imported in UTC, the same sessions fall in the hours 00 to 02.
TZ=UTC "$hist" import --year 2026 history UTCCALLS.HIS || fail "import in UTC"
TZ=UTC "$hist" totals --by hour --from 2026-03-29 UTCCALLS.HIS UTC.HIS || fail "totals in UTC"
expected='00 4 0 240 40 4
01 4 0 240 40 4
02 2 2 120 20 2'
got=$(hours UTC.HIS)
[ "$got" = "$expected" ] || fail "hours in UTC: got
$got
expected
$expected"

# The hours' sums are the days' sums.
sums() { rows "$1" | awk -F, '{ u += $11; t += $7; l += $8; r += $9; e += $10 } END { print u, t, l, r, e }'; }
"$hist" totals --by day CALLS.HIS DAYS.HIS || fail "totals --by day"
[ "$(sums HOURS.HIS)" = "$(sums DAYS.HIS)" ] ||
  fail "the hours sum to $(sums HOURS.HIS), the days to $(sums DAYS.HIS)"
[ "$(sums HOURS.HIS)" = "10 2 600 100 10" ] || fail "sums: $(sums HOURS.HIS)"

# Without --from, the hours are dated the first day of IN's period, its record 0's.
"$hist" totals --by hour CALLS.HIS FIRST.HIS || fail "totals --by hour without --from"
first=$(rows CALLS.HIS | head -1)
"$hist" dump --csv CALLS.HIS | awk -F, 'NR == 2 { print $2 }' >day0.txt
[ "$(rows FIRST.HIS | cut -d, -f2 | sort -u)" = "$(cat day0.txt)" ] ||
  fail "hours not dated record 0's day $(cat day0.txt) (first entry $first)"

exit $failed
