#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kelbrin needs, and fetches
# libdeflate's source for the Windows builds into build/deps. Idempotent and quiet when
# everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build: native and both mingw-w64 targets
  cmake ninja-build g++ clang googletest libgtest-dev zlib1g-dev libdeflate-dev
  dpkg-dev  # apt-get source: libdeflate's source for the Windows builds
  # build: the portable core as 32-bit Linux code, run under QEMU's user-mode emulator
  g++-multilib zlib1g-dev:i386 libdeflate-dev:i386 qemu-user
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  # running the Windows builds under Wine, with windows on a virtual X display; wine32 runs
  # the i686 programs in the same prefix (where the kernel runs 32-bit code)
  wine64 wine32:i386 xvfb xauth x11-apps imagemagick fonts-wine
  # test data, the package server and benchmark peers
  python3 p7zip-full zip unzip libarchive-tools librsvg2-bin time
  # the crash tests: an ext4 image of their own, loop-mounted
  e2fsprogs mount
  # the thread-count test: kelbrin-unzip under strace
  strace
)

# The i386 packages above need their architecture known to dpkg (apt-get update follows).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows builds compile libdeflate's source in (cmake/libdeflate.cmake looks for it here).
bash scripts/fetch-libdeflate-source.sh build/deps >/dev/null
