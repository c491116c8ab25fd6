#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the stand-in
# backend need. Quick when all is there: apt-get update runs only when
# something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache mold pkg-config clang-format clang-tidy
  libboost1.81-all-dev libboost-json1.81-dev libboost-url1.81-dev
  libfmt-dev libssl-dev libicu-dev libexpat1-dev libsystemd-dev libpng-dev
  libzbar-dev libtesseract-dev tesseract-ocr-eng libjpeg-dev libqrencode-dev
  libcairo2-dev libpango1.0-dev fonts-noto-color-emoji libfftw3-dev libsamplerate0-dev libpoppler-cpp-dev libical-dev libsndfile1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nodejs
  libpixman-1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# A machine may carry its own Node.js outside Debian's packages.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
