# TokenizerIter as an object: construction errors, readline results, errors
# that repeat, lines kept across a readline failure, one token stream shared
# by threads, and collection through its readline reference.

import io
import threading

from _tokenize import TokenizerIter

def lines(*items):
    it = iter(items)
    return lambda: next(it)

def strings(it):
    return [t[1] for t in it]

# Construction.
for args, kw in (((), {"extra_tokens": True}), ((1,), {"extra_tokens": True}),
                 ((print,), {}), ((print,), {"extra_tokens": "yes"}),
                 ((print,), {"extra_tokens": True, "encoding": 5}),
                 ((print, print), {"extra_tokens": True}),
                 ((print,), {"extra_tokens": True, "other": 1})):
    try:
        TokenizerIter(*args, **kw)
    except TypeError:
        print("TypeError")
it = TokenizerIter(print, extra_tokens=1)
print(iter(it) is it, type(it).__module__, type(it).__name__)

# Lines are joined as they are; an empty line ends the input like StopIteration.
print(strings(TokenizerIter(lines("a", "b\n", "", "c\n"), extra_tokens=True)))
# Wrong line types.
for kw, line in (({}, b"x\n"), ({"encoding": "utf-8"}, "x\n")):
    try:
        next(TokenizerIter(lines(line), extra_tokens=True, **kw))
    except TypeError as e:
        print(e)
print(strings(TokenizerIter(lines("é = 1\n".encode("latin-1")), extra_tokens=True,
                            encoding="latin-1")))
try:
    next(TokenizerIter(lines(b"\xff\n"), extra_tokens=True, encoding="utf-8"))
except UnicodeDecodeError:
    print("UnicodeDecodeError")

# A readline failure keeps what was read; the next call goes on reading.
state = {"n": 0}
def flaky():
    state["n"] += 1
    if state["n"] == 3:
        raise OSError("transient")
    return ["x = 1\n", "y = 2\n", None, "z = 3\n", ""][state["n"] - 1]
it = TokenizerIter(flaky, extra_tokens=True)
try:
    next(it)
except OSError as e:
    print("OSError", e)
print(strings(it))
print(list(it))

# Errors come back on every call.
it = TokenizerIter(lines("(1,\n"), extra_tokens=True)
for _ in range(2):
    try:
        while True:
            next(it)
    except SyntaxError as e:
        print(type(e).__name__, e.msg, e.lineno, e.offset, e.text, e.filename)
it = TokenizerIter(lines("if a:\n    b\n  c\n"), extra_tokens=True)
seen = []
for _ in range(2):
    try:
        while True:
            seen.append(next(it)[1])
    except IndentationError as e:
        print(type(e).__name__, e.msg, e.lineno, e.offset, repr(e.text))
print(seen)
# With a TAB in the text there is no such check.
list(TokenizerIter(lines("if a:\n\tb\n  c\n"), extra_tokens=True))
print("no IndentationError")

# Threads share one stream: every token comes out exactly once, and the
# lines join in readline's order (a readline that gives the other threads a
# chance to run between lines).
import time
src = "".join("v%d = %d + w\n" % (i, i) for i in range(300))
source = io.StringIO(src)
def slow_readline():
    time.sleep(0)
    return source.readline()
it = TokenizerIter(slow_readline, extra_tokens=True)
got = []
def worker():
    mine = []
    for t in it:
        mine.append(t)
    got.append(mine)
threads = [threading.Thread(target=worker) for _ in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
every = sorted((t for part in got for t in part), key=lambda t: (t[2], t[3], t[0]))
print(len(every), len(set(every)), every == list(TokenizerIter(io.StringIO(src).readline,
                                                             extra_tokens=True)))


# Without extra tokens the ENDMARKER carries the last line; a source whose
# last character is outside ASCII (no final newline) must not trip over the
# middle of that character.
for src in ["\u0246", "x = 1\n\u00e9"]:
    toks = list(TokenizerIter(io.StringIO(src).readline, extra_tokens=False))
    print(toks[-1][0] == 0, repr(toks[-1][4]))
