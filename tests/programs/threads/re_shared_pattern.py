# One compiled pattern used by several threads at once: every thread gets
# the same answers as a single thread would.
import re
import threading

p = re.compile(r"(?P<key>\w+)=(?P<value>[^;]*);?")
texts = ["a=1;b=2;c=3", "héllo=wörld;x=", "k=v" * 3, ""]
expected = [(p.findall(t), p.sub(r"\g<value>:\g<key>", t), [m.span() for m in p.finditer(t)]) for t in texts]
subjects = [b"a=1;b=2", bytearray(b"x=y")]
bp = re.compile(rb"(\w)=(\w)")
bexpected = [bp.findall(s) for s in subjects]
failures = []


def work(n):
    for i in range(300):
        k = (i + n) % len(texts)
        t = texts[k]
        got = (p.findall(t), p.sub(r"\g<value>:\g<key>", t), [m.span() for m in p.finditer(t)])
        if got != expected[k]:
            failures.append((n, k, got))
        j = (i + n) % len(subjects)
        if bp.findall(subjects[j]) != bexpected[j]:
            failures.append((n, "bytes", j))


threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("failures:", failures)
print(expected[0])
