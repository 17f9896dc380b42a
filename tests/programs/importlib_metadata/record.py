# How a RECORD listing becomes PackagePath objects: CSV quoting, rows with
# fewer or more columns, blank rows, and the attributes each path carries.
from importlib.metadata import Distribution, PackagePath

RECORD = '''\
"odd,name.py",sha256=abc,3
only_path.py
two.py,md5=x

extra.py,sha1=q,5,ignored
,sha256=nopath,1
b64.py,sha256=AA==,7
empty.py,sha256=e,0
'''


class RecordDist(Distribution):
    def __init__(self, record):
        self.record = record

    def read_text(self, filename):
        return self.record if filename == 'RECORD' else None

    def locate_file(self, path):
        return ('site', type(path).__name__, str(path))


dist = RecordDist(RECORD)
found = dist.files
print([str(p) for p in found])
for p in found:
    print(repr(str(p)), p.hash, p.size)
print(found[5].hash.mode, found[5].hash.value)
print(all(p.dist is dist for p in found), all(type(p) is PackagePath for p in found))
print(found[1].locate())

print('-- a path not from a listing')
plain = PackagePath('pkg/mod.py')
print(plain.hash, plain.size, plain.dist, found[0].parent.hash)

print('-- no listing at all, an empty one')
print(RecordDist(None).files, RecordDist('').files)
