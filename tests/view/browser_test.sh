#!/usr/bin/env bash
# klov-view --html in a real browser: renders the page of a bulletin of solid blocks with
# headless Chromium to a PNG and checks the colour in the middle of known cells, so that a
# broken stylesheet fails.
#
#   browser_test.sh CHROMIUM KLOV_VIEW PNG_PROBE BULLETIN
#
# The bulletin (fixtures/view/blocks.bul) has four equal rows of 80 cells: 20 full blocks
# (0xDB) after `04 (red), 20 after `03 (cyan), 20 blanks after `20 (black on green) and 20
# full blocks after `0E (yellow), then the pause code. The page's background is black, so
# the box of the pixels that are not black is the block of cells; the cell size follows.
# The same bulletin after a blank line must show one row lower: a browser drops a line end
# right after <pre>, and the page must not lose its first row with it.
set -u
chromium=$1
view=$2
probe=$3
bulletin=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-browser.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$view" --html "$bulletin" > "$work/page.html" || { echo "FAIL: klov-view --html"; exit 1; }
{ printf '\r\n'; cat "$bulletin"; } > "$work/blank-first.bul"
"$view" --html "$work/blank-first.bul" > "$work/blank-first.html" || exit 1

# shoot PAGE PNG: a screenshot of the page.
shoot() {
  local flags=(--headless --disable-gpu --no-first-run --disable-background-networking
               --disable-component-update --disable-sync "--user-data-dir=$work/profile"
               --force-device-scale-factor=1 --hide-scrollbars --window-size=1000,600
               "--screenshot=$2")
  if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi
  timeout 120 "$chromium" "${flags[@]}" "file://$1" > "$work/chromium.log" 2>&1
  if [ ! -s "$2" ]; then
    echo "FAIL: no screenshot of $(basename "$1")"
    tail -20 "$work/chromium.log"
    exit 1
  fi
}
shoot "$work/page.html" "$work/out.png"
shoot "$work/blank-first.html" "$work/blank-first.png"

box=$("$probe" "$work/out.png" box 000000) || { echo "FAIL: the page shows nothing"; exit 1; }
read -r x0 y0 x1 y1 <<< "$box"
width=$((x1 - x0 + 1))
height=$((y1 - y0 + 1))
echo "cells: ${width}x${height} pixels at $x0,$y0"
# 80 columns of a 16-pixel monospace font, 4 rows of 18 pixels.
[ "$width" -ge 400 ] && [ "$width" -le 960 ] || fail "80 columns take $width pixels"
[ "$height" -ge 50 ] && [ "$height" -le 120 ] || fail "4 rows take $height pixels"

# expect COLUMN ROW RRGGBB: the middle of the cell (both from 1) has the colour.
expect() {
  local x=$((x0 + (2 * $1 - 1) * width / 160))
  local y=$((y0 + (2 * $2 - 1) * height / 8))
  "$probe" "$work/out.png" expect "$x" "$y" "$3" || fail "cell $1,$2 is not $3"
}
expect 10 2 aa0000   # `04 red
expect 30 3 00aaaa   # `03 cyan
expect 50 2 00aa00   # a blank on `20's green background
expect 70 3 ffff55   # `0E yellow
expect 1 1 aa0000
expect 80 4 ffff55
# The leading blank row: the same block, one row (a quarter of its height) lower.
box=$("$probe" "$work/blank-first.png" box 000000) || { echo "FAIL: the second page shows nothing"; exit 1; }
read -r bx0 by0 bx1 by1 <<< "$box"
shift_rows=$((by0 - y0))
row=$((height / 4))
echo "after a blank line: cells at $bx0,$by0, $shift_rows pixels lower (a row is $row)"
[ "$bx0" = "$x0" ] && [ $((bx1 - bx0)) = $((x1 - x0)) ] && [ $((by1 - by0)) = $((y1 - y0)) ] ||
  fail "the block after a blank line is $box"
[ $((shift_rows - row)) -ge -2 ] && [ $((shift_rows - row)) -le 2 ] ||
  fail "a leading blank row moves the block by $shift_rows pixels, not one row ($row)"

# Right of the block and below it: the page's black.
"$probe" "$work/out.png" expect 995 300 000000 || fail "the page is not black"

[ $failed = 0 ] && echo "ok"
exit $failed
