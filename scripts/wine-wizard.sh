#!/usr/bin/env bash
# Drives the wizard drak.exe under Wine on the X display of xvfb-run, as a user would:
#   xvfb-run -a bash scripts/wine-wizard.sh 'C:\DRAK\drak.exe' FOLDER ARCHIVE-PASSWORD PASSWORD \
#     [DATA-FOLDER]
# FOLDER is drak.exe's folder seen from Linux (the backup's default destination). Checks the
# caption and the 645 x 513 client area, walks a backup through its pages with the mouse and
# the keyboard (the demo installation in C:\ProgramData, typed as the data folder) and
# checks the archive with unzip. WINEPREFIX must name the private prefix.
set -euo pipefail
EXE=$1 FOLDER=$2 ARCHIVE_PASSWORD=$3 PASSWORD=$4
DATA_FOLDER=${5:-'C:\ProgramData\Quarn\Kantoor\Data'}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CAPTION="Quarn Backup en Migratie Tool - v1.1.0.0"
# "Backup Quarn.zip", or with the date when the page's date option is on.
archive() { find "$FOLDER" -maxdepth 1 -name 'Backup Quarn*.zip' -print -quit; }
fail() {
  echo "wine-wizard: $*" >&2
  # What the window showed, for the one who reads the log (xwd comes with x11-apps).
  if [ -n "${WID:-}" ] && command -v xwd >/dev/null; then
    xwd -id "$WID" -out "${DRAK_WIZARD_SHOT:-/tmp/drak-wizard-failure.xwd}" 2>/dev/null &&
      echo "wine-wizard: the window as it was: ${DRAK_WIZARD_SHOT:-/tmp/drak-wizard-failure.xwd}" >&2
  fi
  exit 1
}

find "$FOLDER" -maxdepth 1 -name 'Backup Quarn*.zip' -delete
bash "$ROOT/scripts/wine-run.sh" "$EXE" &
PID=$!
trap 'kill $PID 2>/dev/null || true' EXIT

# The main window, found by its caption.
# Qt's first start in a new prefix takes a while under Wine.
WID=""
for _ in $(seq 1 360); do
  WID=$(xdotool search --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | head -n 1 || true)
  [ -n "$WID" ] && break
  sleep 0.5
done
[ -n "$WID" ] || fail "no window with the caption \"$CAPTION\""
[ "$(xdotool getwindowname "$WID")" = "$CAPTION" ] || fail "caption: $(xdotool getwindowname "$WID")"
sleep 2
# Without a window manager, Wine's X window of a top-level window is its client area.
read -r W H < <(xwininfo -id "$WID" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
[ "$W x $H" = "645 x 513" ] || fail "client area $W x $H, not 645 x 513"
echo "wine-wizard: \"$CAPTION\", client area $W x $H"

# Positions in the client area (the layout is in fixed pixels): the button bar at the bottom,
# the page below the banner (102) and the title (35).
click() {
  xdotool mousemove --window "$WID" "$1" "$2" click 1
  sleep "${3:-1}"
}
VOLGENDE=(520 493)
PAGE_TOP=137
click "${VOLGENDE[@]}"                   # welcome -> choice
click 66 $((PAGE_TOP + 64))              # "Maak een backup"
click "${VOLGENDE[@]}"                   # -> backup start page
click "${VOLGENDE[@]}" 8                 # -> source page: the installation search runs
# Wine has no Access driver: the search ends at the first product database with an error box,
# which Enter closes (without one, Enter does nothing here). The data folder is then typed.
xdotool key Return
sleep 1
click 31 $((PAGE_TOP + 264))             # "Handmatig opgegeven installatie"
click 300 $((PAGE_TOP + 285))            # the data folder box
xdotool type --delay 30 "$DATA_FOLDER"
sleep 1
click "${VOLGENDE[@]}" 3                 # -> target page, after the licence warning (Wine)
xdotool key Return
sleep 2
click 150 $((PAGE_TOP + 290))            # the password box
xdotool type --delay 50 "$PASSWORD"
sleep 1
click "${VOLGENDE[@]}" 2                 # -> run page
click 72 $((PAGE_TOP + 59))              # "Start backup"

ARCHIVE=""
for _ in $(seq 1 120); do
  ARCHIVE=$(archive)
  [ -n "$ARCHIVE" ] && break
  sleep 0.5
done
[ -n "$ARCHIVE" ] || fail "no archive \"Backup Quarn*.zip\" in $FOLDER after the backup"
sleep 2
unzip -tq -P "$ARCHIVE_PASSWORD" "$ARCHIVE" || fail "unzip -t fails on $ARCHIVE"
unzip -l "$ARCHIVE" | grep -q ' Database/HypDatabase.mdb$' || fail "no Database/HypDatabase.mdb in the archive"
echo "wine-wizard: the backup's archive passes unzip -t"

# "Sluiten", then "Ja" in the question box.
click 601 493 2
xdotool key alt+j
for _ in $(seq 1 20); do
  kill -0 $PID 2>/dev/null || break
  sleep 0.5
done
if kill -0 $PID 2>/dev/null; then fail "the wizard did not close after Sluiten and Ja"; fi
wait $PID || fail "drak.exe ended with exit code $?"
trap - EXIT
