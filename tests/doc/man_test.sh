#!/usr/bin/env bash
# The man pages format cleanly: no warning from groff (-ww, every warning), no warning or
# error from mandoc's lint (its style notes aside), and no request that ended up inside a
# text line (".TP" after a sentence's full stop), which neither reports but which shows in
# the page as text and takes the entry it should open with it.
#
#   man_test.sh PAGE...
set -u
failed=0
for page in "$@"; do
  name=$(basename "$page")
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || { echo "FAIL: groff on $name:"; echo "$out"; failed=1; }
  out=$(mandoc -Tlint -W warning "$page" 2>&1)
  [ -z "$out" ] || { echo "FAIL: mandoc on $name:"; echo "$out"; failed=1; }
  out=$(mandoc -Tascii "$page" 2>&1 | sed "s/.\x08//g" | grep -nE '\.(TH|SH|SS|TP|PP|IP|RS|RE|nf|fi|B|I|BR|IR|RB|RI)( |$)')
  [ -z "$out" ] || { echo "FAIL: a request shown as text in $name:"; echo "$out"; failed=1; }
done
[ $failed = 0 ] && echo "ok: $# man pages"
exit $failed
