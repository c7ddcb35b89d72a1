#!/usr/bin/env bash
# Builds the Debian package build/lqreader_VERSION_ARCH.deb (or in BUILD_DIR)
# and prints its path. Reuses the build there: configures it when it is new and
# builds only what the package holds. Install it with
#   sudo apt-get install ./build/lqreader_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >&2
BUILD_DIR=${BUILD_DIR:-build}
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Configure again: the package's version and file list come from the sources.
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j2 --target lqreader_installed_parts >/dev/null
rm -f "$BUILD_DIR"/lqreader_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log" >&2; exit 1; }
ls "$BUILD_DIR"/lqreader_*.deb
