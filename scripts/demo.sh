#!/usr/bin/env bash
# Builds DRAK, writes the demo installation into ./demo/wineprefix (only the first time) and
# starts the wizard with that prefix, so the backup page lists the demo installations at once.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${DRAK_BUILD_DIR:-$ROOT/build-run}
DEMO=$ROOT/demo
PREFIX=$DEMO/wineprefix

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: geen beeldscherm gevonden; start dit script in een grafische sessie of onder 'xvfb-run -a bash scripts/demo.sh'." >&2
  exit 1
fi

bash scripts/setup.sh
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target drak drak-demo-setup

"$BUILD/tests/drak-demo-setup" "$PREFIX"

# The demo's own prefix and ODBC configuration; backups land wherever the user points the
# target page (by default the program's folder).
export WINEPREFIX=$PREFIX
export ODBCSYSINI=$PREFIX/odbc
exec "$BUILD/src/app/drak"
