: > HIST.HIS
sed 's/$/\r/' "$E2E_FIXTURES/listing.tpl" > KLOV.TPL
