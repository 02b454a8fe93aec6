#!/usr/bin/env bash
# Lists the tests of the last ctest run that skipped themselves, each with the reason it
# printed: a test that skips prints a line "skipped: REASON" and ends with exit code 77.
#
#   skipped.sh BUILD_DIR
set -u
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
list=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
  /^skipped: / && !(name in seen) { seen[name] = 1; print "  " name ": " substr($0, 10) }
' "$log" | sort)
[ -z "$list" ] || printf 'Skipped, and why:\n%s\n' "$list"
