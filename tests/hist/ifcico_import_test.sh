#!/usr/bin/env bash
# klov-hist import on what the real ifcico writes. Node B answers through inetd on a port of
# its own on 127.0.0.1 (IFC/TCP); node A calls it once, with files each way, and once calls
# a port where no one answers. Both nodes' iflogs are imported and must give those
# sessions; a nodelist names the node that never answered. Configurations, nodelists and
# logs live in a scratch folder; every wait is bounded and inetd and every ifcico it started
# are stopped at the end. Skipped (exit code 77) where ifcico or inetd is not installed.
#
#   ifcico_import_test.sh KLOV_HIST
set -u
hist=$1
ifcico=/usr/lib/ifmail/ifcico
ifindex=/usr/lib/ifmail/ifindex
inetd=$(command -v inetd || { [ -x /usr/sbin/inetd ] && echo /usr/sbin/inetd; })
if [ ! -x "$ifcico" ] || [ ! -x "$ifindex" ]; then
  echo "skipped: ifcico is not installed (Debian package ifcico)"
  exit 77
fi
if [ -z "$inetd" ]; then
  echo "skipped: inetd is not installed (Debian package openbsd-inetd, which ifcico depends on)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-ifcico.XXXXXX")
inetd_pid=
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null
}
# inetd, then the answering ifcico processes it started that are still running (their PIDs
# are in node B's log).
stop_all() {
  stop "$inetd_pid"
  [ -n "$inetd_pid" ] && wait "$inetd_pid" 2>/dev/null
  inetd_pid=
  if [ -f "$work/b/iflog" ]; then
    sed -n 's/^.* local ifcico\[\([0-9]*\)\]: .*/\1/p' "$work/b/iflog" | sort -u |
      while read -r pid; do
        if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ifcico ]; then stop "$pid"; fi
      done
  fi
}
trap 'stop_all; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Two ports nobody listens on: node B's, and the one where no one answers.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 20000))
  if ! listening "$p" && ! listening $((p + 1)); then port=$p; break; fi
done
[ -n "$port" ] || { echo "FAIL: no free port found"; exit 1; }
down_port=$((port + 1))

# node NAME ADDRESS SYSTEM LOCATION: the configuration and nodelist of one node.
node() {
  local n=$1 dir=$work/$1
  mkdir -p "$dir/inb" "$dir/outb" "$dir/pub" "$dir/nl"
  cat >"$dir/config" <<CFG
logfile $dir/iflog
debugfile $dir/ifdebug
address $2
inbound $dir/inb
listinbound $dir/inb
protinbound $dir/inb
outbound $dir/outb
public $dir/pub
nodelist $dir/nl/nodelist
database $dir/ifdbm
sequencer $dir/seq
Name $3
Location $4
SysOp Sysop $n
Phone -Unpublished-
Speed 9600
Flags XA,IFC
options (time Any0000-2359) NoHold
CFG
  sed 's/$/\r/' >"$dir/nl/nodelist" <<'LIST'
;A Nodelist of the test
Zone,2,Zone_2,Europe,C,-Unpublished-,300,CM
Host,5020,Net_5020,Moscow,H,-Unpublished-,300,CM
,1,Node_Alpha,Bern,S,-Unpublished-,300,CM
,2,Node_Beta,Zurich,S,-Unpublished-,300,CM
,3,Node_Gamma,Nowhere,S,-Unpublished-,300,CM
LIST
  "$ifindex" -I "$dir/config" >/dev/null 2>&1 || fail "ifindex for node $n"
}
node a 2:5020/1@fidonet "Node Alpha" "Bern"
node b 2:5020/2@fidonet "Node Beta" "Zurich"

# file NODE NAME SIZE FLO: a file of SIZE bytes that NODE sends on its next session.
file() {
  head -c "$3" /dev/zero | tr '\0' x >"$work/$1/$2"
  echo "$work/$1/$2" >>"$work/$1/outb/$4"
}

