#!/usr/bin/env bash
# The Windows part of the tests: builds DRAK for 32-bit Windows (scripts/build-windows.sh), then
# under 32-bit Wine in a private prefix in a temporary folder (removed at the end):
#   1. the Windows build's tests (ctest; each test program runs through scripts/wine-run.sh);
#   2. the round trip: an archive written by drak-cli.exe is checked by Linux unzip and 7z, and
#      an archive written by the Linux drak-cli restores under drak-cli.exe byte for byte;
#   3. the wizard under Xvfb (scripts/wine-wizard.sh): caption, client size, a backup walked
#      through its pages, the archive checked by unzip.
# Prints how long each part took. DRAK_LINUX_BUILD names a Linux build folder to take drak-cli
# and drak-demo-setup from (default build-test, built here when it lacks them).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${DRAK_JOBS:-3}
T_ALL=$(date +%s)
elapsed() { echo "$(($(date +%s) - $1)) s"; }
log() { echo "=== test-windows: $*"; }
# Every part runs even when an earlier one failed; the script fails at the end if any did.
FAILED=()

# --- What the Windows part needs beyond the Linux tests: only what is missing ---------------
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
fi
missing=()
for p in wine32:i386 xvfb xauth xdotool x11-utils unzip p7zip-full; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # wine32:i386 brings the i386 twins of many host libraries and upgrades their 64-bit ones.
  log "installing ${missing[*]}"
  $SUDO apt-get install -y -q "${missing[@]}" || { $SUDO apt-get update -q && $SUDO apt-get install -y -q "${missing[@]}"; }
fi

# --- The Windows build, with its tests run through Wine ---------------------------------------
T_BUILD=$(date +%s)
bash scripts/build-windows.sh --with-tests
OUT=${DRAK_WINDOWS_OUT:-$ROOT/build-windows}
BUILD=$OUT/build
APP=$OUT/DRAK
DEPS=$(sed -n 's/^DRAK_WINDOWS_DEPS:PATH=//p' "$BUILD/CMakeCache.txt")
export DRAK_WINDOWS_DEPS=$DEPS
# ctest runs each Windows test program through Wine.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/scripts/wine-run.sh" >/dev/null
TIME_BUILD=$(elapsed "$T_BUILD")

# --- Linux programs for the round trip and the demo installation ------------------------------
LINUX=${DRAK_LINUX_BUILD:-$ROOT/build-test}
if [ ! -x "$LINUX/src/cli/drak-cli" ] || [ ! -x "$LINUX/tests/drak-demo-setup" ]; then
  LINUX=$ROOT/build-windows/linux
  cmake -S "$ROOT" -B "$LINUX" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAK_BUILD_UI=OFF \
    -DDRAK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$LINUX" -j "$JOBS" --target drak-cli drak-mdb-reader drak-demo-setup
fi

# --- A private 32-bit prefix ------------------------------------------------------------------
WORK=$(mktemp -d "${TMPDIR:-/tmp}/drak-wine-XXXXXX")
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
T_PREFIX=$(date +%s)
WINEPREFIX=$(bash scripts/wine-prefix.sh "$WORK")
export WINEPREFIX
TIME_PREFIX=$(elapsed "$T_PREFIX")

# --- 1. The tests -----------------------------------------------------------------------------
T_TESTS=$(date +%s)
log "the Windows tests under Wine"
(cd "$BUILD" && ctest --output-on-failure -j "${DRAK_TEST_JOBS:-3}" --timeout 900) ||
  FAILED+=("the Windows tests")
TIME_TESTS=$(elapsed "$T_TESTS")

# --- 2. The round trip ------------------------------------------------------------------------
T_ROUND=$(date +%s)
log "the round trip between drak-cli.exe and Linux"
DRIVE_C=$WINEPREFIX/drive_c
"$LINUX/tests/drak-demo-setup" "$WORK/demo" >/dev/null
DEMO_DATA=$WORK/demo/drive_c/ProgramData/Quarn/Kantoor/Data
mkdir -p "$DRIVE_C/ProgramData"
cp -r "$WORK/demo/drive_c/ProgramData/Quarn" "$DRIVE_C/ProgramData/"
cp -r "$APP" "$DRIVE_C/DRAK"
PASSWORD='geheim wachtwoord'
ARCHIVE_PASSWORD="Wendakor#58!$PASSWORD"  # the default password prefix, then the user's
(umask 077; printf "%s\n" "$PASSWORD" >"$WORK/wachtwoord")
export XDG_CONFIG_HOME=$WORK/config # the Linux drak-cli's configuration stays in $WORK

WORK=$WORK LINUX=$LINUX DEMO_DATA=$DEMO_DATA PASSWORD=$PASSWORD ARCHIVE_PASSWORD=$ARCHIVE_PASSWORD \
  bash scripts/wine-roundtrip.sh || FAILED+=("the round trip")
TIME_ROUND=$(elapsed "$T_ROUND")

# --- 3. The wizard ----------------------------------------------------------------------------
T_WIZARD=$(date +%s)
log "the wizard under Xvfb"
# Wine's desktop process, started by the tests without a display, would pick the display
# driver for every later program too, so the window would never reach Xvfb: end the session
# of this prefix first, so that the wizard's starts a new one on the X display.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-wizard.sh 'C:\DRAK\drak.exe' \
  "$DRIVE_C/DRAK" "$ARCHIVE_PASSWORD" "$PASSWORD" || FAILED+=("the wizard")
TIME_WIZARD=$(elapsed "$T_WIZARD")

log "times: build $TIME_BUILD, prefix $TIME_PREFIX, tests $TIME_TESTS, round trip $TIME_ROUND, wizard $TIME_WIZARD; all $(elapsed "$T_ALL")"
if [ ${#FAILED[@]} -gt 0 ]; then
  printf 'test-windows: failed: %s\n' "${FAILED[@]}" >&2
  exit 1
fi
