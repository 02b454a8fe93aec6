#!/usr/bin/env bash
# The example templates on values as wide as the history holds them: the demo's bulletins
# (scripts/demo.sh, as `make demo` runs it) show the four-digit net and the eight-digit
# counter of examples/OUTBOUND.csv whole, in the files and on klov-view's screen; and
# KLOV.TPL shows a record number of 6 and of 7 digits, an address of 5 digits in each part
# and counters of 10 digits whole.
#
#   examples_test.sh PROGRAMS
set -u
programs=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
examples=$source_dir/examples
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

bash "$source_dir/scripts/demo.sh" "$programs" "$work/demo" > "$work/demo.out" 2>&1 < /dev/null ||
  fail "the demo: $(tail -n 3 "$work/demo.out")"
# What a cut would change: the net 5020 cut to 502, the counter 98765432 to 9876543.
for bulletin in KLOV.MSG LINKS.MSG; do
  for value in '2:5020/1234.0' ' 98765432 '; do
    grep -qaF -- "$value" "$work/demo/$bulletin" || fail "$bulletin lacks '$value' whole"
  done
done
[ "$(grep -caF '2:5020/1234.0' "$work/demo.out")" -ge 2 ] ||
  fail "the demo's screen does not show 2:5020/1234.0 in both bulletins"

# A history of two records (0 and 1) whose record 1 is moved to index N in a sparse file:
# klov lists only the last record (-L"1"), so that nothing else is read.
printf '%s\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,2026-12-01,00:00:00,0:0/0.0,,,0,0,0,0,0' \
  '1,2026-12-15,19:02:11,65535:65535/65535.65535,"Widest BBS","Far",0,1810,2147483647,1234567890,60' \
  > "$work/wide.csv"
"$programs/klov-hist" make "$work/wide.csv" "$work/wide.his" > /dev/null || fail "klov-hist make"
cp "$examples/KLOV.TPL" "$work/"
for n in 222147 1234567; do
  head -c 102 "$work/wide.his" > "$work/n.his"
  truncate -s $((n * 102)) "$work/n.his"
  tail -c 102 "$work/wide.his" >> "$work/n.his"
  (cd "$work" && "$programs/klov" -D'"n.his"' -T'"KLOV.TPL"' -O'"N.MSG"' -L'"1"' -C \
    > /dev/null) || fail "record $n: klov failed"
  line=$(sed -n 2p "$work/N.MSG" | tr -d '\r')
  # Each value whole: no digit on either side of it (a colour code ends in a letter).
  for value in "$n" 2147483647 1234567890; do
    grep -qE "(^|[^0-9])$value([^0-9]|\$)" <<< "$line" || fail "record $n: $value not whole in: $line"
  done
  # The address comes last, after its colour code.
  case $line in *'`0365535:65535/65535.65535') ;; *) fail "record $n: address not whole in: $line" ;; esac
done

[ $failed = 0 ] && echo "examples test passed"
exit $failed
