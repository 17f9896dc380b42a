# getblock over lines without a file (the token scan), getcomments of a
# module, and the context lines and positions in stack records.
import inspect
import os
import sys
import tempfile

blocks = [
    ["if x:\n", "    pass\n", "y = 1\n"],
    ["    @wrap\n", "    def m(self): return 1\n", "    x = 1\n"],
    ["x = (1,\n", "     2)\n", "y = 3\n"],
    ["class C:\n", "    a = 1\n", "\n", "    def m(self):\n", "        pass\n", "after = 1\n"],
    ["@dec(\n", "   1)\n", "def f(a):\n", "    return a\n", "y = 1\n"],
]
print([len(inspect.getblock(lines)) for lines in blocks])

MODULE = '''\
#!/usr/bin/env python
# First comment line.
#
# Last comment line.

"""Doc."""

def fails(flag):
    # Inside the body.
    if flag:
        raise ValueError("bad")
    return flag
'''
tmp = tempfile.mkdtemp()
with open(os.path.join(tmp, "blockmod.py"), "w") as f:
    f.write(MODULE)
sys.path.insert(0, tmp)
import blockmod

print(repr(inspect.getcomments(blockmod)), inspect.getcomments(blockmod.fails))
try:
    blockmod.fails(True)
except ValueError as e:
    tb = e.__traceback__
    records = inspect.getinnerframes(tb, context=3)
last = records[-1]
print(last.function, last.lineno, last.index, [line.strip() for line in last.code_context])
print(last.positions)
print(records[0].function, records[0].code_context, records[0][1] == records[0].filename, len(last))
info = inspect.getframeinfo(tb.tb_next, context=0)
print(len(info), info.function, info.code_context, info.index, info.positions.col_offset)
