# With the recursion limit out of reach, a runaway recursion of flat calls
# stops at the data stack's bound and ends in RecursionError, not in a
# crash; the program goes on normally afterwards.
import sys

sys.setrecursionlimit(2**31 - 1)

def forever(n):
    return forever(n + 1)

try:
    forever(0)
except RecursionError:
    print("RecursionError")

def down(n):
    return 0 if n == 0 else down(n - 1) + 1

print(down(10_000))
