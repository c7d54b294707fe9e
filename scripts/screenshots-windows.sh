#!/usr/bin/env bash
# Photographs the Windows wizard (build-windows/DRAK/drak.exe) under 32-bit Wine on a private
# X server: the pages of a backup walked through to its end, of a restore and of a migrate, into
# docs/screenshots/windows/. The demo installations are written into a private Wine prefix
# first, so the installation pages show rows. Clicks and keys come from xdotool.
#
#   bash scripts/screenshots-windows.sh
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT="$ROOT/docs/screenshots/windows"
APP="$ROOT/build-windows/DRAK"
WINE=/usr/lib/wine/wine
# The Wine desktop the window opens on, large enough for the window and its frame.
DESKTOP_W=760
DESKTOP_H=600

if [ -z "${DRAK_SHOT_INNER:-}" ]; then
  [ -x "$WINE" ] || { echo "screenshots-windows: 32-bit Wine ($WINE) is not installed" >&2; exit 1; }
  [ -f "$APP/drak.exe" ] || bash "$ROOT/scripts/build-windows.sh"
  # The demo installation writer is a Linux program of the test support.
  cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ROOT/build-run" -j 3 --target drak-demo-setup >/dev/null
  export DRAK_SHOT_INNER=1
  exec xvfb-run -a -s "-screen 0 ${DESKTOP_W}x${DESKTOP_H}x24" bash "${BASH_SOURCE[0]}" "$@"
fi

