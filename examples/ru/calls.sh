#!/bin/sh
# calls.sh: the bulletin of a Russian node's last calls, in code page 866, from binkd's log.
# Peers send their system names in UTF-8 or in code page 866; both come out as code page 866.
# From the crontab of bbs (crontab -e), every five minutes, with the report in a log:
#   */5 * * * * /bbs/klov/calls.sh >> /bbs/klov/calls.log 2>&1
# Copy it, KLOV866.TPL and HEAD866.MSG to /bbs/klov (chmod +x calls.sh).
# klov-view --charset cp866 CALLS.MSG shows the bulletin in a UTF-8 terminal; with --ans it
# writes an ANSI file that names its font.
PATH=/usr/local/bin:/usr/bin:/bin
LOGS=/var/log/binkd
HISTORY=/bbs/fd/CALLS.HIS
BULLETIN=/bbs/tg/text/CALLS.MSG
cd "$(dirname "$0")" || exit 1
# The rotated logs oldest first, the current log last.
klov-hist import --update --keep 1000 --format binkd-log --charset cp866 \
  --legacy-charset cp866 $(ls -d "$LOGS"/binkd.log* | sort -rV) "$HISTORY" &&
  exec klov -D"$HISTORY" -TKLOV866.TPL -HHEAD866.MSG -O"$BULLETIN" -L20 -A
