#!/usr/bin/env bash
# Installs what is missing, builds the programs (the wizard, drak-cli and the licence reader, in
# build-run/) and starts the wizard.
#   bash scripts/run.sh            the wizard on a demo installation (made once in ./demo)
#   bash scripts/run.sh --echt     the wizard on this computer's own Wine prefix and ODBC sources
# DRAK_JOBS limits the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [ "${1:-}" != "--echt" ]; then
  exec bash scripts/demo.sh
fi

bash scripts/setup.sh
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build-run" -j "${DRAK_JOBS:-$(nproc)}" --target drak drak-cli
exec "$ROOT/build-run/src/app/drak"
