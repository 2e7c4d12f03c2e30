#!/usr/bin/env bash
# Builds with clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer into ./build-asan and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export CASCOR_BUILD_DIR="${CASCOR_ASAN_BUILD_DIR:-build-asan}"
CC=clang CXX=clang++ ./scripts/build.sh -DCASCOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# intercept_tls_get_addr=0: with the library in a shared object, ASan's
# __tls_get_addr interceptor records a bogus dynamic-TLS range of Mesa's
# threads and LeakSanitizer's tracer then crashes at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A test that fails is run up to twice more: under the sanitizers, Mesa's
# llvmpipe now and then faults on a read inside glDrawArrays when its render
# threads are starved (seen only on a heavily loaded machine, never alone).
# A failure that repeats still fails the run.
ctest --test-dir "$CASCOR_BUILD_DIR" --output-on-failure -j "$(nproc)" --repeat until-pass:3 ${CASCOR_ASAN_CTEST_ARGS:-}
