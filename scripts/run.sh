#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the wizard.
#   bash scripts/run.sh            the wizard on a demo installation (made once in ./demo)
#   bash scripts/run.sh --echt     the wizard on this computer's own Wine prefix and ODBC sources
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ "${1:-}" != "--echt" ]; then
  exec bash scripts/demo.sh
fi

bash scripts/setup.sh
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build-run" -j "$(nproc)" --target drak
exec "$ROOT/build-run/src/app/drak"
