# secrets: every value below a bound is reachable (and nothing at it),
# bounds wider than a machine word, choice over any sequence, and the
# unpadded URL-safe token lengths.
import secrets

print(sorted({secrets.randbelow(3) for _ in range(300)}), sorted({secrets.choice(range(3)) for _ in range(300)}))
big = 2 ** 70 + 1
print(all(0 <= secrets.randbelow(big) < big for _ in range(100)), any(secrets.randbelow(big) >= 2 ** 64 for _ in range(20)))
print(secrets.choice((7,)), secrets.choice("z"), secrets.token_hex(0), secrets.token_urlsafe(0))
print([len(secrets.token_urlsafe(n)) for n in (1, 2, 3, 4)])
try:
    secrets.randbits(-1)
except ValueError:
    print("randbits -1: ValueError")
