#!/usr/bin/env bash
# The Windows part of the tests: builds DRAK for 32-bit Windows (scripts/build-windows.sh), then
#   0. the program files: no DLL beside them, the manifest, large-address-aware, the icon;
# and under 32-bit Wine in a private prefix in a temporary folder (removed at the end), with
# mdbtools' ODBC driver as "Microsoft Access Driver (*.mdb)" (Wine hands ODBC to the host's
# unixODBC; scripts/wine-mdb-paths.c turns the program's Windows paths into Linux ones for it):
#   1. the Windows build's tests (ctest; each test program runs through scripts/wine-run.sh);
#   2. the round trip: an archive written by drak-cli.exe is checked by Linux unzip and 7z, and
#      an archive written by the Linux drak-cli restores under drak-cli.exe byte for byte; a
#      restore into a folder without rights ends with a FOUT line and changes nothing;
#   3. the wizard under Xvfb (scripts/wine-wizard.sh) in a fresh prefix, started from a folder
#      holding only drak.exe and an archive: caption, client size, a backup and a restore of
#      installation rows that the search found with their licence numbers.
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
for p in wine32:i386 odbc-mdbtools:i386 icoutils imagemagick mdbtools xvfb xauth xdotool x11-utils \
  unzip p7zip-full gcc; do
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
  cmake --build "$LINUX" -j "$JOBS" --target drak-cli drak-demo-setup
fi

# --- 0. The program files ----------------------------------------------------------------------
# build-windows.sh has checked that they import Windows' own DLLs only.
log "the program files"
program_files() {
  local exe manifest
  for exe in drak.exe drak-cli.exe; do
    echo "test-windows: $exe $(stat -c %s "$APP/$exe") bytes"
    # (grep reads all of it: with pipefail, an early exit would fail objdump's write.)
    i686-w64-mingw32-objdump -p "$APP/$exe" | grep -c '^[[:space:]]*large address aware' >/dev/null ||
      { echo "test-windows: $exe is not large-address-aware" >&2; return 1; }
    manifest=$(wrestool -x --raw --type=24 --name=1 "$APP/$exe")
    for want in 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '>true</longPathAware>'; do
      grep -qF "$want" <<<"$manifest" || { echo "test-windows: $exe's manifest lacks $want" >&2; return 1; }
    done
  done
  wrestool -l --type=14 "$APP/drak.exe" | grep -q "name='IDI_ICON1'" ||
    { echo "test-windows: drak.exe has no icon IDI_ICON1" >&2; return 1; }
  [ "$(unzip -Z1 "$OUT"/DRAK-*-win32.zip | LC_ALL=C sort | tr '\n' ' ')" = "LEESMIJ.txt drak-cli.exe drak.exe " ] ||
    { echo "test-windows: the ZIP holds $(unzip -Z1 "$OUT"/DRAK-*-win32.zip)" >&2; return 1; }
}
program_files || FAILED+=("the program files")

