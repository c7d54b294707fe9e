#!/usr/bin/env bash
# Builds DRAK for 32-bit Windows with mingw-w64: the dependencies (once), then drak.exe and
# drak-cli.exe as single program files, linked statically against Qt and the mingw runtime, in
# build-windows/DRAK/ with a Dutch read-me, zipped for a user.
#
#   bash scripts/build-windows.sh                 everything
#   bash scripts/build-windows.sh --deps-only     only the dependencies, for other Windows builds
#   bash scripts/build-windows.sh --qt-from-source  build Qt (static libraries) from its source
#                                                 package even when the prepared Qt archive is
#                                                 at hand
#   bash scripts/build-windows.sh --with-tests    build the tests for Windows as well
#   DRAK_WINDOWS_OUT=DIR   where the build, the folder DRAK and the ZIP go (default build-windows)
#   DRAK_WINDOWS_DEPS=DIR  where the dependencies live (default build-windows/deps)
#   DRAK_QT_CACHE=FILE     the prepared Qt archive (default
#                          ../shared/windows/qt6.4.2-mingw32-static.tar.xz)
#   DRAK_JOBS=N            parallel build jobs (default 3)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${DRAK_WINDOWS_OUT:-$ROOT/build-windows}
DEPS=${DRAK_WINDOWS_DEPS:-$OUT/deps}
JOBS=${DRAK_JOBS:-3}
TRIPLE=i686-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-i686.cmake"

# The static Qt 6.4.2 build for 32-bit Windows that can stand in for building Qt from source:
# in ../shared beside the repository (for a worktree: beside the main checkout), or
# DRAK_QT_CACHE. It is the configure line of build_qt_from_source, from the same source package.
QT_CACHE_NAME=shared/windows/qt6.4.2-mingw32-static.tar.xz
QT_CACHE=${DRAK_QT_CACHE:-}
if [ -z "$QT_CACHE" ]; then
  QT_CACHE="$ROOT/../$QT_CACHE_NAME"
  if [ ! -f "$QT_CACHE" ] && COMMON_GIT=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    QT_CACHE="$(dirname "$COMMON_GIT")/../$QT_CACHE_NAME"
  fi
fi
QT_CACHE_SHA256=23aec75f1e92d007dde95c960a7b0b36b86d8148f00ab7b38fdc8450a79fa6c5
# Source packages of the versions the Linux build uses (Debian bookworm).
QT_SOURCE_VERSION=6.4.2+dfsg-10
LIBZIP_SOURCE_VERSION=1.7.3-1
LIBDEFLATE_SOURCE_VERSION=1.14-1

DEPS_ONLY=0
QT_FROM_SOURCE=0
WITH_TESTS=OFF
for arg in "$@"; do
  case "$arg" in
    --deps-only) DEPS_ONLY=1 ;;
    --qt-from-source) QT_FROM_SOURCE=1 ;;
    --with-tests) WITH_TESTS=ON ;;
    -h | --help)
      sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    *)
      echo "build-windows: unknown option $arg" >&2
      exit 2
      ;;
  esac
done

log() { echo "build-windows: $*"; }
elapsed() { echo "$(($(date +%s) - $1)) s"; }

# --- Packages: only what is missing -------------------------------------------------------
PACKAGES=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  libz-mingw-w64-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  cmake ninja-build make pkg-config dpkg-dev xz-utils zip
  googletest
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO apt-get install -y -q "${missing[@]}"; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q "${missing[@]}"
  fi
fi

mkdir -p "$DEPS/prefix" "$DEPS/stamps" "$DEPS/work"
DEPS=$(cd "$DEPS" && pwd)
# One run at a time fills a dependency folder; other Windows builds share it.
exec 9>"$DEPS/.lock"
flock 9

stamp_ok() { [ -f "$DEPS/stamps/$1" ] && [ "$(cat "$DEPS/stamps/$1")" = "$2" ]; }
stamp_set() { echo "$2" >"$DEPS/stamps/$1"; }

