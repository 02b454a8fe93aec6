#!/usr/bin/env bash
# The man pages format cleanly: no warning from groff (-ww, every warning), and no warning
# or error from mandoc's lint (its style notes aside).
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
done
[ $failed = 0 ] && echo "ok: $# man pages"
exit $failed
