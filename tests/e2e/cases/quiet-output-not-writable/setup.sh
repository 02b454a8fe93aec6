chmod a+rw HIST.HIS KLOV.TPL; mkdir ro; chmod 555 ro
