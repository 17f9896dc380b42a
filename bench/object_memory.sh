#!/bin/sh
# Bytes per object: the peak resident set of a program that holds one
# million objects of a kind in a list made at its final size, less that of
# the same program holding none, divided by a million. The figure includes
# the list's slot for the object (4 bytes on 32-bit ARM, 8 on x86-64).
#   int        i + 1000            (outside the small-int cache)
#   float      i * 0.5
#   str        str(i + 1000000)    (7 ASCII characters)
#   str-slice, str-concat, str-split, str-decode: 7-character ASCII strs
#              made by slicing, +, str.split and bytes.decode
#   instance   an instance of a plain class with two attributes in its dict
#   instance3  the same with three attributes
#   dict3      {"a": None, "b": None, "c": None} (a display of three str keys)
#   dict3kw    dict(a=None, b=None, c=None)
# Runs the native build and, when build-arm exists, the ARM build under
# qemu-arm (DZ_EMULATOR, else qemu-arm; the ARM build is linked statically).
#   bench/object_memory.sh [path/to/diduzad] [path/to/arm/diduzad]
set -eu
here=$(dirname "$0")
exe="${1:-$here/../build/diduzad}"
arm="${2:-$here/../build-arm/diduzad}"
[ -x /usr/bin/time ] || { echo "object_memory: /usr/bin/time is missing" >&2; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
n=1000000

# $1 kind, $2 count: the program.
program() {
    cat <<PY
class P:
    def __init__(self, a):
        self.a = a
        self.b = None
class Q:
    def __init__(self, a):
        self.a = a
        self.b = None
        self.c = a
n = $2
xs = [None] * n
kind = "$1"
if kind == "int":
    for i in range(n):
        xs[i] = i + 1000
elif kind == "float":
    for i in range(n):
        xs[i] = i * 0.5
elif kind == "str":
    for i in range(n):
        xs[i] = str(i + 1000000)
elif kind == "str-slice":
    text = "abcdefghijklmnopqrstuvwxyz0123456789" * 30
    for i in range(n):
        k = i % 1000
        xs[i] = text[k:k + 7]
elif kind == "str-concat":
    a = "abc"
    b = "defg"
    for i in range(n):
        xs[i] = a + b
elif kind == "str-split":
    line = " ".join([str(k + 1000000) for k in range(1000)])
    for i in range(0, n, 1000):
        xs[i:i + 1000] = line.split()
elif kind == "str-decode":
    raw = b"abcdefg"
    for i in range(n):
        xs[i] = raw.decode()
elif kind == "instance":
    for i in range(n):
        xs[i] = P(None)
elif kind == "instance3":
    for i in range(n):
        xs[i] = Q(None)
elif kind == "dict3":
    for i in range(n):
        xs[i] = {"a": None, "b": None, "c": None}
elif kind == "dict3kw":
    for i in range(n):
        xs[i] = dict(a=None, b=None, c=None)
PY
}

# $1 runner prefix (may be empty), $2 executable, $3 program: peak RSS in kB.
peak() {
    /usr/bin/time -v $1 "$2" < "$3" > /dev/null 2> "$dir/time" || {
        cat "$dir/time" >&2; exit 1; }
    awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time"
}

# $1 label, $2 runner prefix, $3 executable
measure() {
    program none $n > "$dir/none.py"
    # The smallest of three baselines: under an emulator one run's peak
    # can come out several megabytes above another's.
    base=
    for _ in 1 2 3; do
        b=$(peak "$2" "$3" "$dir/none.py")
        if [ -z "$base" ] || [ "$b" -lt "$base" ]; then base=$b; fi
    done
    printf '%s\n' "$1"
    printf '  %-11s %12s\n' kind "bytes/object"
    for k in int float str str-slice str-concat str-split str-decode instance instance3 dict3 dict3kw; do
        program $k $n > "$dir/$k.py"
        rss=$(peak "$2" "$3" "$dir/$k.py")
        awk -v r="$rss" -v b="$base" -v n=$n -v k=$k \
            'BEGIN { printf "  %-11s %12.1f\n", k, (r - b) * 1024 / n }'
    done
}

[ -x "$exe" ] && measure "native ($exe)" "" "$exe"
if [ -x "$arm" ]; then
    emu="${DZ_EMULATOR:-}"
    if [ -z "$emu" ]; then
        emu=$(command -v qemu-arm || command -v qemu-arm-static) ||
            { echo "object_memory: qemu-arm is missing" >&2; exit 1; }
    fi
    measure "ARM ($arm under $emu)" "$emu" "$arm"
fi
