#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test; in CI also under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh

JOBS=$(nproc)
run_suite() {
  local dir=$1; shift
  rm -rf "$dir"
  # Line tables only (-g1): the sanitizers' reports keep their files and lines, and the three
  # builds take a good part less time than with full debug information.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAK_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 900)
}

run_suite "$ROOT/build-test"

echo "=== power-loss trials on LazyFS: restore and backup killed, unflushed writes dropped ==="
bash scripts/test-powerloss.sh "$ROOT/build-test"

if [ "${CI:-}" = "true" ]; then
  echo "=== every source formatted as .clang-format says ==="
  cmake --build "$ROOT/build-test" --target format-check
fi

if [ "${CI:-}" = "true" ] || [ "${DRAK_SANITIZE:-}" = "1" ]; then
  echo "=== again with AddressSanitizer and UndefinedBehaviorSanitizer ==="
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite "$ROOT/build-asan" -DDRAK_SANITIZE=ON -DDRAK_BUILD_BENCH=OFF
  echo "=== the core tests again with ThreadSanitizer ==="
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp"
  run_suite "$ROOT/build-tsan" -DDRAK_SANITIZE_THREAD=ON -DDRAK_BUILD_UI=OFF -DDRAK_BUILD_BENCH=OFF
fi

# The Windows build under 32-bit Wine: its tests, the round trip with Linux and the wizard.
if [ "${DRAK_SKIP_WINDOWS:-}" = "1" ]; then
  echo "=== the Windows part skipped (DRAK_SKIP_WINDOWS=1) ==="
else
  echo "=== the Windows part: cross-built, run under Wine ==="
  T_WINDOWS=$(date +%s)
  DRAK_LINUX_BUILD="$ROOT/build-test" bash scripts/test-windows.sh
  echo "=== the Windows part took $(($(date +%s) - T_WINDOWS)) s ==="
fi
