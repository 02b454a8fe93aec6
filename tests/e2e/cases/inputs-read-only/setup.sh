# A history, a template and a header that may only be read, as a bbs user meets the mailer's
# files: the bulletin is made from them all the same.
"$KLOV_HIST" make "$E2E_FIXTURES/two.csv" RO.HIS
sed 's/$/\r/' "$E2E_FIXTURES/listing.tpl" > RO.TPL
printf 'Read-only header\r\n' > RO.MSG
chmod 444 RO.HIS RO.TPL RO.MSG
