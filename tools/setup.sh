#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs missing Debian packages (when
# root), configures a build directory with ccache and builds it.
#   tools/setup.sh BUILD_DIR [cmake options...]
# With DZ_CROSS=armhf it also installs what the 32-bit ARM cross build needs:
# the cross compiler, the emulator its tests run under, and the armhf
# development packages of the libraries the build links.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift

packages=(g++ cmake ninja-build ccache pkg-config libgmp-dev libfmt-dev liblz4-dev
          libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbz2-dev liblzma-dev libssl-dev
          libsqlite3-dev libexpat1-dev libedit-dev tzdata)
# Programs the tests compare with: the *sum tools and b2sum, openssl dgst/mac/kdf,
# and the archivers.
packages+=(coreutils openssl gzip bzip2 xz-utils tar zip unzip netbase sqlite3 libxml2-utils)
if [ "${DZ_CROSS:-}" = armhf ]; then
  packages+=(g++-arm-linux-gnueabihf qemu-user libgmp-dev:armhf libfmt-dev:armhf
             libgtest-dev:armhf libgmock-dev:armhf libssl-dev:armhf libedit-dev:armhf zlib1g-dev:armhf
             libbz2-dev:armhf liblzma-dev:armhf libsqlite3-dev:armhf libexpat1-dev:armhf)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if [ "${DZ_CROSS:-}" = armhf ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
      dpkg --add-architecture armhf
    fi
    # Another apt may hold the package locks for a while: wait for it.
    for try in $(seq 60); do
      apt-get update -qq >&2 && break
      [ "$try" = 60 ] && exit 1
      echo "setup: apt-get update failed (lock held?), retrying" >&2; sleep 10
    done
    apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}" >&2
  else
    echo "setup: missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
if [ ! -f "$root/$build/build.ninja" ]; then
  cmake -S "$root" -B "$root/$build" -G Ninja \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >&2
fi
jobs="${DZ_JOBS:-$(nproc)}"
targets=()
for t in ${DZ_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$root/$build" -j "$jobs" "${targets[@]}" >&2
