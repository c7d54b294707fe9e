#!/usr/bin/env bash
# Renders every page of the wizard to docs/screenshots/ (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build-run" -j "$(nproc)" --target drak-screenshots
"$ROOT/build-run/src/app/drak-screenshots" "$ROOT/docs/screenshots"
