#!/usr/bin/env bash
# The demo of `make demo`: the examples run as a sysop would run them.
#
#   scripts/demo.sh PROGRAMS DEMO
#
# PROGRAMS is the folder that holds the built klov, klov-hist and klov-view; DEMO a scratch
# folder, made afresh. The history file is built from its CSV form (examples/OUTBOUND.csv),
# klov writes the bulletin of the last calls there, and klov-view shows it as a caller would
# see it; then the same for the per-link bulletin, from the history that klov-hist totals
# makes, and the graphs of the sessions per hour and of the bytes per day. Ctrl-C at a
# [more] prompt ends klov-view with exit code 255, which ends the demo as a key would. Without klov-view the bulletins are shown as they stand.
set -euo pipefail
programs=$(cd "$1" && pwd)
demo=$2
examples=$(cd "$(dirname "$0")/../examples" && pwd)
rm -rf "$demo" && mkdir -p "$demo"
cd "$demo"

show() {
  echo "+ klov-view $1"
  if [ -x "$programs/klov-view" ]; then
    "$programs/klov-view" "$1" || [ $? -eq 255 ]
  else
    cat "$1"
  fi
}
run() { echo "+ ${1##*/} ${*:2}"; "$@"; }

# 1. The last calls: KLOV.TPL over the history made from OUTBOUND.csv.
cp "$examples/KLOV.TPL" "$examples/KLOVHEAD.MSG" .
run "$programs/klov-hist" make "$examples/OUTBOUND.csv" OUTBOUND.HIS
run "$programs/klov" -DOUTBOUND.HIS -L12 -P
show KLOV.MSG

# 2. A line per link: TOTALS.TPL over the history that klov-hist totals makes.
cp "$examples/TOTALS.TPL" "$examples/TOTHEAD.MSG" .
run "$programs/klov-hist" totals OUTBOUND.HIS LINKS.HIS
run "$programs/klov" -DLINKS.HIS -TTOTALS.TPL -HTOTHEAD.MSG -OLINKS.MSG -A -C
show LINKS.MSG

# 3. The graph of the sessions per hour of the day: HOURS.TPL over the 24 hours that
# klov-hist totals --by hour makes.
cp "$examples/HOURS.TPL" "$examples/HOURHEAD.MSG" .
run "$programs/klov-hist" totals --by hour OUTBOUND.HIS HOURS.HIS
run "$programs/klov" -DHOURS.HIS -THOURS.TPL -HHOURHEAD.MSG -OHOURS.MSG -A -C
show HOURS.MSG

# 4. The bytes of each day: DAYS.TPL over the days that klov-hist totals --by day makes.
cp "$examples/DAYS.TPL" "$examples/DAYHEAD.MSG" .
run "$programs/klov-hist" totals --by day OUTBOUND.HIS DAYS.HIS
run "$programs/klov" -DDAYS.HIS -TDAYS.TPL -HDAYHEAD.MSG -ODAYS.MSG -A -C
show DAYS.MSG
