# Opening archives: codec modules that cannot be imported, plain tar found
# when every codec is missing (and gzip data tried as gzip all the same),
# streams cut short or missing their end marker, and the members of an
# archive being written.
import gzip, io, sys, tarfile

def entry(name, data):
    ti = tarfile.TarInfo(name)
    ti.size = len(data)
    return ti, io.BytesIO(data)

raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as w:
    w.addfile(*entry("p", b"p" * 600))
    w.addfile(*entry("long/" + "n" * 120, b"q"))
    print([m.name[:8] for m in w], w.getnames()[0])
whole = raw.getvalue()
packed = gzip.compress(whole, mtime=0)   # far shorter than one block

saved = {m: sys.modules.get(m) for m in ("zlib", "bz2", "lzma")}
for m in saved:
    sys.modules[m] = None
try:
    for mode in ("r:gz", "r:bz2", "r:xz", "w|gz", "w|xz", "r|bz2"):
        try:
            tarfile.open(fileobj=io.BytesIO(whole), mode=mode)
        except tarfile.CompressionError as e:
            print(mode, e)
    with tarfile.open(fileobj=io.BytesIO(whole)) as t:
        print(len(t.getnames()))
    try:
        tarfile.open(fileobj=io.BytesIO(packed))
    except tarfile.ReadError as e:
        print(e)
finally:
    for m, mod in saved.items():
        if mod is None:
            del sys.modules[m]
        else:
            sys.modules[m] = mod

# Streams: the first member (behind a pax header) comes first, an archive
# without end marker just stops, one cut inside member data is an error.
with tarfile.open(fileobj=io.BytesIO(whole)) as t:
    last = t.getmembers()[-1].offset_data + 512
for label, data in (("whole", whole), ("no end", whole[:last]),
                    ("cut", whole[:512 + 100])):
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r|") as t:
            print(label, [m.name[:8] for m in t])
    except tarfile.ReadError as e:
        print(label, "ReadError", e)
end = 512 + 1024
with tarfile.open(fileobj=io.BytesIO(whole[:end]), mode="r|") as t:
    print(t.next().name, t.next())
with tarfile.open(fileobj=io.BytesIO(whole[:end])) as t:
    print(t.getnames(), t.next())
