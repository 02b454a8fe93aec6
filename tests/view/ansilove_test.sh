#!/usr/bin/env bash
# klov-view --ans read by an independent renderer: ansilove draws the ANSI file of a bulletin
# of solid blocks to a PNG, and the middle of known cells must have the colours that the
# HTML page of the same bulletin gives them in its stylesheet. The same bulletin written in
# each of the four dialects must give the same ANSI file.
#
#   ansilove_test.sh KLOV_VIEW PNG_PROBE FIXTURE_DIR
#
# fixtures/view/blocks.* have four equal rows of 80 cells: 20 full blocks (0xDB) in red, 20
# in cyan, 20 blanks in black on green and 20 full blocks in yellow, then a pause code.
# ansilove draws cells of 8 by 16 pixels; the rows are full, so each ends by the wrap. The
# same cells in iCE mode are checked on a bulletin with a bright background.
set -u
view=$1
probe=$2
fixtures=$(cd "$3" && pwd)

if ! command -v ansilove > /dev/null; then
  echo "skipped: ansilove is not installed (the Debian package ansilove)"
  exit 77
fi
if [ ! -x "$probe" ]; then
  echo "skipped: png_probe was not built (it needs zlib, the Debian package zlib1g-dev)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-ansilove.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$view" --ans "$fixtures/blocks.bul" > "$work/blocks.ans" || { echo "FAIL: klov-view --ans"; exit 1; }
"$view" --html "$fixtures/blocks.bul" > "$work/page.html" || { echo "FAIL: klov-view --html"; exit 1; }
"$view" --ans --no-sauce "$fixtures/blocks.bul" > "$work/telegard.ans" || exit 1
for dialect in pipe synchronet pcboard wildcat mystic; do
  "$view" --ans --no-sauce --codes "$dialect" "$fixtures/blocks.$dialect" > "$work/$dialect.ans"
  cmp -s "$work/telegard.ans" "$work/$dialect.ans" || fail "--codes $dialect gives another file"
done

# One bulletin in each dialect: ansilove draws its ANSI file without a complaint.
for file in blocks.bul blocks.pipe blocks.synchronet blocks.pcboard blocks.wildcat hearts.wwiv \
  blocks.mystic; do
  dialect=${file#*.}
  case $file in blocks.bul) dialect=telegard ;; hearts.wwiv) dialect=wwiv ;; esac
  "$view" --ans --codes "$dialect" "$fixtures/$file" > "$work/each.ans" || fail "--ans of $file"
  if ! ansilove -q -o "$work/each.png" "$work/each.ans" > "$work/each.log" 2>&1 ||
    [ -s "$work/each.log" ] || [ ! -s "$work/each.png" ]; then
    fail "ansilove on the ANSI file of $file: $(head -3 "$work/each.log")"
  fi
done

ansilove -q -o "$work/out.png" "$work/blocks.ans" > "$work/ansilove.log" 2>&1
if [ ! -s "$work/out.png" ]; then
  echo "FAIL: ansilove made no image"
  cat "$work/ansilove.log"
  exit 1
fi

# Four full rows of 80 cells and nothing else: a row that took a line too many (a CR LF
# after the wrap) would make the box taller.
box=$("$probe" "$work/out.png" box 000000) || { echo "FAIL: the image shows nothing"; exit 1; }
[ "$box" = "0 0 639 63" ] || fail "the cells take $box, expected 0 0 639 63"

# The colour of a class in the page's stylesheet: "f4" gives the RRGGBB of .f4{color:...}.
page_colour() {
  sed -n "s/^\.$1{[a-z-]*:#\([0-9a-f]\{6\}\)}$/\1/p" "$work/page.html"
}
# expect COLUMN ROW CLASS: the middle of the cell (both from 1) has the class's colour.
expect() {
  local colour
  colour=$(page_colour "$3")
  [ -n "$colour" ] || { fail "no .$3 in the page's stylesheet"; return; }
  "$probe" "$work/out.png" expect $((($1 - 1) * 8 + 4)) $((($2 - 1) * 16 + 8)) "$colour" ||
    fail "cell $1,$2 is not .$3 ($colour)"
}
expect 1 1 f4     # red
expect 10 2 f4
expect 30 3 f3    # cyan
expect 50 2 b2    # a blank on a green background
expect 70 3 f14   # yellow
expect 80 4 f14

