#!/usr/bin/env bash
# Shared set-up for ./run and ./test: installs missing Debian packages (when
# root), configures a build directory with ccache and builds it.
#   tools/setup.sh BUILD_DIR [cmake options...]
# With DZ_CROSS=armhf it also installs what the 32-bit ARM cross build needs:
# the cross compiler, the emulator its tests run under, and the armhf
# development packages of the libraries the build links.
# DZ_TARGETS names the targets to build (all of them when unset).
# DZ_QUIET=1 keeps an up-to-date build silent: build progress reaches
# standard error only when something is actually rebuilt (./run uses it, so
# that a program's own output is all a user sees).
# DZ_RECONFIGURE=1 re-runs the configure step of an existing build directory
# first, so that test files added since are registered (./test uses it).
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

# The package check is skipped when this build directory already records
# that exactly this list was found installed (a stamp written below). Else
# one dpkg-query call reports the state of every package on the list.
stamp="$root/$build/.setup-packages"
wanted="${packages[*]}"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  missing=()
  declare -A state=()
  native_arch="$(dpkg --print-architecture)"
  while read -r name arch status; do
    state["$name:$arch"]="$status"
    # A package of the native architecture (or of none) is also known by its bare name.
    if [ "$arch" = "$native_arch" ] || [ "$arch" = all ]; then state["$name"]="$status"; fi
  done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
  for p in "${packages[@]}"; do
    s="${state[$p]:-}"
    [ "${s:0:2}" = "ii" ] || missing+=("$p")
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
  record_packages=1
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_COMPILERCHECK=content
# The sets of sources, frozen modules and library files are globbed at
# configure time. Rather than have ninja re-glob on every build (slow, and
# chatty), the configure step is re-run when a directory holding them has
# changed since the last configure: adding, removing or renaming a file
# changes its directory's modification time, and only directories are
# looked at, so the check stays cheap on an unchanged tree.
sources_now="$(cd "$root" && find runtime types compiler modules main vm frozen Lib -type d -printf '%T@ %p\n' | cksum)"
sources_stamp="$root/$build/.setup-sources"
if [ ! -f "$root/$build/build.ninja" ]; then
  cmake -S "$root" -B "$root/$build" -G Ninja \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >&2
elif [ "${DZ_RECONFIGURE:-}" = 1 ] || [ "$(cat "$sources_stamp" 2>/dev/null)" != "$sources_now" ]; then
  cmake "$root/$build" > /dev/null
fi
echo "$sources_now" > "$sources_stamp"
[ -z "${record_packages:-}" ] || echo "$wanted" > "$stamp"

jobs="${DZ_JOBS:-$(nproc)}"
targets=()
for t in ${DZ_TARGETS:-}; do targets+=("$t"); done
if [ "${DZ_QUIET:-}" = 1 ]; then
  # Only what ninja prints while it rebuilds something reaches standard
  # error: its directory line and "no work to do" are dropped.
  set +e +o pipefail
  ninja -C "$root/$build" -j "$jobs" "${targets[@]}" 2>&1 |
    grep --line-buffered -v -e '^ninja: Entering directory' -e '^ninja: no work to do' >&2
  status=${PIPESTATUS[0]}
  exit "$status"
fi
ninja -C "$root/$build" -j "$jobs" "${targets[@]}" >&2
