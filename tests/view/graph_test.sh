#!/usr/bin/env bash
# The example graphs read back through klov-view in every form: sessions of a few hours
# summed by klov-hist totals --by hour and listed by klov with examples/HOURS.TPL, and the
# bytes of three days with examples/DAYS.TPL. The bars (full blocks 0xDB, a left half block
# 0xDD) must come out as the same cells on the terminal, in --utf8, in the HTML page, in the
# ANSI file, and in every other dialect's codes read back. With "ansilove", the ANSI file of
# the hour graph is drawn by ansilove and the bars' cells probed: a full block in its colour,
# a half block coloured on its left only, no bar in black.
#
#   graph_test.sh KLOV KLOV_HIST KLOV_VIEW EXAMPLES [ansilove PNG_PROBE]
set -u
klov=$1
hist=$2
view=$3
examples=$(cd "$4" && pwd)
mode=${5:-forms}
probe=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-graph.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
plain() { sed 's/\x1b\[[0-9;]*m//g' | tr -d '\r'; }
# bar N HALF WIDTH: N full blocks, a left half block when HALF is 1, blanks up to WIDTH
# cells, in UTF-8.
bar() {
  local s="" i
  for ((i = 0; i < $1; i++)); do s+="█"; done
  [ "$2" = 1 ] && s+="▌"
  for ((i = $1 + $2; i < $3; i++)); do s+=" "; done
  printf '%s' "$s"
}

# Sessions at 00:10 (one), 02:xx (three, one failed) and 09:xx (two) over two days.
cat >calls.csv <<'CSV'
Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU
0,2027-01-01,00:00:00,0:0/0.0,,,0,0,0,0,0
1,2027-01-01,00:10:00,1:229/426.0,,,0,30,100,200,0
2,2027-01-01,02:30:00,2:240/5853.0,,,0,30,0,2048,0
3,2027-01-01,02:45:00,1:229/426.0,,,1,10,0,0,0
4,2027-01-01,09:05:00,1:229/426.0,,,0,40,1500,500,0
5,2027-01-02,02:10:00,2:240/5853.0,,,0,40,1024,1024,0
6,2027-01-03,09:40:00,1:229/426.0,,,0,60,81920,0,0
CSV
"$hist" make calls.csv CALLS.HIS || exit 1
"$hist" totals --by hour CALLS.HIS HOURS.HIS || exit 1
"$hist" totals --by day CALLS.HIS DAYS.HIS || exit 1
cp "$examples/HOURS.TPL" "$examples/HOURHEAD.MSG" "$examples/DAYS.TPL" "$examples/DAYHEAD.MSG" . ||
  exit 1
"$klov" -D'"HOURS.HIS"' -T'"HOURS.TPL"' -H'"HOURHEAD.MSG"' -O'"HOURS.MSG"' -A -C >/dev/null ||
  fail "klov with HOURS.TPL"
"$klov" -D'"DAYS.HIS"' -T'"DAYS.TPL"' -H'"DAYHEAD.MSG"' -O'"DAYS.MSG"' -A -C >/dev/null ||
  fail "klov with DAYS.TPL"

if [ "$mode" = ansilove ]; then
  if ! command -v ansilove >/dev/null; then
    echo "skipped: ansilove is not installed (the Debian package ansilove)"
    exit 77
  fi
  "$view" --ans HOURS.MSG >hours.ans || fail "--ans"
  "$view" --html HOURS.MSG >page.html || fail "--html"
  ansilove -q -o hours.png hours.ans >ansilove.log 2>&1
  [ -s hours.png ] && [ ! -s ansilove.log ] || { echo "FAIL: ansilove: $(cat ansilove.log)"; exit 1; }
  green=$(sed -n 's/^\.f10{[a-z-]*:#\([0-9a-f]\{6\}\)}$/\1/p' page.html)
  [ -n "$green" ] || fail "no .f10 in the page's stylesheet"
  # at X_IN_CELL COLUMN ROW COLOUR: the pixel X_IN_CELL (0 to 7) across the cell, halfway down.
  at() {
    "$probe" hours.png expect $((($2 - 1) * 8 + $1)) $((($3 - 1) * 16 + 8)) "$4" ||
      fail "cell $2,$3 at $1 is not $4"
  }
  # Row 5 is 00:00 (13 full blocks from column 8, a half in 21), row 7 is 02:00 (40 full
  # blocks, columns 8 to 47), row 6 is 01:00 (no bar), row 14 is 09:00 (26 and a half).
  at 4 8 5 "$green"
  at 4 20 5 "$green"
  at 1 21 5 "$green"
  at 6 21 5 000000
  at 4 22 5 000000
  at 4 8 6 000000
  at 4 8 7 "$green"
  at 4 47 7 "$green"
  at 4 48 7 000000
  at 4 33 14 "$green"
  at 2 34 14 "$green"
  at 6 34 14 000000
  [ $failed = 0 ] && echo ok
  exit $failed
