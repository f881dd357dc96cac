#!/usr/bin/env bash
# Installs what is missing (as root), builds Pelorin for release and makes
# the Debian package pelorin_<version>_<arch>.deb; prints its path last.
# Usage: bash scripts/package.sh [--no-setup] [BUILD_DIR]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1-}" = --no-setup ]; then
    shift
else
    bash scripts/setup.sh
fi
build=${1:-build-package}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Debian's own hardening flags (fortified functions, stack protector, full
# RELRO with immediate binding); no debug information, the package is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DPELORIN_BUILD_TESTS=OFF -DPELORIN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" >&2
rm -f "$build"/pelorin_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$(cd "$build" && pwd)"/pelorin_*.deb
