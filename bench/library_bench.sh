#!/usr/bin/env bash
# Times the library kernels of bench/library (each Python program against
# its Lua 5.4 twin, outputs compared) through `tools/bench programs`.
#   bench/library_bench.sh [diduzad] [kernel...]
# Without an executable it builds build-bench/diduzad.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-}"
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then kernels=("$@"); else kernels=(deque heapq counter sorted_key dataclasses); fi
DZ_KERNELS="$root/bench/library" DZ_DIDUZAD="$dz" exec "$root/tools/bench" programs "${kernels[@]}"
