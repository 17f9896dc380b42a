# secrets: token sizes and alphabets, choice and randbelow bounds, the
# system generator, compare_digest.
import secrets
import string

print(len(secrets.token_bytes()), len(secrets.token_bytes(5)), secrets.token_bytes(0))
t = secrets.token_hex(16)
print(len(t), set(t) <= set("0123456789abcdef"), len(secrets.token_hex()))
u = secrets.token_urlsafe(30)
print(len(u), set(u) <= set(string.ascii_letters + string.digits + "-_"), len(secrets.token_urlsafe(16)))
print(len({secrets.token_bytes(16) for _ in range(50)}))
print(all(0 <= secrets.randbelow(7) < 7 for _ in range(200)), secrets.randbelow(1))
print(set(secrets.choice("ab") for _ in range(200)) == {"a", "b"})
print(0 <= secrets.randbits(10) < 1024, secrets.randbits(0))
print(isinstance(secrets.SystemRandom().random(), float), secrets.DEFAULT_ENTROPY)
print(secrets.compare_digest(b"x", b"x"), secrets.compare_digest("x", "y"))
for bound in (0, -3):
    try:
        secrets.randbelow(bound)
    except ValueError as e:
        print("randbelow", bound, e)
try:
    secrets.choice([])
except IndexError:
    print("choice of empty: IndexError")
