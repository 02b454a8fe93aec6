#!/usr/bin/env bash
# klov-view as a program: each case runs it on fixture files and compares standard output
# byte for byte, standard error and the exit code. The colours of a terminal come out of
# --color=always exactly as under a pseudo-terminal (fixtures/view/colours.ansi, less its
# CRs); ANSI files, plain text and messages are compared as they are.
#
# With klov, klov-hist and the examples folder, the manual's example runs as written: a
# template in pipe codes (fixtures/view/PIPE.TPL) makes a bulletin of the demo's history,
# shown with --codes pipe and written as an ANSI file.
#
#   cli_test.sh KLOV_VIEW FIXTURE_DIR [KLOV KLOV_HIST EXAMPLES_DIR]
set -u
view=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixtures=$(cd "$2" && pwd)
klov=${3:-}
hist=${4:-}
examples=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# undated NAME FILE: an ANSI file's SAUCE record is dated the day it is made (CCYYMMDD,
# local time); that day is checked and then blanked in FILE, as the expected files have it.
undated() {
  local size
  size=$(wc -c < "$2")
  [ "$size" -ge 128 ] && [ "$(tail -c 128 "$2" | head -c 7)" = SAUCE00 ] || return 0
  local date
  date=$(tail -c 46 "$2" | head -c 8)
  [ "$date" = "$before" ] || [ "$date" = "$(date +%Y%m%d)" ] ||
    fail "$1: SAUCE date '$date', expected today's, $before"
  printf '        ' | dd of="$2" bs=1 seek=$((size - 46)) conv=notrunc status=none
}
before=$(date +%Y%m%d)

# case NAME CODE EXPECTED_STDOUT EXPECTED_STDERR ARGS...: runs klov-view in the fixture
# folder; EXPECTED_STDOUT is a file, or - for nothing at all.
case_() {
  local name=$1 code=$2 out=$3 err=$4
  shift 4
  (cd "$fixtures" && "$view" "$@" > "$work/out" 2> "$work/err" < /dev/null)
  local rc=$?
  undated "$name" "$work/out"
  [ "$rc" = "$code" ] || fail "$name: exit code $rc, expected $code"
  if [ "$out" = - ]; then
    [ -s "$work/out" ] && fail "$name: standard output is not empty: $(head -c 200 "$work/out" | cat -v)"
  elif ! cmp -s "$out" "$work/out"; then
    fail "$name: standard output differs from $(basename "$out"):"
    diff <(cat -v "$out") <(cat -v "$work/out") | head -10
  fi
  local got
  got=$(cat "$work/err")
  [ "$got" = "$err" ] || fail "$name: standard error is '$(cat -v "$work/err")', expected '$err'"
}

sed 's/\r$//' "$fixtures/colours.ansi" > "$work/colours.lf"
try="Try 'klov-view --help'."

# Dialects and outputs.
case_ "pipe codes, plain" 0 "$fixtures/pipe.txt" "" --codes pipe pipe.bul
case_ "pipe codes, ANSI file" 0 "$fixtures/pipe.ans" "" --codes=pipe --ans pipe.bul
case_ "pipe codes, pauses kept as Telegard's" 0 "$fixtures/pipe-keep.ans" "" \
  --ans --no-sauce --keep-pause=telegard --codes pipe pipe.bul
case_ "Telegard codes, ANSI file" 0 "$fixtures/colours.ans" "" --ans colours.bul
case_ "--color=always into a file" 0 "$work/colours.lf" "" --color=always colours.bul
case_ "--color alone" 0 "$work/colours.lf" "" --color colours.bul
case_ "--color=never" 0 "$fixtures/colours.txt" "" --color=never colours.bul
case_ "--color=auto off a terminal" 0 "$fixtures/colours.txt" "" --color=auto colours.bul
# The blocks in each dialect: the same cells, so the same colours, as in Telegard's codes
# (blocks.wildcat, written by --to wildcat, has no pause: Wildcat's codes have none).
(cd "$fixtures" && "$view" --color=always blocks.bul > "$work/blocks.ansi")
for dialect in pipe synchronet pcboard mystic; do
  case_ "$dialect codes, the blocks" 0 "$work/blocks.ansi" "" --color=always --codes "$dialect" \
    "blocks.$dialect"
done

# --utf8: UTF-8 glyphs, the colours of the ANSI file, CR LF.
case_ "--utf8" 0 "$fixtures/colours.utf8" "" --utf8 colours.bul

