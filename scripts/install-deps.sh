#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the file checks need.
# Idempotent: only what is missing is installed. With --fuzz, only what the
# fuzz targets need (clang and its libFuzzer runtime).
set -euo pipefail
if [ "${1:-}" = "--fuzz" ]; then
  packages=(clang libclang-rt-14-dev)
else
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libpoppler-qt6-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libheif-dev libheif-examples libx265-dev libexiv2-dev liblcms2-dev
  libtiff-dev libraw-dev liblz4-dev libplist-dev libavahi-client-dev libssl-dev libsodium-dev avahi-daemon avahi-utils iproute2 dbus
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libasound2-dev
  fonts-dejavu-core locales
  libimage-exiftool-perl ffmpeg libtiff-tools
)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The tests check that numbers stay C-locale under decimal-comma locales (German, French).
if [ "${1:-}" = "--fuzz" ]; then exit 0; fi
generate=0
for loc in de_DE fr_FR; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}.utf-\\?8$"; then
    $SUDO sed -i "s/^# *${loc}.UTF-8 UTF-8/${loc}.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^${loc}.UTF-8 UTF-8" /etc/locale.gen || echo "${loc}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    generate=1
  fi
done
if [ "$generate" = 1 ]; then $SUDO locale-gen >/dev/null; fi
