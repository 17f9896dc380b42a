#!/usr/bin/env bash
# 2,000 digits of pi in decimal (Machin's formula, every step a Decimal
# operation at a 2,010-digit context precision) against `bc -l` computing
# the same digits with its arctangent; the digits are compared.
#   bench/decimal_pi.sh [diduzad]
# Without an argument it uses build/stage/bin/diduzad. DZ_PI_DIGITS changes
# the number of digits (default 2000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
digits="${DZ_PI_DIGITS:-2000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/pi.py" <<PY
import time
from decimal import Decimal, localcontext

def arctan_inv(x, ctx):
    # atan(1/x) = 1/x - 1/(3 x**3) + 1/(5 x**5) - ...
    x = Decimal(x)
    x2 = x * x
    power = 1 / x
    total = power
    n = 1
    eps = Decimal(1).scaleb(-ctx.prec - 2)
    while True:
        power = power / x2
        n += 2
        term = power / n
        if term < eps:
            return total
        total = total - term if n % 4 == 3 else total + term

t = time.perf_counter()
with localcontext(prec=$digits + 10) as ctx:
    pi = 16 * arctan_inv(5, ctx) - 4 * arctan_inv(239, ctx)
text = str(pi)[:$digits + 1]
t = time.perf_counter() - t
print(text)
print('%.3f' % t)
PY

start=$(date +%s.%N)
"$dz" < "$tmp/pi.py" > "$tmp/dz.out"
end=$(date +%s.%N)
dz_inner=$(tail -1 "$tmp/dz.out")
dz_total=$(echo "$end - $start" | bc -l)
head -1 "$tmp/dz.out" > "$tmp/dz.digits"

start=$(date +%s.%N)
BC_LINE_LENGTH=0 bc -l <<< "scale=$digits + 10; 4*a(1)" | cut -c1-$((digits + 1)) > "$tmp/bc.digits"
end=$(date +%s.%N)
bc_total=$(echo "$end - $start" | bc -l)

if cmp -s "$tmp/dz.digits" "$tmp/bc.digits"; then
  echo "digits agree ($digits)"
else
  echo "DIGITS DIFFER"; diff "$tmp/dz.digits" "$tmp/bc.digits" | head -5; exit 1
fi
printf 'diduzad decimal: %.3f s (series %s s, the rest start-up and import)\n' "$dz_total" "$dz_inner"
printf 'bc -l:           %.3f s\n' "$bc_total"
printf 'ratio:           %.2f\n' "$(echo "$dz_total / $bc_total" | bc -l)"
