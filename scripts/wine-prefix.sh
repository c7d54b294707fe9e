#!/usr/bin/env bash
# Makes a private 32-bit Wine prefix and prints its path:
#   PREFIX=$(bash scripts/wine-prefix.sh FOLDER)     FOLDER/pfx, FOLDER created when missing
# Remove it with: WINEPREFIX=FOLDER/pfx /usr/lib/wine/wineserver -k; rm -rf FOLDER
set -euo pipefail
folder=${1:?folder}
mkdir -p "$folder"
export WINEPREFIX=$folder/pfx WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-prefix: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
echo "$WINEPREFIX"
