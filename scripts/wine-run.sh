#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine in the private prefix $WINEPREFIX (never ~/.wine):
#   WINEPREFIX=/tmp/x/pfx bash scripts/wine-run.sh program.exe [arguments...]
# The Windows build's tests run through this (CMAKE_CROSSCOMPILING_EMULATOR). The mingw runtime
# DLLs and those of $DRAK_WINDOWS_DEPS are found through WINEPATH (the programs themselves need
# none). DRAK_WINE_PRELOAD names a library that Wine's own processes preload (test equipment,
# scripts/wine-mdb-paths.c). The program's exit code is this script's.
set -euo pipefail

if [ -z "${WINEPREFIX:-}" ] || [ "$WINEPREFIX" = "$HOME/.wine" ]; then
  echo "wine-run: WINEPREFIX must name a private prefix (scripts/wine-prefix.sh makes one)" >&2
  exit 125
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: $WINEPREFIX is no Wine prefix (scripts/wine-prefix.sh makes one)" >&2
  exit 125
fi

export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { printf 'Z:%s' "${1//\//\\}"; }
dirs=()
for d in /usr/lib/gcc/i686-w64-mingw32/*-posix /usr/i686-w64-mingw32/lib \
         "${DRAK_WINDOWS_DEPS:-}/prefix/bin" "${DRAK_WINDOWS_DEPS:-}/qt/bin"; do
  [ -d "$d" ] && dirs+=("$(winpath "$d")")
done
WINEPATH=$(IFS=';'; echo "${dirs[*]}")
export WINEPATH

if [ -n "${DRAK_WINE_PRELOAD:-}" ]; then
  LD_PRELOAD=$DRAK_WINE_PRELOAD exec /usr/lib/wine/wine "$@" 2> >(grep -v 'wrong ELF class' >&2)
fi
exec /usr/lib/wine/wine "$@"
