#!/usr/bin/env bash
# Builds DRAK (the wizard, drak-cli and the licence reader), writes the demo installation into
# ./demo/wineprefix (only the first time) and starts the wizard with that prefix, so the backup
# page lists the demo installations at once.
#   bash scripts/demo.sh          the wizard on the demo
#   bash scripts/demo.sh --env    no wizard and no display needed: prints the demo's WINEPREFIX
#                                 and ODBCSYSINI as shell lines, for eval "$(bash scripts/demo.sh --env)"
# DRAK_JOBS limits the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${DRAK_BUILD_DIR:-$ROOT/build-run}
JOBS=${DRAK_JOBS:-$(nproc)}
DEMO=$ROOT/demo
PREFIX=$DEMO/wineprefix
ENV_ONLY=0
if [ "${1:-}" = "--env" ]; then ENV_ONLY=1; fi

if [ $ENV_ONLY -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: geen beeldscherm gevonden; start dit script in een grafische sessie of onder 'xvfb-run -a bash scripts/demo.sh'." >&2
  exit 1
fi

# With --env only the two shell lines go to standard output; everything else to standard error.
{
  bash scripts/setup.sh
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target drak drak-cli drak-demo-setup
  "$BUILD/tests/drak-demo-setup" "$PREFIX"
} 1>&2

# The demo's own prefix and ODBC configuration; backups land wherever the user points the
# target page (by default the program's folder).
export WINEPREFIX=$PREFIX
export ODBCSYSINI=$PREFIX/odbc
if [ $ENV_ONLY -eq 1 ]; then
  printf 'export WINEPREFIX=%q\nexport ODBCSYSINI=%q\n' "$WINEPREFIX" "$ODBCSYSINI"
  exit 0
fi
exec "$BUILD/src/app/drak"
