# Several threads store and read attributes of the same instances at once
# (through the specialised store and load forms of a method's code), each
# under names of its own, while others make new instances of the same class
# with different numbers of attributes and read __dict__ and vars() of the
# shared ones. No store is lost, no read sees another thread's value under
# its name, and every dict read holds whole values.
import _thread

ROUNDS = 300


class Box:
    def put(self, names, v):
        for n in names:
            setattr(self, n, v)

    def put_fixed(self, v):
        self.p = v
        self.q = v
        self.r = v


shared = [Box() for _ in range(8)]
errors = []


def writer(t):
    names = [f"t{t}_{i}" for i in range(5)]
    for v in range(ROUNDS):
        for o in shared:
            o.put(names, v)
            for n in names:
                got = getattr(o, n)
                if got != v:
                    errors.append((t, n, got, v))


def fixed_writer(t):
    for v in range(ROUNDS):
        for o in shared:
            o.put_fixed(v * 10 + t)
            p = o.p
            if p % 10 not in (0, 1) or p // 10 > ROUNDS:
                errors.append(("fixed", p))


def maker(t):
    for v in range(ROUNDS):
        b = Box()
        b.put([f"m{i}" for i in range(v % 12)], v)
        b.put_fixed(v)
        d = vars(b)
        if len(d) != v % 12 + 3 or any(x != v for x in d.values()):
            errors.append(("maker", t, v, len(d)))


def dict_reader(t):
    for _ in range(ROUNDS):
        for o in shared:
            d = o.__dict__
            for k, val in list(d.items()):
                if not isinstance(val, int):
                    errors.append(("reader", k, val))
            if vars(o) is not d:
                errors.append(("identity", t))


work = [(writer, 0), (writer, 1), (writer, 2), (fixed_writer, 0), (fixed_writer, 1),
        (maker, 0), (maker, 1), (dict_reader, 0), (dict_reader, 1)]
handles = [_thread.start_joinable_thread(lambda f=f, t=t: f(t)) for f, t in work]
for h in handles:
    h.join()

print(errors)
last = ROUNDS - 1
print(all(getattr(o, f"t{t}_{i}") == last for o in shared for t in range(3) for i in range(5)))
print(all(len(vars(o)) == 18 and {o.p, o.q, o.r} <= {last * 10, last * 10 + 1} for o in shared))
