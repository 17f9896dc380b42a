import sys
sys.setrecursionlimit(100_000)
def down(n):
    if n == 0:
        return 0
    return down(n - 1) + 1
total = 0
for _ in range(20):
    total += down(50_000)
print(total)
