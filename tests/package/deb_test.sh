#!/usr/bin/env bash
# The Debian package, built the Debian way (scripts/build-deb.sh: dpkg-buildpackage -us -uc
# -b in a copy of the source tree), without its tests (nocheck), into a scratch folder:
#   - its name, version, dependencies (dpkg-shlibdeps: the shared C and C++ runtimes that
#     the programs link) and contents, the manual pages compressed, and every document that
#     a manual page names installed;
#   - lintian --pedantic: no tag left but the overridden ones, each override with its reason
#     (skipped where lintian is not installed);
#   - built a second time from a copy of the source in another folder, with other file
#     times, it is byte for byte the same .deb;
#   - unpacked with dpkg -x, its programs run: klov --version, klov-hist --help, klov on the
#     installed examples and the EXAMPLES of klov(1).
# When nothing failed but a part was skipped for want of its tool, the test prints
# "skipped: " and the reason and ends with exit code 77.
#
#   deb_test.sh SOURCE_DIR VERSION EXPECTED_VERSION_OUTPUT
set -u
source_dir=$(cd "$1" && pwd)
version=$2
expected_banner=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/klov-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
skipped=""
fail() { echo "FAIL: $*"; failed=1; }
arch=$(dpkg --print-architecture)
name=klov_${version}_$arch.deb
export DEB_BUILD_OPTIONS=nocheck

# build SOURCE OUTDIR: the package of the source tree, without its tests.
build() {
  bash "$1/scripts/build-deb.sh" "$2" -Pnocheck > "$2.log" 2>&1 ||
    { tail -40 "$2.log"; echo "FAIL: dpkg-buildpackage in $1"; exit 1; }
}
build "$source_dir" "$work/first"
deb=$work/first/$name
[ -f "$deb" ] || { ls "$work/first"; echo "FAIL: no $name"; exit 1; }

# ---- The package's fields and files ----
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version $(dpkg-deb -f "$deb" Version), not $version"
[ "$(dpkg-deb -f "$deb" Package)" = klov ] || fail "Package $(dpkg-deb -f "$deb" Package)"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" == *" <"*"@"*">" ]] || fail "Maintainer without an address: $maintainer"
depends=$(dpkg-deb -f "$deb" Depends)

dpkg -x "$deb" "$work/root"
root=$work/root/usr
# The programs link the C and C++ runtimes shared, and the package depends on exactly the
# runtimes they link.
for runtime in libc:libc6 libstdc++:libstdc++6; do
  library=${runtime%%:*} package=${runtime#*:}
  needed=no
  for program in klov klov-view klov-hist; do
    objdump -p "$root/bin/$program" | grep -q "NEEDED *$library\.so" && needed=yes
  done
  [ $needed = yes ] || fail "no program links $library shared"
  case ", $depends," in
    *", $package "* | *", $package,"*) ;;
    *) fail "Depends without $package: $depends" ;;
  esac
done
for f in bin/klov bin/klov-view bin/klov-hist \
         share/man/man1/klov.1.gz share/man/man1/klov-view.1.gz share/man/man1/klov-hist.1.gz \
         share/doc/klov/history-format.md share/doc/klov/import-formats.md \
         share/doc/klov/copyright share/doc/klov/changelog.gz \
         share/doc/klov/examples/KLOV.TPL share/doc/klov/examples/KLOVHEAD.MSG \
         share/doc/klov/examples/OUTBOUND.csv share/doc/klov/examples/PIPE.TPL \
         share/doc/klov/examples/PIPEHEAD.MSG share/doc/klov/examples/HOURS.TPL \
         share/doc/klov/examples/HOURHEAD.MSG share/doc/klov/examples/DAYS.TPL \
         share/doc/klov/examples/DAYHEAD.MSG share/doc/klov/examples/systemd/klov-bulletin.service \
         share/doc/klov/examples/systemd/klov-bulletin.timer share/doc/klov/examples/ru/calls.sh \
         share/doc/klov/examples/ru/KLOV866.TPL share/doc/klov/examples/ru/HEAD866.MSG \
         share/doc/klov/examples/ru/binkd.log; do
  [ -f "$root/$f" ] || fail "the package lacks /usr/$f"
