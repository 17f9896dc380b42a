# Asynchronous helpers: async def, await, async for / with, generators.
import asyncio
import contextlib
import functools
import itertools as it


class Timeout(Exception):
    pass


class Throttle:
    def __init__(self, rate: int) -> None:
        self.rate = rate
        self._tokens = rate
        self._lock = asyncio.Lock()

    async def __aenter__(self):
        async with self._lock:
            while self._tokens <= 0:
                await asyncio.sleep(1 / self.rate)
                self._tokens = min(self.rate, self._tokens + 1)
            self._tokens -= 1
        return self

    async def __aexit__(self, *exc_info):
        return False


async def ticker(n, delay=0.0):
    for i in range(n):
        yield i
        if delay:
            await asyncio.sleep(delay)


async def collect(agen, limit=None):
    out = []
    async for value in agen:
        if limit is not None and len(out) >= limit:
            break
        out.append(value)
    else:
        return out
    return out[:limit]


async def gather_squares(n):
    squares = [x * x async for x in ticker(n)]
    evens = {x async for x in ticker(n) if x % 2 == 0}
    table = {x: await asyncio.sleep(0, result=x) async for x in ticker(3)}
    return squares, evens, table


def retry(times=3, exceptions=(Exception,)):
    def decorate(func):
        @functools.wraps(func)
        async def wrapper(*args, **kwargs):
            last = None
            for attempt in range(1, times + 1):
                try:
                    return await func(*args, **kwargs)
                except* ValueError as group:
                    last = group
                except* exceptions as group:
                    last = group
            raise Timeout(f"gave up after {times} attempts") from last
        return wrapper
    return decorate


@contextlib.contextmanager
def suppressing(*kinds):
    try:
        yield
    except kinds:
        pass


def pairwise_sums(values):
    a, b = it.tee(values)
    next(b, None)
    return [x + y for x, y in zip(a, b)]


def chunked(iterable, size):
    iterator = iter(iterable)
    while chunk := list(it.islice(iterator, size)):
        yield chunk


counter = 0


def bump():
    global counter
    counter += 1
    def inner():
        nonlocal_value = counter
        def innermost():
            nonlocal nonlocal_value
            nonlocal_value -= 1
            return nonlocal_value
        return innermost()
    return inner()


with suppressing(KeyError), open(__file__) as handle:
    first_line = handle.readline()

with (
    suppressing(OSError) as a,
    suppressing(ValueError) as b,
):
    pass

lambda_table = {
    "neg": lambda x: -x,
    "inc": lambda x, step=1: x + step,
    "all": lambda *a, **k: (a, k),
    "none": lambda: None,
}