# --- Source packages through a private apt configuration ------------------------------------
# Made from the system's own source list with deb-src entries; the system's apt configuration,
# lists and caches are left as they are.
APT_DIR="$DEPS/work/apt"
APT_OPTS=()
apt_private_update() {
  [ ${#APT_OPTS[@]} -gt 0 ] && return 0
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  : >"$APT_DIR/sources.list"
  : >"$APT_DIR/sources.sources"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$APT_DIR/sources.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >>"$APT_DIR/sources.sources"
    echo >>"$APT_DIR/sources.sources"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$APT_DIR/sources.list"
  done
  mkdir -p "$APT_DIR/parts"
  cp "$APT_DIR/sources.sources" "$APT_DIR/parts/system.sources"
  APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=$APT_DIR/parts"
    -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
    -o "APT::Sandbox::User=$(id -un)")
  log "reading the source package lists"
  apt-get -q "${APT_OPTS[@]}" update >/dev/null
}

# Downloads and unpacks a source package into SRC_DIR=$DEPS/work/src/<package>-<version>.
# With "orig" only the upstream tarball is unpacked (no distribution patches).
fetch_source() {
  local package=$1 version=$2 how=${3:-patched}
  local dir="$DEPS/work/src/$package-$version"
  SRC_DIR=$dir
  if [ ! -f "$dir/.unpacked" ]; then
    apt_private_update
    mkdir -p "$DEPS/work/download"
    (cd "$DEPS/work/download" && apt-get -q "${APT_OPTS[@]}" source --download-only "$package=$version" >/dev/null)
    rm -rf "$dir"
    if [ "$how" = orig ]; then
      mkdir -p "$dir"
      local orig
      orig=$(ls "$DEPS/work/download/${package}_${version%-*}".orig.tar.*)
      tar -xf "$orig" -C "$dir" --strip-components=1
    else
      # apt has checked the files against the signed release lists already.
      mkdir -p "$(dirname "$dir")"
      (cd "$DEPS/work/download" && dpkg-source -q --no-check -x "${package}_${version}.dsc" "$dir" >/dev/null)
    fi
    touch "$dir/.unpacked"
  fi
}

# --- Qt ---------------------------------------------------------------------------------------
build_qt_from_source() {
  local src build
  fetch_source qt6-base "$QT_SOURCE_VERSION" orig
  src=$SRC_DIR
  build="$DEPS/work/qt-build"
  rm -rf "$build" "$DEPS/qt"
  local disabled=()
  for x in zlib pcre2 doubleconversion freetype harfbuzz png jpeg; do
    disabled+=("-DFEATURE_system_$x=OFF")
  done
  # The +dfsg tarball lacks src/3rdparty/wintab and mingw has no wintab.h: no tablet events.
  # Static libraries with a static C/C++ runtime: the programs are single files.
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DDRAK_WINDOWS_DEPS="$DEPS" -DCMAKE_INSTALL_PREFIX="$DEPS/qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON \
    -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
    -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF \
    "${disabled[@]}"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
  rm -rf "$build"
}

deps_qt() {
  local key
  if [ "$QT_FROM_SOURCE" = 0 ] && [ -f "$QT_CACHE" ]; then
    key="cache $QT_CACHE_SHA256"
    stamp_ok qt "$key" && return 0
    local t0 sum
    t0=$(date +%s)
    sum=$(sha256sum "$QT_CACHE" | cut -d' ' -f1)
    if [ "$sum" != "$QT_CACHE_SHA256" ]; then
      echo "build-windows: $QT_CACHE has sha256 $sum, expected $QT_CACHE_SHA256" >&2
      exit 1
    fi
    log "Qt: unpacking $QT_CACHE"
    rm -rf "$DEPS/qt" "$DEPS/work/qt-unpack"
    mkdir -p "$DEPS/work/qt-unpack"
    tar -xJf "$QT_CACHE" -C "$DEPS/work/qt-unpack"
    mv "$DEPS/work/qt-unpack/install" "$DEPS/qt"
    rm -rf "$DEPS/work/qt-unpack"
    stamp_set qt "$key"
    log "Qt: ready in $(elapsed "$t0")"
  else
    key="source qt6-base $QT_SOURCE_VERSION static"
    stamp_ok qt "$key" && return 0
    local t0
    t0=$(date +%s)
    log "Qt: building qt6-base $QT_SOURCE_VERSION from source with $JOBS jobs"
    build_qt_from_source
    stamp_set qt "$key"
    log "Qt: built in $(elapsed "$t0")"
  fi
}

# Configures, builds and installs a CMake project for Windows into the prefix, as static
# libraries: cmake_dependency SOURCE NAME [CMAKE OPTIONS...]
cmake_dependency() {
  local src=$1 build="$DEPS/work/$2-build"
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DDRAK_WINDOWS_DEPS="$DEPS" -DCMAKE_INSTALL_PREFIX="$DEPS/prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Wno-dev "$@" >/dev/null
  cmake --build "$build" -j "$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
  rm -rf "$build"
}

# --- libzip: static, against mingw's zlib, traditional PKWARE encryption only -----------------
deps_libzip() {
  local key="libzip $LIBZIP_SOURCE_VERSION static 2"
  stamp_ok libzip "$key" && return 0
  local t0
  t0=$(date +%s)
  fetch_source libzip "$LIBZIP_SOURCE_VERSION"
  # No bzip2, lzma or TLS library for Windows here; Windows' CNG would bring WinZip AES, which
  # the product never writes, and its random numbers come from CryptGenRandom without it.
  cmake_dependency "$SRC_DIR" libzip \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # A static libzip: its users compile with ZIP_STATIC (no dllimport) and link zlib after it.
  sed -i -e 's|^Cflags: .*|Cflags: -I${includedir} -DZIP_STATIC|' "$DEPS/prefix/lib/pkgconfig/libzip.pc"
  stamp_set libzip "$key"
  log "libzip: built in $(elapsed "$t0")"
}

# --- libdeflate: the static library ------------------------------------------------------------
deps_libdeflate() {
  local key="libdeflate $LIBDEFLATE_SOURCE_VERSION static"
  stamp_ok libdeflate "$key" && return 0
  local t0 src version
  t0=$(date +%s)
  fetch_source libdeflate "$LIBDEFLATE_SOURCE_VERSION"
  src=$SRC_DIR
  version=${LIBDEFLATE_SOURCE_VERSION%-*}
  make -C "$src" clean >/dev/null
  make -C "$src" -j "$JOBS" CC="$TRIPLE-gcc-posix" AR="$TRIPLE-gcc-ar-posix" DISABLE_SHARED=1 \
    CFLAGS=-O2 libdeflatestatic.lib >/dev/null
  install -d "$DEPS/prefix/include" "$DEPS/prefix/lib/pkgconfig"
  install -m644 "$src/libdeflate.h" "$DEPS/prefix/include/"
  install -m644 "$src/libdeflatestatic.lib" "$DEPS/prefix/lib/libdeflate.a"
  sed -e "s|@PREFIX@|$DEPS/prefix|" -e "s|@LIBDIR@|$DEPS/prefix/lib|" \
    -e "s|@INCDIR@|$DEPS/prefix/include|" -e "s|@VERSION@|$version|" \
    "$src/libdeflate.pc.in" >"$DEPS/prefix/lib/pkgconfig/libdeflate.pc"
  stamp_set libdeflate "$key"
  log "libdeflate: built in $(elapsed "$t0")"
}

# --- GoogleTest for the Windows tests, from the distribution's sources --------------------------
deps_gtest() {
  local version key
  version=$(dpkg-query -W -f='${Version}' googletest)
  key="googletest $version static"
  stamp_ok gtest "$key" && return 0
  local t0
  t0=$(date +%s)
  # Win32 locking rather than winpthreads inside GoogleTest.
  cmake_dependency /usr/src/googletest gtest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=ON
  stamp_set gtest "$key"
  log "GoogleTest: built in $(elapsed "$t0")"
}

T_DEPS=$(date +%s)
deps_qt
deps_libzip
deps_libdeflate
deps_gtest
log "dependencies ready in $DEPS ($(elapsed "$T_DEPS"))"
flock -u 9
if [ "$DEPS_ONLY" = 1 ]; then exit 0; fi

# --- The programs -------------------------------------------------------------------------------
T_BUILD=$(date +%s)
BUILD="$OUT/build"
# RelWithDebInfo (-O2, stripped below): at -O3 GCC 12 reports a false -Wrestrict in
# std::string (GCC bug 105329).
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DDRAK_WINDOWS_DEPS="$DEPS" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAK_WERROR=ON \
  -DDRAK_BUILD_BENCH=OFF -DDRAK_BUILD_TESTS="$WITH_TESTS"
cmake --build "$BUILD" -j "$JOBS"
log "programs built in $(elapsed "$T_BUILD")"

# --- The folder a user unpacks: the two program files and the read-me ---------------------------
T_DEPLOY=$(date +%s)
APP="$OUT/DRAK"
rm -rf "$APP"
mkdir -p "$APP"
# What a program may import: Windows' own DLLs. A DLL that the toolchain or a dependency
# provides would have to ship beside the program, which is then no single file.
NOT_WINDOWS_DIRS=("$DEPS/qt/bin" "$DEPS/prefix/bin" "$(dirname "$("$TRIPLE-g++-posix" -print-libgcc-file-name)")"
  "/usr/$TRIPLE/lib" "/usr/$TRIPLE/bin")
check_single_file() {
  local dll dir
  for dll in $("$TRIPLE-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    for dir in "${NOT_WINDOWS_DIRS[@]}"; do
      if [ -n "$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)" ]; then
        echo "build-windows: $(basename "$1") needs $dll, which is no part of Windows" >&2
        exit 1
      fi
    done
  done
}
for exe in drak.exe drak-cli.exe; do
  f=$(find "$BUILD/src" -name "$exe" -print -quit)
  [ -n "$f" ] || { echo "build-windows: $exe was not built" >&2; exit 1; }
  cp "$f" "$APP/"
  "$TRIPLE-strip" "$APP/$exe"
  check_single_file "$APP/$exe"
done
# The read-me in Windows' own line ends and code page.
sed 's/$/\r/' "$ROOT/resources/LEESMIJ.txt" | iconv -f UTF-8 -t WINDOWS-1252 >"$APP/LEESMIJ.txt"

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
ZIP="$OUT/DRAK-$VERSION-win32.zip"
rm -f "$ZIP" "$ZIP.tmp"
(cd "$APP" && zip -q -X "$ZIP.tmp" drak.exe drak-cli.exe LEESMIJ.txt)
mv "$ZIP.tmp" "$ZIP"
log "deployed in $(elapsed "$T_DEPLOY"): $ZIP"
(cd "$OUT" && unzip -l "$ZIP")
