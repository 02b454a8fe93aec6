"$KLOV_HIST" make "$E2E_FIXTURES/two.csv" HIST.HIS
sed 's/$/\r/' "$E2E_FIXTURES/listing.tpl" > KLOV.TPL
printf "; only a comment\r\n 01 indented\r\n07 other\r\n" > KLOV.TPL
