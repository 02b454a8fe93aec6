#!/usr/bin/env bash
# Runs a test that needs optional tools, or skips it with the reason when one is missing.
#
#   needs.sh TOOL:PACKAGE... -- COMMAND [ARGUMENT...]
#   needs.sh --absent TOOL:PACKAGE
#
# Each TOOL is looked up on PATH; when one is missing the test prints why and ends with exit
# code 77, which CTest counts as skipped. --absent stands for a tool that configure did not
# find: the test is skipped whatever PATH holds now.
set -u
if [ "${1:-}" = --absent ]; then
  echo "skipped: ${2%%:*} not found when the build was configured (Debian package ${2#*:})"
  exit 77
fi
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  tool=${1%%:*}
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool not found (Debian package ${1#*:})"
    exit 77
  fi
  shift
done
[ $# -gt 1 ] || { echo "needs.sh: no command after --" >&2; exit 2; }
shift
exec "$@"
