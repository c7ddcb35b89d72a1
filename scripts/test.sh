#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#   ./scripts/test.sh             the normal build in build/
#   ./scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-sanitize
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ./scripts/build.sh -DLQ_SANITIZE=ON -DLQ_BENCH=OFF
else
  export BUILD_DIR=build
  ./scripts/build.sh
fi
cd "$BUILD_DIR"
ctest --output-on-failure -j2
