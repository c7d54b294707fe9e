#!/usr/bin/env bash
# Drives the wizard drak.exe under Wine on the X display of xvfb-run, as a user would:
#   xvfb-run -a bash scripts/wine-wizard.sh 'C:\Medium\drak.exe' FOLDER ARCHIVE-PASSWORD PASSWORD \
#     [ARCHIVE]
# FOLDER is drak.exe's folder seen from Linux: the backup's default destination and where the
# restore page looks for archives. The prefix ($WINEPREFIX) holds the demo installations
# "Filiaal Utrecht" and "Kantoor" in C:\ProgramData\Quarn, and the Access driver is reachable
# (scripts/test-windows.sh sets it up), so the searches list them with their licence numbers.
# Checks the caption and the 645 x 513 client area, then walks through
#   1. a backup of the first installation row: the archive passes unzip -t and its DRAK.ini
#      carries the licence numbers the search read;
#   2. a restore of that archive, picked from the list of the program's folder, into the second
#      row: its databases are then those of the first installation, byte for byte;
#   3. with ARCHIVE (a file name in FOLDER that sorts after "Backup Quarn"), a migrate of that
#      archive, the second of the list, into the first row: its HypDatabase.mdb is then the
#      archive's.

set -euo pipefail
EXE=$1 FOLDER=$2 ARCHIVE_PASSWORD=$3 PASSWORD=$4 MIGRATE_ARCHIVE=${5:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CAPTION="Quarn Backup en Migratie Tool - v1.1.0.0"
QUARN="$WINEPREFIX/drive_c/ProgramData/Quarn"
PID=""
WID=""
fail() {
  echo "wine-wizard: $*" >&2
  # What the screen showed, for the one who reads the log (import comes with ImageMagick).
  local shot=${DRAK_WIZARD_SHOT:-/tmp/drak-wizard-failure.png}
  if command -v import >/dev/null && import -window root "$shot" 2>/dev/null; then
    echo "wine-wizard: the screen as it was: $shot" >&2
  fi
  exit 1
}
trap '[ -n "$PID" ] && kill $PID 2>/dev/null || true' EXIT

start_wizard() {
  bash "$ROOT/scripts/wine-run.sh" "$EXE" &
  PID=$!
  # The main window, found by its caption. Qt's first start in a new prefix takes a while.
  WID=""
  for _ in $(seq 1 360); do
    WID=$(xdotool search --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$WID" ] && break
    sleep 0.5
  done
  [ -n "$WID" ] || fail "no window with the caption \"$CAPTION\""
  sleep 2
}

# "Sluiten", then "Ja" in the question box; the program ends with exit code 0.
close_wizard() {
  click 601 493 2
  xdotool key alt+j
  for _ in $(seq 1 20); do
    kill -0 $PID 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 $PID 2>/dev/null; then fail "the wizard did not close after Sluiten and Ja"; fi
  wait $PID || fail "drak.exe ended with exit code $?"
  PID=""
}

# Positions in the client area (the layout is in fixed pixels): the button bar at the bottom,
# the page below the banner (102) and the title (35).
click() {
  xdotool mousemove --window "$WID" "$1" "$2" click 1
  sleep "${3:-1}"
}
VOLGENDE=(520 493)
PAGE_TOP=137
# The rows of the installation list (its header, then one row after another).
ROW1=$((PAGE_TOP + 74 + 30))
ROW2=$((ROW1 + 16))

# "Backup Quarn.zip", or with the date when the page's date option is on; set once it exists
# and has stopped growing.
ARCHIVE=""
wait_for_archive() {
  local size=-1 now
  for _ in $(seq 1 120); do
    ARCHIVE=$(find "$FOLDER" -maxdepth 1 -name 'Backup Quarn*.zip' -print -quit)
    if [ -n "$ARCHIVE" ]; then
      now=$(stat -c %s "$ARCHIVE")
      [ "$now" = "$size" ] && return 0
      size=$now
    fi
    sleep 0.5
  done
  return 1
}

# --- 1. A backup of the first installation row ------------------------------------------------
find "$FOLDER" -maxdepth 1 -name 'Backup Quarn*.zip' -delete
start_wizard
[ "$(xdotool getwindowname "$WID")" = "$CAPTION" ] || fail "caption: $(xdotool getwindowname "$WID")"
# Without a window manager, Wine's X window of a top-level window is its client area.
read -r W H < <(xwininfo -id "$WID" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
[ "$W x $H" = "645 x 513" ] || fail "client area $W x $H, not 645 x 513"
echo "wine-wizard: \"$CAPTION\", client area $W x $H"

click "${VOLGENDE[@]}"                   # welcome -> choice
click 66 $((PAGE_TOP + 64))              # "Maak een backup"
click "${VOLGENDE[@]}"                   # -> backup start page
click "${VOLGENDE[@]}" 8                 # -> source page: the installation search runs
click 100 "$ROW1"                        # the first installation found
click "${VOLGENDE[@]}" 3                 # -> target page
click 150 $((PAGE_TOP + 290))            # the password box
xdotool type --delay 50 "$PASSWORD"
sleep 1
click "${VOLGENDE[@]}" 2                 # -> run page
click 72 $((PAGE_TOP + 59))              # "Start backup"
wait_for_archive || fail "no archive \"Backup Quarn*.zip\" in $FOLDER after the backup"
sleep 3
unzip -tq -P "$ARCHIVE_PASSWORD" "$ARCHIVE" || fail "unzip -t fails on $ARCHIVE"
MANIFEST=$(unzip -p -P "$ARCHIVE_PASSWORD" "$ARCHIVE" DRAK.ini | tr -d '\r')
SOURCE=""
for name in "Filiaal Utrecht" Kantoor; do
  if cmp -s "$QUARN/$name/Data/Database/HypDatabase.mdb" \
    <(unzip -p -P "$ARCHIVE_PASSWORD" "$ARCHIVE" Database/HypDatabase.mdb); then SOURCE=$name; fi
done
[ -n "$SOURCE" ] || fail "the archive's HypDatabase.mdb is that of no demo installation"
LICENCE=$(mdb-export -H "$QUARN/$SOURCE/Data/Database/HypDatabase.mdb" INSTELLINGENPAKKET |
  cut -d, -f1 | tr -d '"' | head -n 1)
[ -n "$LICENCE" ] && grep -qF "$LICENCE" <<<"$MANIFEST" ||
  fail "DRAK.ini does not carry the licence number $LICENCE of $SOURCE: $MANIFEST"
echo "wine-wizard: the backup of \"$SOURCE\" (licence $LICENCE, found by the search) passes unzip -t"
close_wizard

# --- 2. A restore of that archive into the second installation row ---------------------------
OTHER="Kantoor"
[ "$SOURCE" = Kantoor ] && OTHER="Filiaal Utrecht"
TARGET_DB="$QUARN/$OTHER/Data/Database/HypDatabase.mdb"
cmp -s "$QUARN/$SOURCE/Data/Database/HypDatabase.mdb" "$TARGET_DB" &&
  fail "the two demo installations have the same database"
start_wizard
click "${VOLGENDE[@]}"                   # welcome -> choice
click 66 $((PAGE_TOP + 134))             # "Zet een backup terug"
click "${VOLGENDE[@]}"                   # -> restore start page
click "${VOLGENDE[@]}" 8                 # -> target installation: the search runs
click 100 "$ROW2"                        # the second installation found
click "${VOLGENDE[@]}" 3                 # -> the archives of the program's folder
click 300 215                            # the first archive of the list
click 130 427                            # the password box
xdotool type --delay 50 "$PASSWORD"
sleep 1
click "${VOLGENDE[@]}" 2                 # -> run page
click 72 $((PAGE_TOP + 59)) 3            # "Start herstellen"
# A backup of another installation: the restore asks whether to go on (Ja).
xdotool key alt+j
for _ in $(seq 1 60); do
  cmp -s "$QUARN/$SOURCE/Data/Database/HypDatabase.mdb" "$TARGET_DB" && break
  sleep 0.5
done
cmp -s "$QUARN/$SOURCE/Data/Database/HypDatabase.mdb" "$TARGET_DB" ||
  fail "the restore into \"$OTHER\" did not put the archive's HypDatabase.mdb there"
echo "wine-wizard: the restore into \"$OTHER\" (picked from the search's rows) put the archive's files there"
sleep 2
close_wizard

# --- 3. A migrate of the other archive into the first installation row -----------------------
if [ -n "$MIGRATE_ARCHIVE" ]; then
  FIRST_DB="$QUARN/$SOURCE/Data/Database/HypDatabase.mdb"
  WANT=$(mktemp)
  unzip -p -P "$ARCHIVE_PASSWORD" "$FOLDER/$MIGRATE_ARCHIVE" Database/HypDatabase.mdb >"$WANT"
  cmp -s "$WANT" "$FIRST_DB" && fail "$MIGRATE_ARCHIVE holds the database \"$SOURCE\" has already"
  start_wizard
  click "${VOLGENDE[@]}"                 # welcome -> choice
  click 66 $((PAGE_TOP + 206))           # "Migreren"
  click "${VOLGENDE[@]}"                 # -> migrate start page
  click "${VOLGENDE[@]}" 8               # -> target installation: the search runs
  click 100 "$ROW1"                      # the first installation found
  click "${VOLGENDE[@]}" 3               # -> the archives of the program's folder
  click 300 231                          # the second archive of the list
  click 130 427                          # the password box
  xdotool type --delay 50 "$PASSWORD"
  sleep 1
  click "${VOLGENDE[@]}" 2               # -> run page
  click 72 $((PAGE_TOP + 59)) 3          # "Start herstellen"
  for _ in $(seq 1 60); do
    cmp -s "$WANT" "$FIRST_DB" && break
    sleep 0.5
  done
  cmp -s "$WANT" "$FIRST_DB" || fail "the migrate into \"$SOURCE\" did not put $MIGRATE_ARCHIVE's HypDatabase.mdb there"
  rm -f "$WANT"
  echo "wine-wizard: the migrate of $MIGRATE_ARCHIVE (the second archive of the list) into \"$SOURCE\" put its files there"
  sleep 2
  close_wizard
fi
trap - EXIT
