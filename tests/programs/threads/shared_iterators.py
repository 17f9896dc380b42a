# One iterator shared by several threads that pull from it until it ends
# (half of them with for loops, half with next()), started together by a
# barrier. No thread may crash or see an exception other than the documented
# ones. Each check says what the kind promises:
#   exact    every item exactly once
#   distinct no item twice (some may be dropped at a torn step)
# and the composite iterators are checked on what they take from their
# inputs (each input item at most once) since their tuples may be torn.
import collections
import itertools
import operator
import threading

N = 4
M = 2000


def share(it, allowed=()):
    """The items each thread got from `it`, and the unexpected errors.
    `allowed` is a documented refusal (class, message): the thread asks again."""
    barrier = threading.Barrier(N)
    outs = [[] for _ in range(N)]
    errors = []

    def pull(k):
        out = outs[k]
        barrier.wait()
        while True:
            try:
                if k % 2:
                    for x in it:
                        out.append(x)
                else:
                    while True:
                        out.append(next(it))
            except StopIteration:
                return
            except Exception as e:
                if allowed and type(e) is allowed[0] and str(e) == allowed[1]:
                    continue  # documented refusal: ask again
                errors.append("%s: %s" % (type(e).__name__, e))
                return
            except BaseException as e:
                errors.append("%s: %s" % (type(e).__name__, e))
                return
            return

    threads = [threading.Thread(target=pull, args=(k,)) for k in range(N)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return [x for out in outs for x in out], errors


def exact(expected):
    expected = sorted(expected)
    return lambda got: "ok" if sorted(got) == expected else "items lost or repeated"


def distinct(within):
    within = set(within)

    def check(got):
        if len(set(got)) != len(got):
            return "an item twice"
        return "ok" if set(got) <= within else "an item from nowhere"

    return check


def count_is(n, within):
    within = set(within)
    return lambda got: "ok" if len(got) == n and set(got) <= within else "%d items" % len(got)


def columns(*checks):
    """Tuples checked column by column (None, a fill value, is left out)."""

    def check(got):
        for i, c in enumerate(checks):
            verdict = c([t[i] for t in got if t[i] is not None])
            if verdict != "ok":
                return "column %d: %s" % (i, verdict)
        return "ok"

    return check


def flat(check):
    return lambda got: check([x for t in got for x in t])


def counter():
    c = itertools.count()
    return iter(lambda: next(c), M)


def gen():
    yield from range(M)


tee_a, tee_b = itertools.tee(range(M))
R = range(M)
cases = [
    ("list", lambda: iter(list(R)), exact(R)),
    ("tuple", lambda: iter(tuple(R)), exact(R)),
    ("range", lambda: iter(R), exact(R)),
    ("big range", lambda: iter(range(2**40, 2**40 + M)), exact(range(2**40, 2**40 + M))),
    ("str", lambda: iter("".join(map(chr, range(256, 256 + M)))), exact(map(chr, range(256, 256 + M)))),
    ("ascii str", lambda: iter("".join(map(chr, range(128)))), exact(map(chr, range(128)))),
    ("bytes", lambda: iter(bytes(range(256))), exact(range(256))),
    ("bytearray", lambda: iter(bytearray(range(256))), exact(range(256))),
    ("memoryview", lambda: iter(memoryview(bytes(range(256)))), exact(range(256))),
    ("dict", lambda: iter(dict.fromkeys(R)), exact(R)),
    ("dict values", lambda: iter({i: i for i in R}.values()), exact(R)),
    ("dict items", lambda: iter({i: -i for i in R}.items()), exact((i, -i) for i in R)),
    ("reversed dict", lambda: reversed(dict.fromkeys(R)), exact(R)),
    ("set", lambda: iter(set(R)), exact(R)),
    ("frozenset", lambda: iter(frozenset(R)), exact(R)),
    ("deque", lambda: iter(collections.deque(R)), exact(R)),
    ("reversed deque", lambda: reversed(collections.deque(R)), exact(R)),
    ("reversed list", lambda: reversed(list(R)), exact(R)),
    ("reversed tuple", lambda: reversed(tuple(R)), exact(R)),
    ("reversed range", lambda: reversed(R), exact(R)),
    ("map", lambda: map(lambda x: -x, R), exact(range(-M + 1, 1))),
    ("filter", lambda: filter(None, R), exact(range(1, M))),
    ("zip", lambda: zip(R, range(M, 2 * M)), columns(exact(R), exact(range(M, 2 * M)))),
    ("enumerate", lambda: enumerate(range(M, 2 * M)), columns(exact(R), exact(range(M, 2 * M)))),
    # Calls under way when one of them returns the sentinel end in either
    # way: dropped (the iterator is exhausted by then) or delivered (a value
    # past the sentinel). A value below the sentinel is lost only by a call
    # that began before the sentinel came and ended after, at most one a
    # thread; values past it keep coming until the exhaustion is seen, so
    # how many is not bounded. The sentinel itself is never delivered.
    ("callable_iterator", counter,
     lambda got: distinct(itertools.chain(R, range(M + 1, M + 1 + len(got))))(got)
     if len([x for x in got if x < M]) > M - N else "items lost"),
    ("count", lambda: itertools.islice(itertools.count(), M), exact(R)),
    ("repeat", lambda: itertools.repeat(7, M), count_is(M, [7])),
    ("cycle", lambda: itertools.islice(itertools.cycle(R), 2 * M), count_is(2 * M, R)),
    ("islice", lambda: itertools.islice(range(2 * M), 1, 2 * M, 2), count_is(M, range(2 * M))),
    ("chain", lambda: itertools.chain(R, range(M, 2 * M)), exact(range(2 * M))),
    ("chain.from_iterable", lambda: itertools.chain.from_iterable([range(i, i + 4) for i in range(0, M, 4)]), exact(R)),
    ("accumulate", lambda: itertools.accumulate(R), lambda got: "ok" if len(got) == M else "%d sums" % len(got)),
    ("pairwise", lambda: itertools.pairwise(R), columns(lambda got: "ok", distinct(range(1, M)))),
    ("batched", lambda: itertools.batched(R, 3), flat(exact(R))),
    ("product", lambda: itertools.product(range(40), range(50)), exact(itertools.product(range(40), range(50)))),
    ("permutations", lambda: itertools.permutations(range(7), 4), exact(itertools.permutations(range(7), 4))),
    ("combinations", lambda: itertools.combinations(range(20), 3), exact(itertools.combinations(range(20), 3))),
    ("combinations_with_replacement", lambda: itertools.combinations_with_replacement(range(15), 3),
     exact(itertools.combinations_with_replacement(range(15), 3))),
    ("starmap", lambda: itertools.starmap(divmod, [(i, M) for i in R]), exact((0, i) for i in R)),
    ("takewhile", lambda: itertools.takewhile(lambda x: x < M, itertools.count()), distinct(R)),
    ("dropwhile", lambda: itertools.dropwhile(lambda x: x < 10, R), exact(range(10, M))),
    ("filterfalse", lambda: itertools.filterfalse(lambda x: x % 2, R), exact(range(0, M, 2))),
    ("compress", lambda: itertools.compress(R, itertools.repeat(True)), exact(R)),
    ("zip_longest", lambda: itertools.zip_longest(R, range(M, 2 * M)), columns(distinct(R), distinct(range(M, 2 * M)))),
    ("groupby", lambda: map(operator.itemgetter(0), itertools.groupby(R)), distinct(R)),
    ("tee", lambda: tee_a, distinct(R), RuntimeError, "cannot re-enter the tee iterator"),
    ("generator", gen, exact(R), ValueError, "generator already executing"),
    ("generator expression", lambda: (x for x in R), exact(R), ValueError, "generator already executing"),
]

for name, make, check, *allowed in cases:
    got, errors = share(make(), allowed)
    print(name, errors[0] if errors else check(got))
