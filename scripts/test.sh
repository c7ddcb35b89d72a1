#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#   ./scripts/test.sh             the normal build in build/
#   ./scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/
#   ./scripts/test.sh --tsan      ThreadSanitizer in build-tsan/
# The normal run then makes the Debian package from build/ and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/install-deps.sh

# Suppressions name leaks and races inside uninstrumented system libraries only.
SUPP=$ROOT/tests/sanitizers
case "${1:-}" in
  --sanitize)
    export BUILD_DIR=build-sanitize
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$SUPP/lsan.supp
    ./scripts/build.sh -DLQ_SANITIZE=ON -DLQ_TSAN=OFF -DLQ_BENCH=OFF
    ;;
  --tsan)
    export BUILD_DIR=build-tsan
    # die_after_fork=0: Qt's print dialog starts helper processes from a
    # multi-threaded process, and the child's threads are its own.
    export TSAN_OPTIONS="suppressions=$SUPP/tsan.supp halt_on_error=1 die_after_fork=0"
    ./scripts/build.sh -DLQ_TSAN=ON -DLQ_SANITIZE=OFF -DLQ_BENCH=OFF
    ;;
  "")
    export BUILD_DIR=build
    ./scripts/build.sh
    ;;
  *)
    echo "usage: $0 [--sanitize|--tsan]" >&2
    exit 2
    ;;
esac
(cd "$BUILD_DIR" && ctest --output-on-failure -j2)
if [ -z "${1:-}" ]; then
  deb=$(./scripts/package.sh)
  ./scripts/check-package.sh "$deb"
fi
