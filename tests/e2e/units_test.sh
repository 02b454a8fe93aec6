#!/usr/bin/env bash
# The unattended runs: the example systemd units (examples/systemd), the logrotate example
# (examples/logrotate/binkd) and the README's cron line that remake the bulletin from
# binkd's log, on a scratch folder laid out as Debian's binkd package and its logrotate
# leave the machine: /var/log/binkd of mode 0750 holding binkd, binkd.1, binkd.2.gz and
# binkd.3.gz.
#   - systemd-analyze verify passes on the units, their programs taken from the build
#     (skipped where systemd-analyze is missing);
#   - the service's ExecCondition and ExecStart lines run, in order as systemd runs them, with
#     the built programs in place of /usr/bin's: binkd's log becomes the history, klov makes
#     the bulletin from it (writing nothing on standard output) and klov-view the ANSI file;
#     a second run adds nothing, and a session added to the log comes into the bulletin;
#   - the log is rotated as Debian's logrotate file rotates it, the example's postrotate line
#     takes the sessions of the rotated log, the service is skipped while binkd has made no
#     new log, and lists the sessions of the new one;
#   - the README's cron line does the same from the whole rotation set, and writes nothing
#     when it goes well (cron mails only what went wrong).
# The words of an ExecStart line are split here as systemd splits them, for the forms the
# units may use: blanks between words, '...' and "..." quoting anywhere in a word; a line
# with a backslash, $, %, ` or ; is refused, as its meaning would depend on more rules.
#
#   units_test.sh KLOV KLOV_HIST KLOV_VIEW
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
units=$source_dir/examples/systemd
service=$units/klov-bulletin.service
timer=$units/klov-bulletin.timer
work=$(mktemp -d "${TMPDIR:-/tmp}/klov-units.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
skipped=""
fail() { echo "FAIL: $*"; failed=1; }
mkdir "$work/bin"
for program in klov:"$1" klov-hist:"$2" klov-view:"$3"; do
  ln -s "$(cd "$(dirname "${program#*:}")" && pwd)/$(basename "${program#*:}")" "$work/bin/${program%%:*}"
done
[ -f "$service" ] && [ -f "$timer" ] || { echo "FAIL: no units in $units"; exit 1; }

# ---- systemd-analyze verify ----
if command -v systemd-analyze > /dev/null; then
  mkdir -p "$work/verify" "$work/man/man1"
  for unit in "$service" "$timer"; do
    sed "s|/usr/bin/klov|$work/bin/klov|g" "$unit" > "$work/verify/$(basename "$unit")"
  done
  # The units' Documentation= names the man pages: they are checked with man where it is.
  man_check=(--man=no)
  if command -v man > /dev/null; then
    cp "$source_dir"/doc/*.1 "$work/man/man1/"
    man_check=()
  fi
  MANPATH=$work/man systemd-analyze verify "${man_check[@]}" \
    "$work/verify/klov-bulletin.service" "$work/verify/klov-bulletin.timer" > "$work/verify.out" 2>&1
  rc=$?
  [ $rc = 0 ] && [ ! -s "$work/verify.out" ] ||
    fail "systemd-analyze verify: exit code $rc: $(cat "$work/verify.out")"
else
  skipped="systemd-analyze not found (Debian package systemd)"
fi
grep -q '^WantedBy=timers.target$' "$timer" || fail "the timer is not wanted by timers.target"

# ---- The machine: Debian's binkd log folder, the template and header, the BBS's text folder ----
root=$work/m
logs=$root/var/log/binkd
mkdir -p "$root/bbs/klov" "$root/bbs/tg/text" "$logs"
chmod 0750 "$logs"  # ftn:adm on Debian: the importing user needs the group adm
cp "$source_dir/examples/KLOV.TPL" "$source_dir/examples/KLOVHEAD.MSG" "$root/bbs/klov/"
ln -s "$(type -P test)" "$work/bin/test"
log=$logs/binkd
session() {  # session PID HH:MM NAME ADDRESS: one incoming session of 2048 bytes received
  printf '+ 01 Dec %s:00 [%s] incoming session with %s.example [192.0.2.1]\n' "$2" "$1" "$3"
  printf -- '- 01 Dec %s:00 [%s] SYS %s\n' "$2" "$1" "$3"
  printf '+ 01 Dec %s:40 [%s] done (from %s@fidonet, OK, S/R: 0/1 (0/2048 bytes))\n' "$2" "$1" "$4"
}
# The rotation set as Debian's logrotate leaves it: the oldest sessions in binkd.3.gz, binkd.1
# not yet packed (delaycompress), and Charlie's session begun in binkd.1 and done in binkd.
stage_set() {
  rm -f "$logs"/binkd*
  session 10 09:40 Yankee 2:240/8 | gzip > "$log.3.gz"
  session 11 10:00 Alpha 2:240/1 | gzip > "$log.2.gz"
  { session 12 10:10 Bravo 2:240/2; session 13 10:20 Charlie 2:240/3 | head -n 2; } > "$log.1"
  { session 13 10:20 Charlie 2:240/3 | tail -n 1; session 14 10:30 Delta 2:240/4; } > "$log"
  touch -d '2026-12-01 12:00' "$logs"/binkd*  # the logs' year
}
stage_set

# map TEXT: the machine's paths in TEXT taken into the scratch folder.
map() { sed -e "s|/usr/bin/|$work/bin/|g" -e "s|/bbs/|$root/bbs/|g" -e "s|/var/log/binkd/|$logs/|g" <<< "$1"; }
# words LINE: the words of an ExecStart line, one per line of the array words.
words=()
split() {
  local line=$1 word="" quote="" have=0 c i
  words=()
  case $line in *[\\\$%\`\;]*) fail "a form whose words this test does not split as systemd does: $line"; return 1 ;; esac
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [ -n "$quote" ]; then
      if [ "$c" = "$quote" ]; then quote=""; else word+=$c; fi
    elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
      quote=$c have=1
    elif [ "$c" = " " ] || [ "$c" = $'\t' ]; then
      [ $have = 1 ] && words+=("$word")
      word="" have=0
    else
      word+=$c have=1
    fi
  done
  [ -z "$quote" ] || { fail "unbalanced quoting: $line"; return 1; }
  [ $have = 1 ] && words+=("$word")
  return 0
}
# Every absolute path of the service is one the scratch folder stands for, or /bin/sh.
for path in $(grep -o '/[A-Za-z0-9_./-]*' <(grep -E '^(ExecCondition|ExecStart|WorkingDirectory)=' "$service")); do
  case $path in
    /usr/bin/klov | /usr/bin/klov-hist | /usr/bin/klov-view | /usr/bin/test | /bbs/* | /var/log/binkd/* | /bin/sh) ;;
    *) fail "the service names $path, which this test does not stand in for" ;;
  esac
done
grep -q '^SupplementaryGroups=adm$' "$service" || fail "the service does not give its user the group adm"
grep -q '^ExecStart=/usr/bin/klov --quiet ' "$service" || fail "the service's klov line is not --quiet"

workdir=$(map "$(sed -n 's/^WorkingDirectory=//p' "$service")")
[ -n "$workdir" ] || workdir=$root
mapfile -t condition_lines < <(sed -n 's/^ExecCondition=//p' "$service")
mapfile -t exec_lines < <(sed -n 's/^ExecStart=//p' "$service")
[ ${#exec_lines[@]} -ge 3 ] || fail "the service has ${#exec_lines[@]} ExecStart lines, not the import, klov and klov-view"
# service_run WHAT: runs the ExecCondition lines (exit code 1 to 254 skips the run, as systemd
# skips it) and then the ExecStart lines in order; the first that fails ends the run. The
# service writes nothing on standard output when it goes well.
service_run() {
  local line n=0 rc
  : > "$work/service.out"
  for line in "${condition_lines[@]}"; do
    split "$(map "$line")" || return 1
    (cd "$workdir" && "${words[@]}") < /dev/null
    rc=$?
    if [ $rc != 0 ]; then skipped_run=1; return 0; fi
  done
  skipped_run=0
  for line in "${exec_lines[@]}"; do
    n=$((n + 1))
    split "$(map "$line")" || return 1
    (cd "$workdir" && "${words[@]}") >> "$work/service.out" 2>&1 < /dev/null ||
      { fail "$1: ExecStart line $n ended with exit code $?: $(tail -3 "$work/service.out")"; return 1; }
  done
  [ ! -s "$work/service.out" ] || fail "$1: the service wrote: $(head -3 "$work/service.out")"
}
history=$root/bbs/klov/CALLS.HIS
bulletin=$root/bbs/tg/text/CALLS.MSG
ansi=$root/bbs/tg/text/CALLS.ANS
# check WHAT NAME...: the history holds the sessions of the names, once each, and the bulletin
# and the ANSI file list them.
check() {
  local what=$1 name entries
  shift
  entries=$("$work/bin/klov-hist" dump --csv "$history" 2> /dev/null | tail -n +3 | wc -l)
  [ "$entries" = $# ] || fail "$what: the history holds $entries entries, not $#"
  [ -s "$bulletin" ] || { fail "$what: no bulletin"; return; }
  [ -s "$ansi" ] || { fail "$what: no ANSI file"; return; }
  for name in "$@"; do
    [ "$(grep -ac "$name" "$bulletin")" = 1 ] || fail "$what: $name is not listed once in the bulletin"
    grep -aq "$name" "$ansi" || fail "$what: $name is not in the ANSI file"
  done
  [ "$(tail -c 5 "$bulletin" | od -An -c | tr -d ' ')" = '~SP\r\n' ] ||
    fail "$what: the bulletin does not end with the pause code: $(tail -c 20 "$bulletin" | od -An -c)"
  grep -aq $'\e\\[' "$ansi" || fail "$what: the ANSI file has no colour sequence"
  [ "$(tail -c 128 "$ansi" | head -c 7)" = SAUCE00 ] || fail "$what: the ANSI file has no SAUCE record"
  [ -z "$(find "$root" -name '*.new')" ] || fail "$what: left $(find "$root" -name '*.new')"
}

# The service reads binkd's current log only: what the set held before the timer was enabled
# is imported once by hand, oldest first, as the README says.
"$work/bin/klov-hist" import --format binkd-log $(ls -d "$logs"/binkd* | sort -rV) "$history" ||
  fail "the first import of the rotation set"
service_run "the service" && check "the service" Yankee Alpha Bravo Charlie Delta
service_run "the service again" && check "the service again" Yankee Alpha Bravo Charlie Delta
session 15 10:40 Echo 2:240/5 >> "$log"
touch -d '2026-12-01 12:00' "$log"
service_run "the service after a session" &&
  check "the service after a session" Yankee Alpha Bravo Charlie Delta Echo
# Foxtrot is logged after the service's last run, just before the rotation.
session 16 10:50 Foxtrot 2:240/6 >> "$log"
touch -d '2026-12-01 12:00' "$log"

# ---- The weekly rotation, as Debian's logrotate file does it, with the example's line ----
rotation=$source_dir/examples/logrotate/binkd
grep -qE '^/var/log/binkd/binkd \{$' "$rotation" || fail "the logrotate example is not for /var/log/binkd/binkd"
for word in weekly delaycompress compress nocreate; do
  grep -qE "^[[:space:]]+$word\$" "$rotation" || fail "the logrotate example lacks Debian's $word"
done
postrotate=$(sed -n '/postrotate/,/endscript/p' "$rotation" | grep 'klov-hist')
[ -n "$postrotate" ] || fail "the logrotate example's postrotate has no klov-hist line"
mv "$log.3.gz" "$log.4.gz"
mv "$log.2.gz" "$log.3.gz"
gzip "$log.1" && mv "$log.1.gz" "$log.2.gz"
mv "$log" "$log.1"  # and nocreate: no new log until binkd writes
# logrotate runs the script as root: runuser hands the import to the BBS's user, here the
# user that runs the test.
PATH="$work/bin:/usr/bin:/bin" sh -c 'runuser() { shift 3; "$@"; }
'"$(map "$postrotate")" < /dev/null > "$work/rotate.out" 2>&1 ||
  fail "the postrotate line: exit code $?: $(cat "$work/rotate.out")"
service_run "the service without a log"
[ "$skipped_run" = 1 ] || fail "the service ran while there was no log"
session 18 11:10 Hotel 2:240/9 > "$log"
touch -d '2026-12-01 12:00' "$log"
service_run "the service after the rotation" &&
  check "the service after the rotation" Yankee Alpha Bravo Charlie Delta Echo Foxtrot Hotel

# ---- The README's cron line ----
cron=$(grep -E '^\*/15 \* \* \* \* .*klov-hist import --update' "$source_dir/README.md")
if [ -z "$cron" ]; then
  fail "no cron line of klov-hist import --update in the README"
else
  case $cron in *%*) fail "the cron line holds a %, which cron turns into a line end" ;; esac
  case $cron in *'klov --quiet '*) ;; *) fail "the cron line's klov is not --quiet" ;; esac
  rm -f "$history" "$bulletin" "$ansi"
  stage_set
  command=$(map "${cron#\*/15 \* \* \* \* }")
  PATH="$work/bin:/usr/bin:/bin" sh -c "$command" < /dev/null > "$work/cron.out" 2>&1 ||
    fail "the cron line: exit code $?: $(cat "$work/cron.out")"
  [ ! -s "$work/cron.out" ] || fail "the cron line wrote (cron would mail it): $(head -3 "$work/cron.out")"
  check "the cron line" Yankee Alpha Bravo Charlie Delta
fi

[ $failed = 0 ] || exit 1
if [ -n "$skipped" ]; then
  echo "skipped: $skipped; the runs of the units and the cron line passed"
  exit 77
fi
echo "ok"
