# Two history records (fixtures/two.csv) as HIST.HIS and the listing template as KLOV.TPL.
"$KLOV_HIST" make "$E2E_FIXTURES/two.csv" HIST.HIS
sed 's/$/\r/' "$E2E_FIXTURES/listing.tpl" > KLOV.TPL