done
[ -f "$root/share/doc/klov/README.md.gz" ] || [ -f "$root/share/doc/klov/README.md" ] ||
  fail "the package lacks the README"
head -1 "$root/share/doc/klov/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format: $(head -1 "$root/share/doc/klov/copyright")"
# Every document a manual page names under /usr/share/doc/klov is in the package, under that
# very name, and no page names a file of the source tree instead.
for page in "$root"/share/man/man1/*.1.gz; do
  text=$(zcat "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
  for doc in $(grep -o '/usr/share/doc/klov/[A-Za-z0-9_./*-]*[A-Za-z0-9_*]' <<< "$text" | sort -u); do
    # A name with a * (cp .../KLOV* .) stands for the files it matches.
    compgen -G "$work/root$doc" > /dev/null ||
      fail "$(basename "$page" .gz) names $doc, which the package lacks"
  done
  grep -q '[^/]doc/[a-z-]*\.md' <<< "$text" &&
    fail "$(basename "$page" .gz) names a document of the source tree: $(grep -o '[^/ ]*doc/[a-z-]*\.md' <<< "$text" | head -1)"
done

# ---- lintian ----
if command -v lintian > /dev/null; then
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" > "$work/lintian.out" 2>&1 ||
    fail "lintian --pedantic: $(grep -v 'running with root privileges' "$work/lintian.out")"
  # An override stands only with the reason above it.
  for overrides in "$source_dir"/debian/*lintian-overrides; do
    [ -f "$overrides" ] || continue
    awk -v f="$(basename "$overrides")" '
      /^[^#[:space:]]/ && prev !~ /^#/ { print "FAIL: " f ": an override without a reason: " $0; bad = 1 }
      { prev = $0 } END { exit bad }' "$overrides" || failed=1
  done
else
  skipped="lintian not found (Debian package lintian)"
fi

# ---- A second build, from a copy in another folder with other file times ----
mkdir -p "$work/copy/of/the/source"
(cd "$source_dir" && cp -r CMakeLists.txt LICENSE README.md cmake debian doc examples scripts src tests \
  "$work/copy/of/the/source/")
build "$work/copy/of/the/source" "$work/second"
if ! cmp -s "$deb" "$work/second/$name"; then
  fail "the second build is not the same .deb"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$work/second/$name") | head -10
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums > "$work/first.md5"
  dpkg-deb --ctrl-tarfile "$work/second/$name" | tar -xO ./md5sums > "$work/second.md5"
  diff "$work/first.md5" "$work/second.md5" | head -10
fi

# ---- The unpacked programs ----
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
zcat "$root/share/man/man1/klov.1.gz" | sed -n '/^\.SH EXAMPLES/,/^\.SH /p' |
  sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.\(nf\|fi\)' |
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' \
      -e "s|/usr/share/doc/klov|$root/share/doc/klov|g" > "$work/examples.sh"
[ -s "$work/examples.sh" ] || fail "no EXAMPLES in klov.1"
mkdir "$work/examples"
(cd "$work/examples" && PATH="$root/bin:$PATH" bash -e "$work/examples.sh" > examples.out 2>&1 < /dev/null) ||
  fail "klov(1) EXAMPLES: $(cat "$work/examples/examples.out")"
[ -s "$work/examples/KLOV.MSG" ] && [ -s "$work/examples/ALLCALLS.MSG" ] ||
  fail "klov(1) EXAMPLES wrote no bulletins"

[ $failed = 0 ] || exit 1
if [ -n "$skipped" ]; then
  echo "skipped: $skipped; the rest passed: $name, $depends"
  exit 77
fi
echo "ok $name: $depends; lintian clean; built twice, the same bytes"
