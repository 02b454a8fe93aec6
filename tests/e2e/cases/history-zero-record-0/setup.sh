# record 0 all zero bytes, as a mailer leaves a new history, then record 1
head -c 102 /dev/zero > ZERO.HIS && tail -c 102 HIST.HIS >> ZERO.HIS && mv ZERO.HIS HIST.HIS
