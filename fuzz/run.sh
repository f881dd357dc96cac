#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and fuzzes each in turn, one
# process at a time and niced, then prints per target: runs, exec/s, final
# coverage (cov and ft), corpus size and crashes.
#
#   fuzz/run.sh [SECONDS] [--runs N] [--only a,b] [--fresh] [--merge]
#
#   SECONDS    time per target (default 60, none with --runs)
#   --runs N   stop each target after N inputs; with SECONDS too, at
#              whichever comes first (a long campaign: 3600 --runs 10000000)
#   --only     the targets to run (default: all)
#   --fresh    start again from the seed corpus; otherwise each target goes
#              on from the corpus its last run left in build-fuzz/fuzz-work
#   --merge    afterwards, add to fuzz/corpus/<target> the inputs of the
#              work corpus that reach new coverage (libFuzzer -merge=1);
#              without it the checked-in corpus is never written
#
# Exits 1 when a target crashed; its inputs are in
# build-fuzz/fuzz-work/<target>/crashes/, for fuzz_<target> FILE to repeat.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=""
runs=""
only=""
fresh=no
merge=no
while (($#)); do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --fresh) fresh=yes; shift ;;
    --merge) merge=yes; shift ;;
    -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

all_targets=(text_utils mime_decode date_decode header_fields top_header framing multiline ini_profile mime_message rules)
if [ -n "$only" ]; then IFS=, read -r -a targets <<<"$only"; else targets=("${all_targets[@]}"); fi

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPELORIN_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "${launcher[@]}" >/dev/null
nice -n 10 cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

limit=()
[ -n "$runs" ] && limit+=(-runs="$runs")
[ -n "$seconds" ] && limit+=(-max_total_time="$seconds")
[ ${#limit[@]} -gt 0 ] || limit=(-max_total_time=60)

summary=()
crashed=0
for t in "${targets[@]}"; do
    work=$build/fuzz-work/$t
    [ "$fresh" = yes ] && rm -rf "$work"
    mkdir -p "$work/corpus" "$work/crashes"
    # The seeds join whatever an earlier run found.
    cp -n fuzz/corpus/"$t"/* "$work/corpus/" 2>/dev/null || true
    log=$work/last.log
    echo "== $t: ${limit[*]}, log in $log"
    status=0
    nice -n 10 "$build/fuzz/fuzz_$t" "${limit[@]}" -dict=fuzz/pop3.dict -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$work/crashes/" "$work/corpus" >"$log" 2>&1 || status=$?
    # A target that fails on its seeds leaves no statistics: "?" then.
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$({ grep -o 'cov: [0-9]* ft: [0-9]*' "$log" || true; } | tail -1 | awk '{print $2 "/" $4}')
    found=$(find "$work/crashes" -type f | wc -l)
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        crashed=1
        grep -m3 -E 'ERROR|violated|SUMMARY' "$log" || true
    fi
    if [ "$merge" = yes ]; then
        nice -n 10 "$build/fuzz/fuzz_$t" -merge=1 fuzz/corpus/"$t" "$work/corpus" >"$work/merge.log" 2>&1
    fi
    summary+=("$(printf '%-12s %12s %8s %12s %8s %8s  %s' "$t" "${executed:-?}" "${speed:-?}" "${cov:-?}" \
        "$(find "$work/corpus" -type f | wc -l)" "$found" "$([ "$found" -ne 0 ] && echo "$work/crashes/")")")
done

printf '\n%-12s %12s %8s %12s %8s %8s\n' target runs exec/s cov/ft corpus crashes
printf '%s\n' "${summary[@]}"
[ "$merge" = yes ] && for t in "${targets[@]}"; do echo "fuzz/corpus/$t: $(ls fuzz/corpus/"$t" | wc -l) files"; done
exit "$crashed"
