#!/usr/bin/env bash
# The Debian package: builds it with cpack from the build folder into a scratch folder,
# checks its name, dependencies and contents, unpacks it there with dpkg -x and runs the
# unpacked programs: klov --version, klov-hist --help, and klov on the installed examples.
#
#   deb_test.sh CPACK BUILD_DIR VERSION EXPECTED_VERSION_OUTPUT
set -u
cpack=$1
build=$2
version=$3
expected_banner=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$work/out/klov_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version $(dpkg-deb -f "$deb" Version)"

dpkg -x "$deb" "$work/root"
root=$work/root/usr
# Each shared runtime is a dependency exactly when a program links it (optimised builds link
# both statically where the toolchain can, and then the package depends on neither).
for runtime in libc:libc6 libstdc++:libstdc++6; do
  library=${runtime%%:*} package=${runtime#*:}
  needed=no
  for program in klov klov-view klov-hist; do
    objdump -p "$root/bin/$program" | grep -q "NEEDED *$library\." && needed=yes
  done
  case "$needed:$depends" in
    no:*"$package "* | no:*"$package") fail "Depends with $package, which no program needs: $depends" ;;
    yes:*"$package "* | yes:*"$package" | no:*) ;;
    *) fail "Depends without $package: $depends" ;;
  esac
done
for f in bin/klov bin/klov-view bin/klov-hist share/man/man1/klov.1 share/man/man1/klov-view.1 \
         share/man/man1/klov-hist.1 share/doc/klov/history-format.md share/doc/klov/copyright \
         share/doc/klov/examples/KLOV.TPL share/doc/klov/examples/KLOVHEAD.MSG \
         share/doc/klov/examples/OUTBOUND.csv; do
  [ -f "$root/$f" ] || fail "the package lacks /usr/$f"
done

"$root/bin/klov" --version > "$work/version.out"
rc=$?
[ $rc = 0 ] || fail "klov --version: exit code $rc"
cmp -s "$expected_banner" "$work/version.out" || fail "klov --version: $(cat -A "$work/version.out")"

"$root/bin/klov-hist" --help > "$work/help.out"
rc=$?
[ $rc = 0 ] || fail "klov-hist --help: exit code $rc"
head -1 "$work/help.out" | grep -q '^Usage: klov-hist ' || fail "klov-hist --help: $(head -3 "$work/help.out")"

# The installed examples make a bulletin with the installed programs.
mkdir "$work/run"
cp "$root/share/doc/klov/examples/KLOV.TPL" "$root/share/doc/klov/examples/KLOVHEAD.MSG" "$work/run/"
"$root/bin/klov-hist" make "$root/share/doc/klov/examples/OUTBOUND.csv" "$work/run/OUTBOUND.HIS" ||
  fail "klov-hist make on the installed example"
(cd "$work/run" && "$root/bin/klov" -D'"OUTBOUND.HIS"' -C > klov.out)
rc=$?
[ $rc = 0 ] || fail "klov on the installed examples: exit code $rc"
[ -s "$work/run/KLOV.MSG" ] || fail "klov on the installed examples wrote no bulletin"

# The EXAMPLES of the installed klov(1) run as written (the installed paths taken into the
# scratch folder), in an empty folder, each command ending with exit code 0.
sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$root/share/man/man1/klov.1" |
  sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.\(nf\|fi\)' |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' \
      -e "s|/usr/share/doc/klov|$root/share/doc/klov|g" > "$work/examples.sh"
[ -s "$work/examples.sh" ] || fail "no EXAMPLES in klov.1"
mkdir "$work/examples"
(cd "$work/examples" && PATH="$root/bin:$PATH" bash -e "$work/examples.sh" > examples.out 2>&1 < /dev/null) ||
  fail "klov(1) EXAMPLES: $(cat "$work/examples/examples.out")"
[ -s "$work/examples/KLOV.MSG" ] && [ -s "$work/examples/ALLCALLS.MSG" ] ||
  fail "klov(1) EXAMPLES wrote no bulletins"

[ $failed = 0 ] && echo "ok $(basename "$deb"): $depends"
exit $failed
