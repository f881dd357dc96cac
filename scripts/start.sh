#!/usr/bin/env bash
# Installs what is missing, builds Pelorin and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build build --target pelorin
exec ./build/src/ui/pelorin "$@"