SCRATCH=$(mktemp -d)
cleanup() {
  "$WINE"server -k 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
export WINEPREFIX="$SCRATCH/pfx" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The demo writer wants a new folder; Wine then makes its prefix around the demo's drive C.
"$ROOT/build-run/tests/drak-demo-setup" "$WINEPREFIX" >/dev/null
"$WINE" wineboot -i >/dev/null 2>&1
# The regional settings of a Dutch Windows, as its users have them.
for value in "Locale 00000413" "LocaleName nl-NL" "sShortDate dd-MM-yyyy" "sTimeFormat HH:mm:ss" \
  "sDecimal ," "sThousand ."; do
  "$WINE" reg add 'HKCU\Control Panel\International' /v "${value%% *}" /d "${value#* }" /f >/dev/null 2>&1
done
"$WINE"server -w
# The program runs from C:\DRAK, as unpacked from its ZIP; the target page starts in its folder.
cp -r "$APP" "$WINEPREFIX/drive_c/DRAK"
RUN_DIR="$WINEPREFIX/drive_c/DRAK"
mkdir -p "$OUT"
rm -f "$OUT"/*.png

# xwd writes 24-bit pixels in rows of bytes_per_line; this turns them into a PNG.
xwd_to_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
size, width, height, order, bpp, bpl, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
x0, y0, w, ht = (int(v) for v in sys.argv[3:7]) if len(sys.argv) > 6 else (0, 0, width, height)
step = bpp // 8
pixels = data[size + ncolors * 12:]
rows = []
for y in range(y0, y0 + ht):
    line = pixels[y * bpl:(y + 1) * bpl]
    row = bytearray(b"\0")
    for x in range(x0, x0 + w):
        p = line[x * step:(x + 1) * step]
        row += bytes((p[2], p[1], p[0])) if order == 0 else bytes(p[-3:])
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
ihdr = struct.pack(">IIBBBBB", w, ht, 8, 2, 0, 0, 0)
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                              chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
PY
}

WINDOW=""
wait_for_window() {
  local name=$1 i
  for i in $(seq 1 60); do
    WINDOW=$(xdotool search --name "$name" 2>/dev/null | head -1 || true)
    [ -n "$WINDOW" ] && return 0
    sleep 0.5
  done
  echo "screenshots-windows: no window '$name' appeared" >&2
  return 1
}

# The window's client area on the screen, found in a picture of the Wine desktop: the frame is
# what differs from the desktop's colour; its border is as wide at the sides as at the bottom,
# and the client area is 645 x 513.
CX=0
CY=0
find_client_origin() {
  xwd -root -silent >"$SCRATCH/origin.xwd"
  read -r CX CY < <(python3 - "$SCRATCH/origin.xwd" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
width, height, bpp, bpl = h[4], h[5], h[11], h[12]
pixels = data[h[0] + h[19] * 12:]
step = bpp // 8
def at(x, y):
    return pixels[y * bpl + x * step:y * bpl + (x + 1) * step]
background = at(0, 0)
row = [x for x in range(width) if at(x, height // 2) != background]
col = [y for y in range(height) if at(width // 2, y) != background]
left, right, bottom = row[0], row[-1], col[-1]
border = (right - left + 1 - 645) // 2
print(left + border, bottom - border - 513 + 1)
PY
  )
}

# A click at a point of the client area, as a user's mouse gives it.
click() {
  xdotool mousemove $((CX + $1)) $((CY + $2)) click 1
  sleep "${3:-1}"
}

shot() {
  sleep 1
  xwd -root -silent >"$SCRATCH/shot.xwd"
  xwd_to_png "$SCRATCH/shot.xwd" "$OUT/$1.png"
  echo "$OUT/$1.png"
}

# The buttons of the main window's bar.
NEXT=(520 493)
PREVIOUS=(439 493)

start_wizard() {
  (cd "$RUN_DIR" && "$WINE" explorer /desktop=DRAK,${DESKTOP_W}x${DESKTOP_H} drak.exe >/dev/null 2>&1 &)
  wait_for_window "Quarn Backup en Migratie Tool"
  sleep 3
  find_client_origin
}

stop_wizard() {
  "$WINE"server -k || true
  sleep 1
}

# Wine has no "Microsoft Access Driver (*.mdb)": the installation search ends at the first
# product database with the database error's message, and the installation is then typed in.
# (Message boxes come out black in pictures of Wine's desktop, so none is photographed.)
type_data_folder() {
  xdotool key Return # the message's OK
  sleep 1
  click 31 401 # Handmatig opgegeven installatie
  click 300 422
  xdotool type --delay 20 "$1"
  sleep 1
}

# --- A backup, to its end -----------------------------------------------------------------------
start_wizard
shot 00-Welkom
click "${NEXT[@]}"
click 62 201 # Maak een backup
shot 01-FunctieKeuze
click "${NEXT[@]}"
shot 02-BackupStart
click "${NEXT[@]}" 4 # the installation search runs on entering
type_data_folder 'C:\ProgramData\Quarn\Kantoor\Data\'
shot 03-BackupSelectSource
click "${NEXT[@]}" 3
xdotool key Return # the warning that the licence numbers cannot be read
sleep 1
# The destination stays the folder the tree starts in, the program's own; the password is typed.
click 152 427
xdotool type --delay 20 "geheim"
shot 04-BackupSelectTarget
click "${NEXT[@]}"
shot 05-BackupProcess
click 72 196 10 # Start backup
shot 05-BackupProcessKlaar
click "${NEXT[@]}"
shot 11-Einde
stop_wizard

# --- A restore of that backup into the other installation ----------------------------------------
start_wizard
click "${NEXT[@]}"
click 62 271 # Zet een backup terug
click "${NEXT[@]}"
shot 07-RestoreStart
click "${NEXT[@]}" 4
type_data_folder 'C:\ProgramData\Quarn\Filiaal Utrecht\Data\'
shot 08-RestoreTargetInstallation
click "${NEXT[@]}" 2
# The file list shows the archives of the folder the tree starts in, the program's own.
click 300 215
click 130 427
xdotool type --delay 20 "geheim"
shot 09-RestoreSelectSourceBackup
click "${NEXT[@]}"
shot 10-RestoreProcess
click 72 196 10 # Start herstellen
shot 10-RestoreProcessKlaar
click "${NEXT[@]}"
shot 13-EindeNaHerstel
stop_wizard

# --- The migrate start page -----------------------------------------------------------------------
start_wizard
click "${NEXT[@]}"
click 62 343 # Migreren
click "${NEXT[@]}"
shot 06-MigrateStart
stop_wizard
ls -l "$RUN_DIR"/*.zip