# --to: the blocks in each dialect's codes, read back in them, give the same page and the
# same ANSI file as the original; the pause of a dialect without one is left out with a
# note, and so are the colours that WWIV's ten cannot show.
for from in bul pipe synchronet pcboard wildcat mystic; do
  codes=$from
  [ "$from" = bul ] && codes=telegard
  (cd "$fixtures" && "$view" --codes "$codes" --html "blocks.$from" > "$work/page.want" &&
    "$view" --codes "$codes" --ans --no-sauce "blocks.$from" > "$work/ans.want")
  for to in telegard pipe synchronet pcboard wildcat mystic; do
    (cd "$fixtures" && "$view" --codes "$codes" --to "$to" "blocks.$from" > "$work/blocks.to" \
      2> "$work/err")
    note=""
    [ "$to" = wildcat ] && [ "$from" != wildcat ] && note="klov-view: 1 pause left out: wildcat has no pause code"
    [ "$(cat "$work/err")" = "$note" ] || fail "$codes to $to: standard error '$(cat "$work/err")'"
    "$view" --codes "$to" --html "$work/blocks.to" | sed 's/blocks\.to/blocks.'"$from"'/' |
      cmp -s - "$work/page.want" || fail "$codes to $to and back: another page"
    "$view" --codes "$to" --ans --no-sauce "$work/blocks.to" | cmp -s - "$work/ans.want" ||
      fail "$codes to $to and back: another ANSI file"
  done
done
case_ "--to wwiv, the blocks" 0 "$fixtures/blocks.wwiv" \
  "klov-view: 8 colours written as the nearest ones wwiv can show"$'\n'"klov-view: 1 pause left out: wwiv has no pause code" \
  --to wwiv blocks.bul
case_ "--to pipe of text with pipes" 0 "$fixtures/pipe-text.pipe" \
  "klov-view: 1 character that would start a code replaced by the nearest glyph (pipe)" \
  --codes wwiv --to pipe pipe-text.wwiv

# Errors: the name with its control bytes escaped, the system's reason after it, nothing on
# standard output.
case_ "a missing file" 2 - \
  "klov-view: cannot open nope"$'\\x1B]0;owned\\x07'".bul: No such file or directory" \
  $'nope\e]0;owned\a.bul'
case_ "a folder" 2 - "klov-view: cannot open $fixtures: Is a directory" --html "$fixtures"
case_ "a line without end" 2 - \
  "klov-view: cannot read /dev/zero: line 1 is longer than 65536 bytes" --ans /dev/zero
case_ "an unknown dialect" 1 - \
  "klov-view: unknown code dialect 'renegade' (telegard, pipe, synchronet, pcboard, wildcat, wwiv or mystic)"$'\n'"$try" \
  --codes renegade pipe.bul
case_ "two outputs" 1 - "klov-view: --html and --ans exclude each other"$'\n'"$try" \
  --html --ans pipe.bul
case_ "a bad --color" 1 - \
  "klov-view: --color takes always, never or auto, not 'rainbow'"$'\n'"$try" --color=rainbow pipe.bul

# A standard output that takes nothing: the system's reason.
if [ -w /dev/full ]; then
  (cd "$fixtures" && "$view" pipe.bul > /dev/full 2> "$work/err")
  rc=$?
  [ "$rc" = 2 ] || fail "a full standard output: exit code $rc"
  [ "$(cat "$work/err")" = "klov-view: cannot write standard output: No space left on device" ] ||
    fail "a full standard output: $(cat "$work/err")"
fi

