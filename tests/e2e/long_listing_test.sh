#!/usr/bin/env bash
# A listing long enough to be formatted on a pool of threads writes the same bulletin, the
# same console lines and the same exit code as the same run held to one processor, where it
# is listed record by record: every kind of entry, totals past 10^8, fitted values.
#
#   long_listing_test.sh KLOV KLOV_HIST
set -u
klov=$1
hist=$2
[ -n "$hist" ] || { echo "skipped: klov-hist not built"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-long.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# 30,000 records in an irregular mix of kinds, with large and negative counters.
awk 'BEGIN {
  print "Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU"
  for (i = 0; i < 30000; ++i) {
    k = (i * 7919) % 11
    r = k < 4 ? (i * 104729) % 2000000000 : (k == 4 ? -(i % 5) : 0)
    e = k % 3 == 0 ? (i * 31) % 900000 : 0
    printf "%d,1996-%02d-%02d,%02d:%02d:%02d,%d:%d/%d.%d,Caller %d,Place %d,%d,%d,%d,%d,%d\n",
      i, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, 1 + i % 4, 100 + i % 900,
      i % 400, i % 3, i % 97, i % 13, i % 4, 2400 + i % 31200, r, e, i % 3600
  }
}' > LONG.csv
"$hist" make LONG.csv LONG.HIS || exit 1
printf '%s\r\n' \
  '01 Calls since @HX @HW' \
  '02 @JL07@HV @JR24^@HA @JR16@HC @HM/@HD @HH:@HI @JL05@HN/@JR04@HO in @JL11@HR @JL14@HK' \
  '03 @JL07@HV @JR24^@HA @HZ:@HN/@HO.@HP out @JL11@HE @JR14^@HJ @HT @HL @HU' \
  '04 @HV @HA both @HR @HE @JL20@HK @JL20@HJ' \
  '05 @HV idle @JL03@HR' \
  '06 In all @HK received, @HJ sent' > LONG.TPL

for options in "" "-A" '-L"12000"'; do
  # shellcheck disable=SC2086
  taskset -c 0 "$klov" -D'"LONG.HIS"' -T'"LONG.TPL"' -O'"ONE.MSG"' $options > one.txt
  one_rc=$?
  # shellcheck disable=SC2086
  "$klov" -D'"LONG.HIS"' -T'"LONG.TPL"' -O'"POOL.MSG"' $options > pool.txt
  pool_rc=$?
  [ $one_rc = 0 ] && [ $pool_rc = 0 ] || fail "$options: exit codes $one_rc and $pool_rc"
  cmp -s ONE.MSG POOL.MSG || fail "$options: the bulletins differ"
  sed 's/ONE\.MSG/POOL.MSG/' one.txt | cmp -s - pool.txt || fail "$options: the console differs"
  [ "$(wc -c < POOL.MSG)" -gt 500000 ] || fail "$options: the bulletin is short"
done
exit $failed
