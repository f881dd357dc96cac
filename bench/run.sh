#!/usr/bin/env bash
# Installs what is missing, builds the benchmark client (RelWithDebInfo, no
# sanitizers) and runs the whole benchmark: Pelorin's session and main window
# against a poplib reference client, on a private Dovecot (in plain POP3 and
# over TLS, directly and through a proxy that adds a 50 ms round trip) and
# on a server that answers in small pieces, and against servers that send an
# endless line or a huge list, to show that memory stays bounded, and an hour
# of background checks of 10 accounts, to show that memory stays flat. Options go
# to bench/run.py (--help; --stage picks stages).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build build-rel --target bench_client bench_filter bench_watch
exec python3 bench/run.py --client build-rel/bench/bench_client "$@"
