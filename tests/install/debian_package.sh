#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: its
# name, control fields, computed dependencies, contents and lintian's
# verdict. It never installs it: the files are unpacked into a temporary
# folder instead.
# Usage: debian_package.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1 build=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }

started=$SECONDS
# Two compile jobs at most: the test suite runs beside it.
deb=$(CMAKE_BUILD_PARALLEL_LEVEL=2 bash "$source_dir/scripts/package.sh" --no-setup "$build" | tail -n 1)
echo "package built in $((SECONDS - started)) s: $deb"
[ "$(basename "$deb")" = "pelorin_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pelorin ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = mail ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
# Computed by dpkg-shlibdeps, versioned, from what the program links.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    grep -Eq "(^|, )${library//+/\\+} \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks a versioned $library"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for file in usr/bin/pelorin usr/share/applications/org.example.pelorin.desktop \
    usr/share/metainfo/org.example.pelorin.metainfo.xml usr/share/icons/hicolor/32x32/apps/org.example.pelorin.png \
    usr/share/icons/hicolor/scalable/apps/org.example.pelorin.svg usr/share/man/man1/pelorin.1.gz \
    usr/share/doc/pelorin/copyright usr/share/doc/pelorin/changelog.gz; do
    [ -f "$root/$file" ] || fail "not in the package: $file"
done
file -b "$root/usr/bin/pelorin" | grep -q ', stripped' || fail "the program is not stripped"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/pelorin" --version) ||
    fail "the packaged program's --version failed"
[ "$out" = "Pelorin $version" ] || fail "the packaged program says '$out'"

# Errors fail (lintian's exit status); warnings are shown for the log.
lintian --info --display-info "$deb"
echo "Debian package OK in $((SECONDS - started)) s"
