#!/usr/bin/env bash
# Renders every page of the wizard to docs/screenshots/ (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build-run" -j "$(nproc)" --target drak-screenshots drak-demo-setup

# A scratch home, so the pictures show no folders, settings or installations of this computer.
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/config" "$SCRATCH/tmp" "$SCRATCH/odbc"
export HOME="$SCRATCH" XDG_CONFIG_HOME="$SCRATCH/config" TMPDIR="$SCRATCH/tmp"
export ODBCSYSINI="$SCRATCH/odbc" WINEPREFIX="$SCRATCH/wine"
# The demo installation, so the installation pages show rows.
"$ROOT/build-run/tests/drak-demo-setup" "$WINEPREFIX" >/dev/null
export ODBCSYSINI="$WINEPREFIX/odbc"

(cd "$SCRATCH" && "$ROOT/build-run/src/app/drak-screenshots" "$ROOT/docs/screenshots")
