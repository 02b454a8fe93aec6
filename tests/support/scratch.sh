# The scratch folder of an end-to-end script that mounts file systems in it: sourced after
# `set -u`, then `scratch_folder NAME` makes $work (mode 755, made the current folder) and
# has it removed at exit, after the mounts listed in the array mounts are undone and the
# loop device in $loop, when one is set, is detached.
mounts=()
loop=""
scratch_cleanup() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2> /dev/null; done
  [ -n "$loop" ] && losetup -d "$loop" 2> /dev/null
  chmod -R u+rwX "$work" 2> /dev/null
  rm -rf "$work"
}
scratch_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/klov-$1.XXXXXX")
  trap scratch_cleanup EXIT
  chmod 755 "$work"
  cd "$work" || exit 1
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
  # ThreadSanitizer sleeps a second at every exit unless told not to; the breaks are timed.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-}:atexit_sleep_ms=0"
}
