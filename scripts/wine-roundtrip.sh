#!/usr/bin/env bash
# The round trip between drak-cli.exe under Wine and Linux (called by scripts/test-windows.sh,
# which sets WINEPREFIX, WORK, LINUX, DEMO_DATA, PASSWORD and ARCHIVE_PASSWORD):
#   - an archive written by drak-cli.exe passes Linux unzip -t and 7z t with the password, and
#     unzip gives back the databases and the Uitvoer tree byte for byte;
#   - an archive written by the Linux drak-cli restores under drak-cli.exe byte for byte.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:?}" "${WORK:?}" "${LINUX:?}" "${DEMO_DATA:?}" "${PASSWORD:?}" "${ARCHIVE_PASSWORD:?}"
DRIVE_C=$WINEPREFIX/drive_c
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wine_cli() { bash "$ROOT/scripts/wine-run.sh" 'C:\DRAK\drak-cli.exe' "$@"; }
# The same files with the same bytes in both trees. A restore writes files only (folder entries
# are passed over, as everywhere), so an empty folder of the source has no counterpart.
same_files() {
  local list=$WORK/bestanden
  (cd "$1" && find . -type f | LC_ALL=C sort) >"$list.a"
  (cd "$2" && find . -type f | LC_ALL=C sort) >"$list.b"
  [ -s "$list.a" ] || { echo "wine-roundtrip: no files in $1" >&2; return 1; }
  diff "$list.a" "$list.b"
  while IFS= read -r f; do cmp "$1/$f" "$2/$f"; done <"$list.a"
}

# Windows writes, Linux reads.
mkdir -p "$DRIVE_C/backups"
wine_cli backup --source 'C:\ProgramData\Quarn\Kantoor\Data' --target 'C:\backups' --name windows \
  --no-tool-copy --password-file "$(winpath "$WORK/wachtwoord")"
WIN_ZIP=$DRIVE_C/backups/windows.zip
unzip -tq -P "$ARCHIVE_PASSWORD" "$WIN_ZIP"
7z t -bd -p"$ARCHIVE_PASSWORD" "$WIN_ZIP" >/dev/null
mkdir -p "$WORK/uitgepakt"
unzip -q -P "$ARCHIVE_PASSWORD" "$WIN_ZIP" -d "$WORK/uitgepakt"
for f in "$DEMO_DATA"/Database/*.mdb "$DEMO_DATA/Database/updates.ini"; do
  cmp "$f" "$WORK/uitgepakt/Database/$(basename "$f")"
done
diff -r "$DEMO_DATA/Rapport/Uitvoer" "$WORK/uitgepakt/Uitvoer"
if unzip -tq -P "verkeerd" "$WIN_ZIP" >/dev/null 2>&1; then
  echo "test-windows: unzip accepted a wrong password" >&2
  exit 1
fi

# Linux writes, Windows restores into a clean installation.
"$LINUX/src/cli/drak-cli" backup --source "$DEMO_DATA" --target "$WORK" --name linux \
  --no-tool-copy --password-file "$WORK/wachtwoord"
TARGET=$DRIVE_C/Herstel/Data
mkdir -p "$TARGET/Database" "$TARGET/Etc" "$TARGET/Layout" "$TARGET/Rapport"
wine_cli restore --archive "$(winpath "$WORK/linux.zip")" --target 'C:\Herstel\Data' --migrate \
  --password-file "$(winpath "$WORK/wachtwoord")"
for f in "$DEMO_DATA"/Database/*.mdb "$DEMO_DATA/Database/updates.ini"; do
  cmp "$f" "$TARGET/Database/$(basename "$f")"
done
same_files "$DEMO_DATA/Rapport/Uitvoer" "$TARGET/Rapport/Uitvoer"
echo "wine-roundtrip: drak-cli.exe's archive passes unzip and 7z; a Linux archive restores byte for byte"
