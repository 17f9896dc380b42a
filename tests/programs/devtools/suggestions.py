# _suggestions._generate_suggestions: argument checks and the search's limits.
from _suggestions import _generate_suggestions as gen

print(gen(["apple", "apply"], "appel"))   # equal distances: the first wins
print(gen([], "x"))
print(gen(["name"], "name"))              # equal items are skipped
print(gen(["nam", "zzzz"], "name"))
print(gen(["xyz"], "name"))               # too far
print(gen(["name", 1, "nam"], "nme"))      # a non-str item stops the search
print(gen(["name"], b"name"))
class L(list):
    pass
print(gen(L(["value"]), "valeu"))
many = ["x%d" % i for i in range(748)] + ["target"]
print(gen(many, "targte"))                  # 749 candidates
print(gen(many + ["y"], "targte"))          # 750: none
for bad in ((("a",), "a"), (["a"],), (["a"], "a", 1)):
    try:
        gen(*bad)
    except TypeError as e:
        print("TypeError", e if bad[0] == ("a",) else "")
try:
    gen(["a"], name="a")
except TypeError:
    print("TypeError keyword")
