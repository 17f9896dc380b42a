#!/bin/sh
# Start-up checks that need the executable in a directory of its own: the
# library beside it verified against the build-time manifest, a Lib in the
# working directory ignored, and the refused inputs.
#   startup_checks.sh path/to/diduzad
# DZ_EMULATOR, when set, runs diduzad (a cross-built binary) through it.
exe="$1"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf '%s: expected\n  %s\ngot\n  %s\n' "$1" "$2" "$3"; fail=1
    fi
}
fresh_copy() {
    rm -rf "$tmp/bin"; mkdir -p "$tmp/bin"
    cp "$exe" "$tmp/bin/diduzad"
    cp -R "$(dirname "$exe")/Lib" "$tmp/bin/Lib"
}
run() {  # run INPUT-FILE: status in $rc, stdout in $tmp/out, stderr in $tmp/err
    (cd "$tmp/work" && $DZ_EMULATOR "$tmp/bin/diduzad" < "$1" > "$tmp/out" 2> "$tmp/err"); rc=$?
}
mkdir -p "$tmp/work"
printf 'print("ran")\n' > "$tmp/prog.py"

fresh_copy
run "$tmp/prog.py"
check "intact library" "0 ran" "$rc $(cat "$tmp/out")"

# A changed file of the library is refused before anything runs.
printf '#' >> "$tmp/bin/Lib/site.py"
run "$tmp/prog.py"
check "changed file: status" 70 "$rc"
check "changed file: message" \
    "fatal: runtime stdlib at $tmp/bin/Lib failed its integrity check: $tmp/bin/Lib/site.py: digest mismatch" \
    "$(cat "$tmp/err")"
check "changed file: no output" "" "$(cat "$tmp/out")"

# So is a missing one.
fresh_copy
rm "$tmp/bin/Lib/site.py"
run "$tmp/prog.py"
check "missing file: status" 70 "$rc"
check "missing file: message" \
    "fatal: runtime stdlib at $tmp/bin/Lib failed its integrity check: $tmp/bin/Lib/site.py: No such file or directory" \
    "$(cat "$tmp/err")"

# A file the manifest does not list, dropped into the verified library, was
# never checked: it is not imported (a module elsewhere on sys.path is).
fresh_copy
printf 'print("unlisted ran")\n' > "$tmp/bin/Lib/dz_unlisted.py"
mkdir -p "$tmp/other"
printf 'print("other ran")\n' > "$tmp/other/dz_other.py"
cat > "$tmp/unlisted.py" <<PY
import sys
sys.path.append("$tmp/other")
import dz_other
try:
    import dz_unlisted
except ImportError as e:
    print(type(e).__name__)
PY
run "$tmp/unlisted.py"
check "unlisted file" "0 other ran
ModuleNotFoundError" "$rc $(cat "$tmp/out")"

# A Lib in the working directory is neither checked nor used: its modules
# are not importable and it is not on sys.path.
fresh_copy
mkdir -p "$tmp/work/Lib"
printf 'print("foreign site ran")\n' > "$tmp/work/Lib/site.py"
printf 'print("probe imported")\n' > "$tmp/work/Lib/dz_cwd_probe.py"
cat > "$tmp/cwd.py" <<'PY'
import sys
print(any(str(p).endswith("/work/Lib") for p in sys.path))
try:
    import dz_cwd_probe
except ImportError as e:
    print(type(e).__name__)
PY
run "$tmp/cwd.py"
check "Lib in cwd" "0 False ModuleNotFoundError" "$rc $(cat "$tmp/out" | tr '\n' ' ' | sed 's/ $//')"
rm -rf "$tmp/work/Lib"

# The removed variables are absent from the program's environment.
printf 'import os\nprint([v for v in ("PYTHONPATH", "PYTHONHOME", "LD_LIBRARY_PATH") if v in os.environ])\n' > "$tmp/env.py"
(cd "$tmp/work" && PYTHONPATH=/x PYTHONHOME=/y LD_LIBRARY_PATH=/z $DZ_EMULATOR "$tmp/bin/diduzad" < "$tmp/env.py" > "$tmp/out" 2>&1); rc=$?
check "cleaned environment" "0 []" "$rc $(cat "$tmp/out")"

# Output that cannot be flushed at exit turns status 0 into 120; a closed
# standard descriptor is reopened on /dev/null, so output to it is lost
# without an error.
(cd "$tmp/work" && $DZ_EMULATOR "$tmp/bin/diduzad" < "$tmp/prog.py" > /dev/full 2>/dev/null); rc=$?
check "stdout on a full device" 120 "$rc"
(cd "$tmp/work" && $DZ_EMULATOR "$tmp/bin/diduzad" < "$tmp/prog.py" >&- 2>&-); rc=$?
check "closed stdout and stderr" 0 "$rc"

# String hashes differ between processes (a random key per process).
printf 'print(hash("startup"), hash(b"startup"))\n' > "$tmp/hash.py"
run "$tmp/hash.py"; first=$(cat "$tmp/out")
run "$tmp/hash.py"; second=$(cat "$tmp/out")
if [ -z "$first" ] || [ "$first" = "$second" ]; then echo "hash key: $first / $second"; fail=1; fi

# A marshalled code object runs as the program; a marshalled value of
# another kind is a TypeError (status 1); bytes of neither kind end with
# status 70.
printf 'import marshal, sys\nfrom builtins import compile\nsys.stdout.buffer.write(marshal.dumps(compile("import sys\\nprint(__name__, __file__, 6 * 7)\\n", "m", "exec")))\n' > "$tmp/dump.py"
run "$tmp/dump.py"; cp "$tmp/out" "$tmp/code.bin"
run "$tmp/code.bin"
check "marshalled code" "0 __main__ <stdin> 42" "$rc $(cat "$tmp/out")"
printf '\351\005\000\000\000' > "$tmp/int.bin"
run "$tmp/int.bin"
check "marshalled int" "1 TypeError: <stdin>: marshalled data is not a code object" "$rc $(tail -1 "$tmp/err")"
printf '\377\376' > "$tmp/neither.bin"
run "$tmp/neither.bin"
check "neither kind" "70 1" "$rc $(wc -l < "$tmp/err")"

# Without a library beside the executable the start-up ends with status 70
# after saying that no usable library was found.
mkdir -p "$tmp/alone/bin"; cp "$exe" "$tmp/alone/bin/diduzad"
(cd "$tmp/work" && $DZ_EMULATOR "$tmp/alone/bin/diduzad" < "$tmp/prog.py" > "$tmp/out" 2> "$tmp/err"); rc=$?
check "no library: status" 70 "$rc"
grep -qx "encodings initialization failed. Only utf-8 encoding will be supported." "$tmp/err" || { echo "no library: no encodings line"; fail=1; }
grep -q "^RuntimeError: Velmaranth could not import the encodings module" "$tmp/err" || { echo "no library: no RuntimeError line"; fail=1; }
grep -q "^No usable stdlib directory was found" "$tmp/err" || { echo "no library: no advice"; fail=1; }

# Empty input and input over 64 MiB: one diagnostic line, status 70.
run /dev/null
check "empty input: status" 70 "$rc"
check "empty input: one line" 1 "$(wc -l < "$tmp/err")"
head -c 67108865 /dev/zero | tr '\0' '\n' > "$tmp/big.py"
run "$tmp/big.py"
check "over 64 MiB: status" 70 "$rc"
check "over 64 MiB: one line" 1 "$(wc -l < "$tmp/err")"

exit $fail
