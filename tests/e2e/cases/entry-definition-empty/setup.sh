"$KLOV_HIST" make "$E2E_FIXTURES/twenty.csv" HIST.HIS
grep -v "^03" "$E2E_FIXTURES/listing.tpl" | sed 's/$/\r/' > KLOV.TPL
