#!/usr/bin/env bash
# Runs the reader on the bundled local OFD service:
#   ./scripts/run.sh [file.ofd]
# Installs what is missing, builds if needed, points the program folder's
# SERVER.INI at the local service (http://127.0.0.1:18750/, which the reader
# reads as this user's own service), then starts the reader with the file. The
# reader starts ofdservice on the user's own socket ($XDG_RUNTIME_DIR/lqreader/
# ofdservice.sock) when it is not running; it ends two minutes after the last
# reader has closed. Run it again with another file while the reader is open
# and the file opens as a new tab of the same window.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh >/dev/null
BIN=$ROOT/${BUILD_DIR:-build}/bin

# The installation's service address: the user's own local service.
printf '[CONNECT]\r\nREQURL=http://127.0.0.1:18750/\r\n' > "$BIN/SERVER.INI"

# Chromium refuses to run as root inside its sandbox.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# A reader already running takes the file in a new tab and this start ends.
exec "$BIN/lqreader" "$@"
