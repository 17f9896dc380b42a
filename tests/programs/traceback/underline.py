# Source lines of traceback entries, with the underline that marks the
# failing part of the line, and entries whose source cannot be had.
import os, sys, tempfile, traceback

d = tempfile.mkdtemp()
with open(os.path.join(d, "ulmod.py"), "w") as f:
    f.write('''def div(a, b):
    return a / b
def index(seq):
    return seq[10]
def attr(obj):
    return obj.missing
def whole():
    raise ValueError("w")
def assign():
    x = div(1, 0)
    return x
def bare():
    div(1, 0)
def power():
    return 2 ** "x"  # a comment
def target(o):
    o.value = div(1, 0)
def inline():
    if True: y = div(1, 0)
def grouped():
    return (div(1,
                0))
''')
sys.path.insert(0, d)
import ulmod

cases = [lambda: ulmod.div(1, 0), lambda: ulmod.index([]),
         lambda: ulmod.attr(1), ulmod.whole, ulmod.assign, ulmod.bare,
         ulmod.power, lambda: ulmod.target(None), ulmod.inline, ulmod.grouped]
for case in cases:
    try:
        case()
    except Exception as e:
        # Only the entries of the module written above.
        for text in traceback.format_tb(e.__traceback__):
            if "<stdin>" in text:
                continue
            print(text.replace(d, "DIR"), end="")
    print("--")

# Entries that come from a list carry the text given, or none at all.
print(traceback.format_list([("a.py", 1, "f", "  x = y  "), ("b.py", 2, "g", None)]))
import shutil
shutil.rmtree(d)