printf '127.0.0.1:%s stream tcp nowait %s %s ifcico -I %s -r 0\n' "$port" "$(id -un)" \
  "$ifcico" "$work/b/config" >"$work/inetd.conf"
"$inetd" -d -i "$work/inetd.conf" >"$work/inetd.txt" 2>&1 &
inetd_pid=$!
for _ in $(seq 1 100); do listening "$port" && break; sleep 0.1; done
listening "$port" || { fail "inetd did not listen on $port: $(cat "$work/inetd.txt")"; exit 1; }

# An answer ends a moment after the call: wait (at most 30 s) until every answer in node B's
# log (the probes of its port above are answers too) has its end line.
answers_ended() {
  local started ended
  for _ in $(seq 1 300); do
    started=$(sed -n 's/^.* ifcico\[\([0-9]*\)\]: incoming .*/\1/p' "$work/b/iflog" | sort -u)
    ended=$(sed -n 's/^.* ifcico\[\([0-9]*\)\]: [0-9]* of [0-9]* calls, maxrc=.*/\1/p' \
      "$work/b/iflog" | sort -u)
    [ -n "$started" ] && [ "$started" = "$ended" ] && return 0
    sleep 0.1
  done
  return 1
}
# One session with files each way (A's outbound for 5020/2 is 139c0002, B's for 5020/1
# 139c0001), then a call to the port where no one answers.
file a one.txt 1000 139c0002.flo
file b two.txt 2000 139c0001.flo
timeout 60 "$ifcico" -I "$work/a/config" -a "127.0.0.1:$port" f2.n5020.z2 >/dev/null 2>&1 ||
  fail "the session with node B"
answers_ended || fail "node B did not end its answer"
timeout 60 "$ifcico" -I "$work/a/config" -a "127.0.0.1:$down_port" f3.n5020.z2 >/dev/null 2>&1
stop_all
[ -f "$work/b/inb/one.txt" ] || fail "node B did not get one.txt"
[ -f "$work/a/inb/two.txt" ] || fail "node A did not get two.txt"
grep -q 'call to 2:5020/3@fidonet failed' "$work/a/iflog" || fail "no failed call in A's log"

# sessions NAME EXPECTED IMPORT-ARGUMENTS...: the address, [FieldA], [FieldC], FieldT,
# CounterR and CounterE of every entry imported.
sessions() {
  local name=$1 expected=$2
  shift 2
  if ! "$hist" import "$@" "$work/out.his" 2>"$work/err.txt"; then
    fail "$name: $(cat "$work/err.txt")"
    return
  fi
  local got
  got=$("$hist" dump --csv "$work/out.his" |
    awk -F, 'NR > 2 { print $4 " [" $5 "] [" $6 "] " $7 " " $9 " " $10 }')
  [ "$got" = "$expected" ] || fail "$name: got
$got
expected
$expected"
}
sessions "A's log" "2:5020/2.0 [Node Beta] [Zurich] 0 2000 1000
2:5020/3.0 [] [] 1 0 0" "$work/a/iflog"
sessions "B's log" "2:5020/1.0 [Node Alpha] [Bern] 0 1000 2000" "$work/b/iflog"
sessions "A's calls that worked" "2:5020/2.0 [Node Beta] [Zurich] 0 2000 1000" \
  --ok-only --format ifcico "$work/a/iflog"
sessions "A's answers" "" --direction in "$work/a/iflog"
sessions "the nodelist names the node that never answered" \
  "2:5020/2.0 [Node Beta] [Zurich] 0 2000 1000
2:5020/3.0 [Node Gamma] [Nowhere] 1 0 0" --nodelist "$work/a/nl/nodelist" "$work/a/iflog"

if [ $failed != 0 ]; then
  for n in a b; do echo "== node $n log"; cat "$work/$n/iflog"; done
fi
[ $failed = 0 ] && echo "ok ifcico_import_test"
exit $failed
