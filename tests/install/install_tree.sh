#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what landed there.
# Usage: install_tree.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$1 version=$2 id=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
for file in "$prefix/bin/pelorin" "$desktop" "$metainfo" "$share/icons/hicolor/32x32/apps/$id.png" \
    "$share/icons/hicolor/scalable/apps/$id.svg" "$share/man/man1/pelorin.1.gz" \
    "$share/doc/pelorin/copyright" "$share/doc/pelorin/changelog.gz" "$share/pelorin/providers.ini"; do
    [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry names another icon"
# Pedantic notes count as failures too: every one of them is avoidable here.
appstreamcli validate --no-net --pedantic "$metainfo" || fail "metainfo"
appstreamcli validate-tree --no-net "$prefix" || fail "installed tree"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
zcat "$share/doc/pelorin/changelog.gz" | head -n 1 | grep -qF "pelorin ($version)" ||
    fail "changelog does not start with $version"

file -b "$share/icons/hicolor/32x32/apps/$id.png" | grep -q '^PNG image data, 32 x 32,' || fail "icon is not 32 x 32"
grep -q 'viewBox="0 0 32 32"' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "SVG icon is not the 32 x 32 picture"

page=$(mktemp)
trap 'rm -rf "$prefix" "$page"' EXIT
zcat "$share/man/man1/pelorin.1.gz" >"$page"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "man page: $warnings"
grep -qF "\"Pelorin $version\"" "$page" || fail "man page is not of version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'SEE ALSO'; do
    grep -qx "\.SH \"*$section\"*" "$page" || fail "man page has no $section"
done

# Answered on the terminal, with no display and no platform chosen.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/pelorin" --version) || fail "--version failed"
[ "$out" = "Pelorin $version" ] || fail "--version said '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/pelorin" --help) || fail "--help failed"
grep -q -- '--version' <<<"$out" || fail "--help does not list --version"
grep -q '^Usage: .*pelorin' <<<"$out" || fail "--help has no usage line"
echo "install tree OK"
