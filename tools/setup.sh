#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs missing Debian packages (when
# root), configures a build directory with ccache and builds it.
#   tools/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift

packages=(g++ cmake ninja-build ccache pkg-config libgmp-dev libfmt-dev liblz4-dev
          libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbz2-dev libssl-dev
          libsqlite3-dev libexpat1-dev libedit-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq "${missing[@]}" >&2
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
