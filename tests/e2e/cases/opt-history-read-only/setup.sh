chmod 444 RO.HIS