# --- A private 32-bit prefix, and the Access driver for it ---------------------------------------
WORK=$(mktemp -d "${TMPDIR:-/tmp}/drak-wine-XXXXXX")
cleanup() {
  if [ -d "$WORK/geen-rechten" ]; then chattr -R -i "$WORK/geen-rechten" 2>/dev/null || true; fi
  for p in "$WORK"/*/pfx; do
    if [ -d "$p" ]; then WINEPREFIX=$p /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
T_PREFIX=$(date +%s)
WINEPREFIX=$(bash scripts/wine-prefix.sh "$WORK/tests")
export WINEPREFIX
mkdir -p "$WORK/odbc"
printf '[Microsoft Access Driver (*.mdb)]\nDescription = mdbtools (tests under Wine)\nDriver = %s\n' \
  /usr/lib/i386-linux-gnu/odbc/libmdbodbc.so >"$WORK/odbc/odbcinst.ini"
: >"$WORK/odbc/odbc.ini"
export ODBCSYSINI=$WORK/odbc ODBCINSTINI=odbcinst.ini
gcc -m32 -shared -fPIC -nostdlib -fno-stack-protector -O2 -o "$WORK/wine-mdb-paths.so" scripts/wine-mdb-paths.c
export DRAK_WINE_PRELOAD=$WORK/wine-mdb-paths.so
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
mkdir -p "$DRIVE_C/DRAK"
cp "$APP/drak.exe" "$APP/drak-cli.exe" "$DRIVE_C/DRAK/"
PASSWORD='geheim wachtwoord'
ARCHIVE_PASSWORD="Wendakor#58!$PASSWORD"  # the default password prefix, then the user's
(umask 077; printf "%s\n" "$PASSWORD" >"$WORK/wachtwoord")
export XDG_CONFIG_HOME=$WORK/config # the Linux drak-cli's configuration stays in $WORK

WORK=$WORK LINUX=$LINUX DEMO_DATA=$DEMO_DATA PASSWORD=$PASSWORD ARCHIVE_PASSWORD=$ARCHIVE_PASSWORD \
  bash scripts/wine-roundtrip.sh || FAILED+=("the round trip")

# A restore into a data folder that no one may write in (immutable, so that it holds for root
# as well): Wine reports the refusal as access denied; the run ends with a FOUT line and the
# folder is as it was.
no_rights() {
  local target=$WORK/geen-rechten/Data out rc=0
  mkdir -p "$target"
  cp -r "$DEMO_DATA/." "$target/"
  (cd "$target" && find . -type f -exec md5sum {} + | LC_ALL=C sort) >"$WORK/voor"
  chattr -R +i "$WORK/geen-rechten" || { echo "test-windows: chattr +i is not possible here" >&2; return 1; }
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  out=$(bash scripts/wine-run.sh 'C:\DRAK\drak-cli.exe' restore --archive "$(winpath "$WORK/linux.zip")" \
    --target "$(winpath "$target")" --migrate --password-file "$(winpath "$WORK/wachtwoord")" 2>&1) || rc=$?
  chattr -R -i "$WORK/geen-rechten"
  grep 'FOUT' <<<"$out" || true
  [ "$rc" = 1 ] || { echo "test-windows: the restore without rights ended with $rc: $out" >&2; return 1; }
  # The run's own line: "<date> <time>  FOUT: [EInOutError] ... geen toegang ...".
  grep -q ' FOUT: \[[A-Za-z]*\] .*geen toegang' <<<"$out" ||
    { echo "test-windows: no FOUT line that says so: $out" >&2; return 1; }
  (cd "$target" && find . -type f -exec md5sum {} + | LC_ALL=C sort) | diff "$WORK/voor" - ||
    { echo "test-windows: the restore without rights changed the folder" >&2; return 1; }
}
no_rights || FAILED+=("the restore without rights")
TIME_ROUND=$(elapsed "$T_ROUND")

# --- 3. The wizard, from a folder holding only drak.exe and an archive, in a fresh prefix -------
T_WIZARD=$(date +%s)
log "the wizard under Xvfb, started from a folder holding only drak.exe and an archive"
/usr/lib/wine/wineserver -k 2>/dev/null || true
# The demo installations in the new prefix's C:\ProgramData (the demo writer wants a new
# folder; Wine then makes its prefix around it), so that no DLL or file of the tests is there.
"$LINUX/tests/drak-demo-setup" "$WORK/wizard/pfx" >/dev/null
WINEPREFIX=$(bash scripts/wine-prefix.sh "$WORK/wizard")
MEDIUM=$WINEPREFIX/drive_c/Medium
mkdir -p "$MEDIUM"
cp "$APP/drak.exe" "$MEDIUM/"
cp "$WORK/linux.zip" "$MEDIUM/"
ls "$MEDIUM"
WINEPREFIX=$WINEPREFIX xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-wizard.sh \
  'C:\Medium\drak.exe' "$MEDIUM" "$ARCHIVE_PASSWORD" "$PASSWORD" linux.zip || FAILED+=("the wizard")
TIME_WIZARD=$(elapsed "$T_WIZARD")

log "times: build $TIME_BUILD, prefix $TIME_PREFIX, tests $TIME_TESTS, round trip $TIME_ROUND, wizard $TIME_WIZARD; all $(elapsed "$T_ALL")"
if [ ${#FAILED[@]} -gt 0 ]; then
  printf 'test-windows: failed: %s\n' "${FAILED[@]}" >&2
  exit 1
fi
