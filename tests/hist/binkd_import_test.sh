#!/usr/bin/env bash
# klov-hist import on what the real binkd writes. Two binkd nodes on 127.0.0.1, set up in a
# scratch folder with ports of their own, hold two sessions with files each way; one more
# call goes to a node that is down. Then the text log, fdinhist/fdouthist and the binlog of
# each node are imported, and each must give the two sessions with their byte counts.
# Skipped (exit code 77) where binkd is not installed.
#
#   binkd_import_test.sh KLOV_HIST
set -u
hist=$1
binkd=$(command -v binkd || { [ -x /usr/sbin/binkd ] && echo /usr/sbin/binkd; })
if [ -z "$binkd" ]; then
  echo "skipped: binkd is not installed (Debian package binkd)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-binkd.XXXXXX")
server_pid=
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}
trap 'stop_server; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Three ports nobody listens on: node B's, and the one of the node that is down.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 20000))
  if ! listening "$p" && ! listening $((p + 1)); then port=$p; break; fi
done
[ -n "$port" ] || { echo "FAIL: no free port found"; exit 1; }
down_port=$((port + 1))

for n in a b; do mkdir -p "$work/$n/inb" "$work/$n/outb" "$work/$n/tmp"; done
# node NAME ADDRESS SYSNAME LOCATION [LINE...]: the configuration of one node.
node() {
  local n=$1 address=$2 sysname=$3 location=$4
  shift 4
  cat >"$work/$n/binkd.cfg" <<CFG
domain fidonet $work/$n/outb 2
address $address@fidonet
sysname "$sysname"
location "$location"
sysop "Sysop $n"
nodeinfo 115200,TCP,BINKP
log $work/$n/binkd.log
loglevel 4
conlog 0
binlog $work/$n/binlog
fdinhist $work/$n/fdinhist
fdouthist $work/$n/fdouthist
pid-file $work/$n/binkd.pid
inbound $work/$n/inb
inbound-nonsecure $work/$n/inb
temp-inbound $work/$n/tmp
try 1
hold 0
CFG
  printf '%s\n' "$@" >>"$work/$n/binkd.cfg"
}
node a 2:5020/1 "Node Alpha" "Bern" \
  "node 2:5020/2@fidonet 127.0.0.1:$port -" "node 2:5020/3@fidonet 127.0.0.1:$down_port -"
node b 2:5020/2 "Node Beta" "Back\\\\slash Zürich" "iport $port" "node 2:5020/1@fidonet 127.0.0.1:1 -"

# file NODE NAME SIZE FLO: a file of SIZE bytes that NODE sends on its next session.
file() {
  head -c "$3" /dev/zero | tr '\0' x >"$work/$1/$2"
  echo "$work/$1/$2" >>"$work/$1/outb/$4"
}

"$binkd" -s "$work/b/binkd.cfg" >"$work/b/console.txt" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do listening "$port" && break; sleep 0.1; done
listening "$port" || { fail "binkd did not listen on $port"; exit 1; }

# Two sessions, files each way (node A's outbound for 5020/2 is 139c0002, B's for 5020/1 is
# 139c0001), then a call to the node that is down.
file a one.txt 1000 139c0002.flo
file b two.txt 2000 139c0001.flo
timeout 30 "$binkd" -p "$work/a/binkd.cfg" >>"$work/a/console.txt" 2>&1 || fail "session 1"
file a three.txt 3000 139c0002.flo
file b four.txt 4000 139c0001.flo
file b five.txt 500 139c0001.flo
timeout 30 "$binkd" -p "$work/a/binkd.cfg" >>"$work/a/console.txt" 2>&1 || fail "session 2"
timeout 30 "$binkd" -p -P 2:5020/3 "$work/a/binkd.cfg" >>"$work/a/console.txt" 2>&1
stop_server
for f in two.txt four.txt five.txt; do [ -f "$work/a/inb/$f" ] || fail "node A did not get $f"; done
for f in one.txt three.txt; do [ -f "$work/b/inb/$f" ] || fail "node B did not get $f"; done
grep -q 'connection to 2:5020/3@fidonet failed' "$work/a/binkd.log" || fail "no failed call"

# sessions NAME EXPECTED IMPORT-ARGUMENTS...: the address, [FieldA], [FieldC], CounterR and
# CounterE of every entry imported.
sessions() {
  local name=$1 expected=$2
  shift 2
  if ! "$hist" import "$@" "$work/out.his" 2>"$work/err.txt"; then
    fail "$name: $(cat "$work/err.txt")"
    return
  fi
  local got
  got=$("$hist" dump --csv "$work/out.his" | awk -F, 'NR > 2 { print $4 " [" $5 "] [" $6 "] " $9 " " $10 }')
  [ "$got" = "$expected" ] || fail "$name: got
$got
expected
$expected"
}
# The probes of node B's port made sessions without an address, which are not written.
a_side="2:5020/2.0 [Node Beta] [Back\\slash Zürich] 2000 1000
2:5020/2.0 [Node Beta] [Back\\slash Zürich] 4500 3000"
b_side="2:5020/1.0 [Node Alpha] [Bern] 1000 2000
2:5020/1.0 [Node Alpha] [Bern] 3000 4500"
a_binlog="2:5020/2.0 [] [] 2000 1000
2:5020/2.0 [] [] 4500 3000"
b_binlog="2:5020/1.0 [] [] 1000 2000
2:5020/1.0 [] [] 3000 4500"
sessions "A's log" "$a_side" "$work/a/binkd.log"
sessions "B's log" "$b_side" "$work/b/binkd.log"
sessions "A's fdouthist" "$a_side" "$work/a/fdouthist"
sessions "B's fdinhist" "$b_side" "$work/b/fdinhist"
sessions "A's binlog" "$a_binlog" --format binkd-binlog "$work/a/binlog"
sessions "B's binlog" "$b_binlog" --format binkd-binlog "$work/b/binlog"
sessions "A outbound only" "$a_side" --direction out "$work/a/binkd.log"
sessions "A inbound only" "" --direction in "$work/a/binkd.log" "$work/a/fdouthist"
# The log and the FrontDoor-style history hold the same sessions: --update adds nothing.
"$hist" import "$work/a/binkd.log" "$work/a.his" || fail "import for --update"
cp "$work/a.his" "$work/a.before"
"$hist" import --update "$work/a/fdouthist" "$work/a.his" || fail "--update"
cmp -s "$work/a.his" "$work/a.before" || fail "--update of the same sessions changed the file"

if [ $failed != 0 ]; then
  for n in a b; do echo "== node $n log"; cat "$work/$n/binkd.log"; done
fi
[ $failed = 0 ] && echo "ok binkd_import_test"
exit $failed
