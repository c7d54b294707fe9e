#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing DRAK need; only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev libgl-dev libxcb1-dev qt6-translations-l10n
  libzip-dev zlib1g-dev
  mdbtools mdbtools-dev libglib2.0-dev
  mrtg-contrib
  unixodbc-dev
  libgtest-dev libgmock-dev
  zip unzip p7zip-full pigz strace
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra
  libdeflate-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $SUDO apt-get install -y -q "${missing[@]}"; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q "${missing[@]}"
  fi
fi
