#!/usr/bin/env bash
# Runs the reader on the bundled local OFD service:
#   ./scripts/run.sh [file.ofd]
# Installs what is missing, builds if needed, starts ofdservice on 127.0.0.1:18750
# unless something already answers there, points the program folder's SERVER.INI
# at it, then starts the reader with the file. Run it again with another file
# while the reader is open and the file opens as a new tab of the same window.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh >/dev/null
BIN=$ROOT/${BUILD_DIR:-build}/bin
HOST=127.0.0.1
PORT=18750

# The installation's service address: the local service.
printf '[CONNECT]\r\nREQURL=http://%s:%s/\r\n' "$HOST" "$PORT" > "$BIN/SERVER.INI"

answers() { (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null; }
# The service's output goes beside the reader's log, in a folder of this user only.
LOGS=${XDG_STATE_HOME:-$HOME/.local/state}/lqreader/lqreaderlog
mkdir -p "$LOGS"
chmod 700 "$LOGS/.." "$LOGS"
OUT=$LOGS/ofdservice.out
if answers; then
  echo "ofdservice: using the service already listening on $HOST:$PORT"
else
  "$BIN/ofdservice" --listen "$HOST:$PORT" >>"$OUT" 2>&1 &
  SERVICE_PID=$!
  trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
  for _ in $(seq 50); do answers && break; sleep 0.1; done
  answers || { echo "ofdservice did not start; see $OUT" >&2; exit 1; }
  echo "ofdservice: listening on $HOST:$PORT (pid $SERVICE_PID)"
fi

# Chromium refuses to run as root inside its sandbox.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# A reader already running takes the file in a new tab and this start ends.
"$BIN/lqreader" "$@"