fi

# --utf8: the bars as the half cells of the sessions (1, 3 and 2 of 3) give them.
"$view" --utf8 HOURS.MSG >hours.utf8 || fail "--utf8"
expect_row() {  # expect_row FILE START ROW
  local got
  got=$(plain <"$1" | grep "^ $2 ")
  [ "$got" = "$3" ] || fail "$1: the row of $2 reads
'$got', expected
'$3'"
}
expect_row hours.utf8 00:00 " 00:00 $(bar 13 1 40)      1      0       30"
expect_row hours.utf8 01:00 " 01:00 $(bar 0 0 40)      0      0        0"
expect_row hours.utf8 02:00 " 02:00 $(bar 40 0 40)      3      1       80"
expect_row hours.utf8 09:00 " 09:00 $(bar 26 1 40)      2      0      100"
[ "$(plain <hours.utf8 | grep -c '^ [0-2][0-9]:00 ')" = 24 ] || fail "not 24 hours"
# The days: 4348, 2048 and 81920 bytes of 81920 over a bar of 20: 2.1, 1 and 40 half cells.
"$view" --utf8 DAYS.MSG >days.utf8 || fail "--utf8 of the days"
expect_row days.utf8 2027-01-01 " 2027-01-01 $(bar 1 0 20)     4    1       1600       2748   110"
expect_row days.utf8 2027-01-02 " 2027-01-02 $(bar 0 1 20)     1    0       1024       1024    40"
expect_row days.utf8 2027-01-03 " 2027-01-03 $(bar 20 0 20)     1    0      81920          0    60"

for bulletin in HOURS DAYS; do
  "$view" --utf8 $bulletin.MSG | plain >$bulletin.text
  # The terminal form: the same cells, in colour (the bars in bright green).
  "$view" --color=always $bulletin.MSG >$bulletin.tty || fail "$bulletin on the terminal"
  plain <$bulletin.tty | cmp -s - $bulletin.text || fail "$bulletin on the terminal shows other text"
  grep -q $'\x1b\\[0;92;49m█' $bulletin.tty || fail "$bulletin on the terminal: no bright green bar"
  # The page: as many block and half-block characters as the text.
  "$view" --html $bulletin.MSG >$bulletin.html || fail "--html of $bulletin"
  for glyph in 2588:█ 258c:▌; do
    page=$(grep -io "&#x${glyph%%:*};" $bulletin.html | wc -l)
    text=$(grep -o "${glyph#*:}" $bulletin.text | wc -l)
    [ "$page" = "$text" ] && [ "$text" -gt 0 ] ||
      fail "$bulletin's page has $page of U+${glyph%%:*}, its text $text"
  done
  # The ANSI file: the bars as code page 437 bytes, the text without its codes.
  "$view" --ans --no-sauce $bulletin.MSG >$bulletin.ans || fail "--ans of $bulletin"
  sed 's/\x1b\[[0-9;]*m//g; s/\r$//' $bulletin.ans | iconv -f CP437 -t UTF-8 >$bulletin.ans.text ||
    fail "iconv of $bulletin.ans"
  cmp -s $bulletin.ans.text $bulletin.text || fail "$bulletin's ANSI file holds other text"
  # Every other dialect, read back: the same text, and but for WWIV's fewer colours the
  # same colours.
  "$view" --utf8 $bulletin.MSG >$bulletin.same
  for dialect in pipe synchronet pcboard wildcat wwiv mystic; do
    "$view" --to $dialect $bulletin.MSG >$bulletin.$dialect 2>/dev/null || fail "--to $dialect"
    "$view" --codes $dialect --utf8 $bulletin.$dialect >back.utf8 || fail "--codes $dialect"
    plain <back.utf8 | cmp -s - $bulletin.text || fail "$bulletin in $dialect reads back other text"
    if [ $dialect != wwiv ]; then
      cmp -s back.utf8 $bulletin.same || fail "$bulletin in $dialect reads back other colours"
    fi
  done
done

[ $failed = 0 ] && echo ok
exit $failed
