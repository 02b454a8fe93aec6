# A binkd log of two days through import and totals --by hour into the history of the 24
# hours of the day, which klov lists with the example graph template and its header: a bar
# of the sessions of each hour against the busiest one (02:00, three sessions over the two
# days), the hours without a session at 0 and without a bar.
"$KLOV_HIST" import --year 2027 binkd.log CALLS.HIS || exit 1
"$KLOV_HIST" totals --by hour --from 2027-01-01 CALLS.HIS HOURS.HIS || exit 1
cp "$E2E_FIXTURES/../../../examples/HOURS.TPL" "$E2E_FIXTURES/../../../examples/HOURHEAD.MSG" . ||
  exit 1
