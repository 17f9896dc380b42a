# Reading details: global pax records, archives concatenated end to end
# (ignore_zeros), and iterating a stream or a file more than once.
import io, tarfile

def build(names, **kw):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w", **kw) as t:
        for n in names:
            ti = tarfile.TarInfo(n)
            ti.size = len(n)
            t.addfile(ti, io.BytesIO(n.encode()))
    return b.getvalue()

data = build(["a", "b"], pax_headers={"comment": "hi"})
with tarfile.open(fileobj=io.BytesIO(data)) as t:
    print(t.pax_headers, t.getmember("b").pax_headers)

two = build(["x"]) + build(["y", "zz"])
with tarfile.open(fileobj=io.BytesIO(two)) as t:
    print(t.getnames())
with tarfile.open(fileobj=io.BytesIO(two), ignore_zeros=True) as t:
    print(t.getnames(), t.extractfile("zz").read())

with tarfile.open(fileobj=io.BytesIO(two), mode="r|", ignore_zeros=True) as t:
    print([(m.name, t.extractfile(m).read()) for m in t])
with tarfile.open(fileobj=io.BytesIO(data)) as t:
    first = [m.name for m in t]
    print(first, [m.name for m in t], t.next())
