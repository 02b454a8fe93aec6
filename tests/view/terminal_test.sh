#!/usr/bin/env bash
# klov-view on a terminal and off one: the bulletin's colour codes as SGR sequences under a
# pseudo-terminal, plain UTF-8 into a file, and the pause code waiting for a key.
#
#   terminal_test.sh KLOV_VIEW FIXTURE_DIR colours|pause|interrupt
#
# colours    fixtures/view/colours.bul under `script`, byte for byte against colours.ansi
#            (the terminal's CR LF line ends included), and into a file against colours.txt;
#            with --color=never under `script` against colours.txt
# pause      a bulletin with a pause code: its prompt shows and the rest waits for a key
# interrupt  Ctrl-C at the pause ends the showing with exit code 255
# break      SIGTERM at the pause and SIGHUP after coloured text: exit code 255, and the
#            terminal as the run found it (its settings, the prompt erased, the colours)
set -u
view=$1
fixtures=$(cd "$2" && pwd)
mode=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-view-terminal.XXXXXX")
trap 'exec 3>&- 4>&- 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
same() {  # same EXPECTED ACTUAL
  cmp -s "$1" "$2" && return 0
  fail "$(basename "$2") differs from $(basename "$1"):"
  diff <(cat -A "$1") <(cat -A "$2") | head -20
}
on_terminal() { script -qfec "$(printf '%q ' "$view" "$@")" /dev/null; }

case "$mode" in
  colours)
    on_terminal "$fixtures/colours.bul" < /dev/null > "$work/out.ansi"
    same "$fixtures/colours.ansi" "$work/out.ansi"
    "$view" "$fixtures/colours.bul" > "$work/out.txt" < /dev/null
    same "$fixtures/colours.txt" "$work/out.txt"
    # --color=never on the terminal: the plain text, with the terminal's line ends.
    on_terminal --color=never "$fixtures/colours.bul" < /dev/null > "$work/never.txt"
    sed 's/$/\r/' "$fixtures/colours.txt" > "$work/colours.crlf"
    same "$work/colours.crlf" "$work/never.txt"
    ;;
  pause|interrupt)
    printf 'before\r\n~SP\r\nafter\r\n' > "$work/pause.bul"
    mkfifo "$work/keys"
    on_terminal "$work/pause.bul" < "$work/keys" > "$work/out" &
    pid=$!
    exec 3> "$work/keys"
    for _ in $(seq 100); do
      grep -q 'more' "$work/out" 2>/dev/null && break
      sleep 0.1
    done
    grep -q 'before' "$work/out" || fail "the text before the pause is not shown"
    grep -q '\[more\]' "$work/out" || fail "no pause prompt"
    sleep 0.3
    grep -q 'after' "$work/out" && fail "the text after the pause came without a key"
    if [ "$mode" = pause ]; then printf ' ' >&3; else printf '\003' >&3; fi
    exec 3>&-
    wait "$pid"
    rc=$?
    erased=$(printf '\b\b\b\b\b\b\033[K')
    if [ "$mode" = pause ]; then
      [ "$rc" = 0 ] || fail "exit code $rc after the key"
      grep -qF "${erased}"$'\r' "$work/out" || fail "the prompt is not erased"
      grep -q 'after' "$work/out" || fail "the text after the pause is not shown"
    else
      [ "$rc" = 255 ] || fail "exit code $rc after Ctrl-C, expected 255"
      grep -q 'after' "$work/out" && fail "the text after the pause is shown"
    fi
    ;;
  break)
    # In the terminal: its settings before and after klov-view, which runs under a shell of
    # its own that gives the test its process ID.
    cat > "$work/run.sh" <<'RUN'
cd "$(dirname "$0")" || exit 2
stty -g > before.stty
sh -c 'echo $$ > view.pid; exec "$0" "$1"' "$1" "$2"
echo $? > rc
stty -g > after.stty
RUN
    mkfifo "$work/keys" "$work/feed"
    # broken SIGNAL BULLETIN SHOWN: sends the signal once SHOWN is on the terminal.
    broken() {
      local signal=$1 bulletin=$2 shown=$3
      rm -f "$work/view.pid" "$work/rc" "$work/before.stty" "$work/after.stty"
      script -qfec "sh $(printf '%q ' "$work/run.sh" "$view" "$bulletin")" /dev/null \
        < "$work/keys" > "$work/out" &
      local pid=$!
      exec 3> "$work/keys"
      for _ in $(seq 100); do
        [ -s "$work/view.pid" ] && grep -q "$shown" "$work/out" 2>/dev/null && break
        sleep 0.1
      done
      sleep 0.3
      kill -"$signal" "$(cat "$work/view.pid")"
      exec 3>&-
      wait "$pid"
      [ "$(cat "$work/rc" 2>/dev/null)" = 255 ] ||
        fail "SIG$signal: exit code $(cat "$work/rc" 2>/dev/null), expected 255"
      cmp -s "$work/before.stty" "$work/after.stty" ||
        fail "SIG$signal: the terminal's settings changed: $(cat "$work/after.stty" 2>/dev/null)"
    }
    printf 'before\r\n~SP\r\nafter\r\n' > "$work/pause.bul"
    broken TERM "$work/pause.bul" 'more'
    erased=$(printf '\b\b\b\b\b\b\033[K')
    grep -qF "[more]${erased}"$'\r' "$work/out" || fail "SIGTERM: the prompt is not erased"
    grep -q 'after' "$work/out" && fail "SIGTERM: the text after the pause is shown"
    # Red on blue, and a bulletin that goes on without end: the colours are still set.
    exec 4<> "$work/feed"
    printf '`4Cred on blue\r\n' >&4
    broken HUP "$work/feed" 'red on blue'
    exec 4>&-
    [ "$(tail -c 4 "$work/out")" = $'\033[0m' ] ||
      fail "SIGHUP: the default colours are not set: $(tail -c 20 "$work/out" | cat -A)"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
[ $failed = 0 ] && echo "ok $mode"
exit $failed