# iCE colours: fixtures/view/ice.bul has ten blanks after `9E (blue background, top bit
# set). With --ice the SAUCE record carries the non-blink flag, which ansilove reports, and
# drawn in iCE mode the blanks have the page's bright blue (.b9); without it, no flag, and
# the blue of .b1 (ansilove draws no blink).
for mode in ice blink; do
  flag=0b00000000
  class=b1
  options=()
  if [ $mode = ice ]; then flag=0b00000001; class=b9; options=(--ice); fi
  "$view" "${options[@]}" --ans "$fixtures/ice.bul" > "$work/$mode.ans" || fail "--ans of ice.bul"
  "$view" "${options[@]}" --html "$fixtures/ice.bul" > "$work/page.html" || fail "--html of ice.bul"
  ansilove -o "$work/$mode.png" "$work/$mode.ans" > "$work/ansilove.log" 2>&1
  if grep -q '^Flags: ' "$work/ansilove.log"; then
    grep -q "^Flags: $flag" "$work/ansilove.log" ||
      fail "$mode: ansilove reads $(grep '^Flags: ' "$work/ansilove.log"), expected $flag"
  fi
  [ $mode = ice ] && ansilove -i -q -o "$work/$mode.png" "$work/$mode.ans" > /dev/null 2>&1
  expect_in() {  # expect_in PNG COLUMN ROW CLASS
    local colour
    colour=$(page_colour "$4")
    "$probe" "$1" expect $((($2 - 1) * 8 + 4)) $((($3 - 1) * 16 + 8)) "$colour" ||
      fail "$mode: cell $2,$3 is not .$4 ($colour)"
  }
  expect_in "$work/$mode.png" 5 1 "$class"
done

# Code page 866: the ANSI file of a bulletin of Cyrillic text and box drawing, drawn with
# ansilove's cp866 font, is the picture of the same text that iconv turned into code page 866
# (an independent table), and not that of the default code page 437 font. ansilove reads the
# SAUCE record's font name back.
text='Станция Москва, Санкт-Петербург ─ Ёё №'
printf '%s\r\n' "$text" | iconv -f UTF-8 -t CP866 > "$work/ru.txt" || fail "iconv to CP866"
cp "$work/ru.txt" "$work/ru.bul"
"$view" --charset cp866 --ans "$work/ru.bul" > "$work/ru.ans" || fail "--charset cp866 --ans"
ansilove -q -f cp866 -o "$work/ru-iconv.png" "$work/ru.txt" > /dev/null 2>&1
ansilove -q -o "$work/ru-iconv-437.png" "$work/ru.txt" > /dev/null 2>&1
# An ansilove without the font draws an unknown font's text in the default one.
if cmp -s "$work/ru-iconv.png" "$work/ru-iconv-437.png"; then
  echo "note: this ansilove has no cp866 font; the code page 866 drawing is not checked"
else
  ansilove -f cp866 -o "$work/ru.png" "$work/ru.ans" > "$work/ru.log" 2>&1 || fail "ansilove -f cp866"
  grep -q '^Tinfos: IBM VGA 866' "$work/ru.log" ||
    fail "ansilove reads the SAUCE font as '$(grep '^Tinfos' "$work/ru.log")'"
  cmp -s "$work/ru.png" "$work/ru-iconv.png" ||
    fail "the cp866 drawing differs from that of iconv's code page 866 bytes"
fi

[ $failed = 0 ] && echo "ok"
exit $failed
