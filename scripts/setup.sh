#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine. Safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh installs Debian packages and must run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

packages=(
  build-essential g++ g++-multilib clang cmake ninja-build pkg-config clang-format
  libffi-dev libffi-dev:i386
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev libbenchmark-dev:i386
  libpng-dev libpng-dev:i386 zlib1g-dev:i386
  libsdl2-dev xvfb xauth
  util-linux
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32
  # Wine's Direct3D draws through OpenGL: the 32-bit Mesa for its 32-bit programs.
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  libclang-rt-14-dev
  # scripts/plot-run draws a run's figures.
  python3-matplotlib
  # hardening-check, for the test command's check of the installed binaries.
  devscripts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
