#!/usr/bin/env bash
# The Russian example of examples/ru end to end: its script, as cron runs it, imports a binkd
# log whose peers sent their names in UTF-8 and in code page 866 and makes the bulletin
# through the code page 866 template and header; klov-hist shows the history's texts in
# that code page, and klov-view shows the bulletin in every output form. The code page 866
# bytes that the bulletin must hold come from the host's iconv, not from klov.
#
#   russian_example_test.sh KLOV_HIST KLOV KLOV_VIEW EXAMPLES_DIR FIXTURE_DIR
set -u
hist=$1
klov=$2
view=$3
examples=$(cd "$4" && pwd)
fixtures=$(cd "$5" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-russian.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cp866() { printf '%s' "$1" | iconv -f UTF-8 -t CP866; }
# holds FILE BYTES: the file holds the bytes (no pattern characters, no locale).
holds() { LC_ALL=C grep -qF -- "$2" "$1"; }

mkdir "$work/bin" "$work/klov" "$work/logs" "$work/fd" "$work/text"
ln -s "$hist" "$work/bin/klov-hist"
ln -s "$klov" "$work/bin/klov"
cp "$examples/ru/KLOV866.TPL" "$examples/ru/HEAD866.MSG" "$work/klov/"
cp "$examples/ru/binkd.log" "$work/logs/binkd.log"
# The log has no year: its modification time gives the year of its last line.
touch -d '2026-03-14 12:00:00' "$work/logs/binkd.log"
# The script with this test's folders and programs in place of the board's.
sed -e "s|^PATH=.*|PATH=$work/bin:/usr/bin:/bin|" -e "s|^LOGS=.*|LOGS=$work/logs|" \
  -e "s|^HISTORY=.*|HISTORY=$work/fd/CALLS.HIS|" -e "s|^BULLETIN=.*|BULLETIN=$work/text/CALLS.MSG|" \
  "$examples/ru/calls.sh" > "$work/klov/calls.sh"
grep -q "^PATH=$work/bin" "$work/klov/calls.sh" || { echo "FAIL: calls.sh has no PATH line"; exit 1; }
grep -qF '*/5 * * * * /bbs/klov/calls.sh' "$examples/ru/calls.sh" || fail "calls.sh has no cron line"

sh "$work/klov/calls.sh" > "$work/run.out" 2>&1 || { echo "FAIL: calls.sh: $(cat "$work/run.out")"; exit 1; }
his=$work/fd/CALLS.HIS
msg=$work/text/CALLS.MSG

# The history: dump shows the texts as code page 866, and its CSV form makes the same file.
"$hist" dump --charset cp866 "$his" > "$work/dump.txt" || fail "dump --charset cp866"
for name in 'Станция Москва' 'Санкт-Петербург' 'Ёлка Новосибирск' 'Екатеринбург'; do
  grep -qF "$name" "$work/dump.txt" || fail "dump does not show $name: $(cat "$work/dump.txt")"
done
"$hist" dump --csv --charset cp866 "$his" | "$hist" make --charset cp866 - "$work/again.HIS" ||
  fail "dump --csv | make, in code page 866"
cmp -s "$his" "$work/again.HIS" || fail "the CSV form of code page 866 does not make the same file"
"$hist" dump --json --charset cp866 "$his" | grep -qF '"FieldA": "Станция Москва", "FieldC": "Санкт-Петербург"' ||
  fail "dump --json --charset cp866"
# Under the default code page the same bytes are code page 437 glyphs, and make refuses the
# Cyrillic letters it has no byte for.
"$hist" dump "$his" | grep -qF 'æΓá¡µ¿∩ î«ß¬óá' || fail "dump without --charset"
"$hist" dump --csv --charset cp866 "$his" | "$hist" make - "$work/no.HIS" 2> "$work/make.err" &&
  fail "make took Cyrillic letters as code page 437"
grep -qF 'has no code page 437 byte' "$work/make.err" || fail "make's message: $(cat "$work/make.err")"

# The bulletin: code page 866 bytes, as iconv writes the names.
for name in 'Станция Москва' 'Санкт-Петербург' 'Ёлка Новосибирск' 'Звонки узла с 03/14/2026'; do
  holds "$msg" "$(cp866 "$name")" || fail "the bulletin lacks $name in code page 866"
done
# The second run adds nothing and makes the same bulletin.
cp "$msg" "$work/first.MSG"
sh "$work/klov/calls.sh" > "$work/run.out" 2>&1 || fail "calls.sh again: $(cat "$work/run.out")"
cmp -s "$his" "$work/again.HIS" || fail "the second run changed the history"
cmp -s "$msg" "$work/first.MSG" || fail "the second run changed the bulletin"

# klov-view in every output form.
"$view" --charset cp866 "$msg" > "$work/plain.txt" || fail "klov-view --charset cp866"
cmp -s "$work/plain.txt" "$fixtures/CALLS.txt" ||
  fail "the bulletin as text: $(diff "$fixtures/CALLS.txt" "$work/plain.txt" | head -10)"
"$view" --charset cp866 --color=always "$msg" > "$work/terminal.txt" || fail "--color=always"
"$view" --charset cp866 --utf8 "$msg" > "$work/utf8.txt" || fail "--utf8"
for out in terminal utf8; do
  for name in 'Станция Москва' 'Санкт-Петербург' 'Ёлка Новосибирск'; do
    grep -qF "$name" "$work/$out.txt" || fail "$out: no $name"
  done
done
"$view" --charset cp866 --html "$msg" > "$work/page.html" || fail "--html"
grep -qF '&#x421;&#x442;&#x430;&#x43D;&#x446;&#x438;&#x44F; &#x41C;&#x43E;&#x441;&#x43A;&#x432;&#x430;' \
  "$work/page.html" || fail "the page does not show Станция Москва"
grep -qF '&#x421;&#x430;&#x43D;&#x43A;&#x442;-&#x41F;&#x435;&#x442;&#x435;&#x440;&#x431;&#x443;&#x440;&#x433;' \
  "$work/page.html" || fail "the page does not show Санкт-Петербург"
"$view" --charset cp866 --ans "$msg" > "$work/calls.ans" || fail "--ans"
for name in 'Станция Москва' 'Санкт-Петербург'; do
  holds "$work/calls.ans" "$(cp866 "$name")" || fail "the ANSI file lacks $name in code page 866"
done
# The SAUCE record's font (TInfoS, its last 22 bytes) names the code page.
font=$(tail -c 22 "$work/calls.ans" | tr -d '\0')
[ "$font" = "IBM VGA 866" ] || fail "the SAUCE font is '$font'"
for dialect in pipe synchronet; do
  "$view" --charset cp866 --to "$dialect" "$msg" > "$work/$dialect.txt" 2>/dev/null || fail "--to $dialect"
  holds "$work/$dialect.txt" "$(cp866 'Станция Москва')" || fail "--to $dialect changed the bytes"
done
# Without --charset the viewer shows code page 437, as before.
"$view" "$msg" | grep -qF 'æΓá¡µ¿∩ î«ß¬óá' || fail "klov-view without --charset"

# filter --nodelist: a code page 866 nodelist keeps its bytes under --charset cp866, and a
# KOI8-R one is turned into them with --legacy-charset koi8-r.
printf '%s\r\n' 'Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU' \
  '0,2026-03-14,10:00:00,0:0/0.0,,,0,0,0,0,0' '1,2026-03-14,10:02:11,2:5020/1957.0,,,0,29,1,2,0' |
  "$hist" make - "$work/unnamed.HIS" || fail "make the unnamed history"
for charset in cp866 koi8-r; do
  { printf 'Zone,2,Europe,Berlin,Z2,-Unpublished-,300,CM\r\nHost,5020,Moscow,Moscow,X,-Unpublished-,300,CM\r\n'
    printf ',1957,%s,%s,X,-Unpublished-,300,CM\r\n' 'Станция_Москва' 'Санкт-Петербург'; } |
    iconv -f UTF-8 -t "$charset" > "$work/NODELIST.$charset"
  "$hist" filter --nodelist "$work/NODELIST.$charset" --charset cp866 --legacy-charset "$charset" \
    "$work/unnamed.HIS" "$work/named.HIS" || fail "filter --nodelist of $charset"
  "$hist" dump --charset cp866 "$work/named.HIS" | grep -qF 'Станция Москва                  Санкт-Петербург' ||
    fail "filter --nodelist of $charset: $("$hist" dump --charset cp866 "$work/named.HIS")"
done

[ $failed = 0 ] && echo "ok"
exit $failed