# A file that may not be read: as a user other than root, where the mode means something
# (as root, through setpriv as the user nobody, where setpriv is installed).
locked=$(mktemp "${TMPDIR:-/tmp}/klov-view-locked.XXXXXX")
cp "$fixtures/pipe.bul" "$locked"
chmod 000 "$locked"
as_other=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv > /dev/null && as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
if [ "$(id -u)" != 0 ] || [ ${#as_other[@]} -gt 0 ]; then
  "${as_other[@]}" "$view" "$locked" > "$work/out" 2> "$work/err" < /dev/null
  rc=$?
  if [ "$rc" = 126 ] || [ "$rc" = 127 ]; then
    echo "note: the user nobody cannot run $view here; the unreadable file is not tried"
  else
    [ "$rc" = 2 ] || fail "a file that may not be read: exit code $rc"
    [ -s "$work/out" ] && fail "a file that may not be read: something on standard output"
    [ "$(cat "$work/err")" = "klov-view: cannot open $locked: Permission denied" ] ||
      fail "a file that may not be read: $(cat "$work/err")"
  fi
fi
rm -f "$locked"

# The page's title from a name that is not UTF-8: its bytes as code page 437, so the page
# stays valid UTF-8.
cp "$fixtures/pipe.bul" "$work/"$'caf\x82 \xff.bul'
"$view" --html "$work/"$'caf\x82 \xff.bul' > "$work/page.html" || fail "html of a non-UTF-8 name"
grep -qF '<title>caf&#xE9; &#xA0;.bul</title>' "$work/page.html" ||
  fail "title: $(grep -a '<title>' "$work/page.html" | cat -v)"
if command -v iconv > /dev/null; then
  iconv -f UTF-8 -t UTF-8 "$work/page.html" > /dev/null 2>&1 || fail "the page is not valid UTF-8"
fi

# The manual's example: klov with the pipe template, then the bulletin previewed and made
# into an ANSI file.
if [ -n "$klov" ] && [ -n "$hist" ] && [ -n "$examples" ]; then
  mkdir "$work/example"
  cp "$fixtures/PIPE.TPL" "$work/example/"
  "$hist" make "$examples/OUTBOUND.csv" "$work/example/OUTBOUND.HIS" > /dev/null ||
    fail "klov-hist make"
  (cd "$work/example" &&
    "$klov" -D'"OUTBOUND.HIS"' -T'"PIPE.TPL"' -O'"CALLS.MSG"' -L'"8"' -C > /dev/null) ||
    fail "klov with the pipe template"
  (cd "$work/example" && "$view" --codes pipe --color CALLS.MSG > "$work/example.ansi")
  cmp -s "$fixtures/pipe-example.ansi" "$work/example.ansi" ||
    fail "the pipe template's bulletin shows otherwise: $(diff <(cat -v "$fixtures/pipe-example.ansi") <(cat -v "$work/example.ansi") | head -5)"
  (cd "$work/example" && "$view" --codes pipe --ans CALLS.MSG > "$work/example.ans")
  undated "CALLS.ANS" "$work/example.ans"
  cmp -s "$fixtures/pipe-example.ans" "$work/example.ans" || fail "CALLS.ANS differs"
fi

# klov-view(1)'s EXAMPLES as written, in a folder that holds every example file, the default
# header KLOVHEAD.MSG (Telegard codes) among them: the template and header the page shows are
# the examples' PIPE.TPL and PIPEHEAD.MSG, and the bulletin its commands make shows no code
# as text, neither a pipe code nor one of the Telegard header's.
page=$(cd "$(dirname "$0")/../../doc" && pwd)/klov-view.1
if [ -n "$klov" ] && [ -n "$hist" ] && [ -n "$examples" ] && [ -f "$page" ]; then
  mkdir "$work/page" "$work/page/bin"
  cp "$examples"/* "$work/page/" 2> /dev/null
  ln -s "$klov" "$work/page/bin/klov"
  ln -s "$view" "$work/page/bin/klov-view"
  # The literal blocks of EXAMPLES, one file each: the template, the header, the commands.
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" |
    awk -v dir="$work/page" '/^\.nf/ { n++; inside = 1; next } /^\.fi/ { inside = 0; next }
      inside && /^\.R[SE]/ { next }
      inside { gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\e/, "\\"); print > (dir "/block" n) }'
  for pair in block1:PIPE.TPL block2:PIPEHEAD.MSG; do
    shown=$work/page/${pair%%:*} file=$examples/${pair#*:}
    cmp -s <(sed 's/\r$//' "$file") "$shown" ||
      fail "klov-view(1) shows another ${pair#*:} than the examples': $(diff <(sed 's/\r$//' "$file") "$shown" | head -3)"
  done
  grep -q -- "-HPIPEHEAD.MSG" "$work/page/block3" || fail "klov-view(1)'s klov command takes no pipe header"
  "$hist" make "$examples/OUTBOUND.csv" "$work/page/OUTBOUND.HIS" > /dev/null || fail "klov-hist make"
  (cd "$work/page" && PATH="$work/page/bin:$PATH" bash -e block3 > shown.txt 2> err.txt < /dev/null) ||
    fail "klov-view(1)'s commands: $(cat "$work/page/err.txt")"
  [ -s "$work/page/CALLS.MSG" ] || fail "klov-view(1)'s klov command wrote no CALLS.MSG"
  grep -q 'Last callers of this system' "$work/page/shown.txt" || fail "the pipe header is not shown"
  if grep -nE '\|[0-9][0-9]|`[0-9A-F][0-9A-F]' "$work/page/shown.txt" > "$work/page/raw.txt"; then
    fail "klov-view(1)'s bulletin shows codes as text: $(head -2 "$work/page/raw.txt")"
  fi
  (cd "$work/page" && PATH="$work/page/bin:$PATH" bash -e block4 2> err.txt < /dev/null) ||
    fail "klov-view(1)'s --ans command: $(cat "$work/page/err.txt")"
  [ -s "$work/page/CALLS.ANS" ] || fail "klov-view(1)'s --ans command wrote no CALLS.ANS"
fi

[ $failed = 0 ] && echo "ok"
exit $failed
