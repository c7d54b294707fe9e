#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the wizard.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build-run" -j "$(nproc)" --target drak

# --- demo installation: set up the sample installation and export its WINEPREFIX here ---

exec "$ROOT/build-run/src/app/drak"
