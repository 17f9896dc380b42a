import dis
def add(a, b):
    return a + b

def greet(name):
    print("hi", name)

def count(n):
    total = 0
    for i in range(n):
        total += i
    return total

def attr(o, k):
    o.items.append(k < 3)

for f in (add, greet, count, attr):
    dis.dis(f)
    print("==")
dis.dis(add, show_offsets=True)
print("==")
print(dis.Bytecode(add).dis() == "".join(
    l + "\n" for l in ("  2           RESUME                   0", "",
                       "  3           LOAD_FAST_BORROW_LOAD_FAST_BORROW 1 (a, b)",
                       "              BINARY_OP                0 (+)",
                       "              RETURN_VALUE")))
