#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into ./build-fuzz and runs
# each on its seed corpus for the given number of seconds (default 10).
#
#   scripts/fuzz.sh [seconds] [target...]     all targets when none are named
#
# CASCOR_FUZZ_PARALLEL=N runs N targets at once (default 1). New inputs go to
# build-fuzz/fuzz/corpus/<target>/ (the seeds in fuzz/corpus/ are only read),
# findings to build-fuzz/fuzz/artifacts/<target>/, output to
# build-fuzz/fuzz/logs/<target>.log. Fails when any target finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
[ $# -gt 0 ] && shift
build_dir="${CASCOR_FUZZ_BUILD_DIR:-build-fuzz}"
parallel="${CASCOR_FUZZ_PARALLEL:-1}"

./scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCASCOR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build_dir" --target cascor_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(grep -v '^$' "$build_dir/fuzz/fuzz-targets.txt")
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

out="$build_dir/fuzz"
run_target() {
  local t="$1"
  local corpus="$out/corpus/$t" artifacts="$out/artifacts/$t/" log="$out/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$out/logs"
  # Inputs that run long get less of the time: a target whose seeds are large
  # documents still spends most runs on the small inputs that grow from them.
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
              -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  if "$out/$t" "${args[@]}" "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    echo "$t: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "$t: FINDING, see $log and $artifacts" >&2
    grep -m3 -E 'ERROR:|runtime error|SUMMARY' "$log" >&2 || tail -5 "$log" >&2
    return 1
  fi
}

failed="$out/failed-targets"
rm -f "$failed"
for t in "${targets[@]}"; do
  if [ "$parallel" -le 1 ]; then
    run_target "$t" || echo "$t" >>"$failed"
  else
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    { run_target "$t" || echo "$t" >>"$failed"; } &
  fi
done
wait
[ ! -s "$failed" ]
