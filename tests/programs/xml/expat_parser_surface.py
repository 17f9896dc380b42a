# The xmlparser surface: SetBase/GetBase, the intern table (filled with the
# names that reach handlers, shared between equal names, replaceable, and
# None for fresh names), attributes that cannot be deleted, and the argument
# checks of UseForeignDTD and SetParamEntityParsing.
import pyexpat


def attempt(f):
    try:
        return f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"


p = pyexpat.ParserCreate()
print(p.GetBase(), p.SetBase("x"), p.GetBase())
print(attempt(lambda: p.SetBase(b"y")), p.GetBase())

for name in ("CommentHandler", "buffer_text", "intern"):
    print(name, attempt(lambda: delattr(p, name)))

names = []
p = pyexpat.ParserCreate()
p.StartElementHandler = lambda name, attrs: names.append((name, *attrs))
p.Parse(b'<r k="1"><r k="2"/></r>', True)
print(sorted(p.intern.items()), names[0][0] is names[1][0], names[0][1] is names[1][1])

table = {}
p = pyexpat.ParserCreate(intern=table)
p.intern = mine = {}
p.StartElementHandler = lambda name, attrs: None
p.Parse(b"<q/>", True)
print(p.intern is mine, mine, table)

names = []
p = pyexpat.ParserCreate()
p.intern = None
p.StartElementHandler = lambda name, attrs: names.append(name)
p.Parse(b"<" + b"n" * 20 + b"><" + b"n" * 20 + b"/></" + b"n" * 20 + b">", True)
print(p.intern, names[0] == names[1], names[0] is names[1])

p = pyexpat.ParserCreate()
print(p.UseForeignDTD(), p.UseForeignDTD(True), attempt(lambda: p.UseForeignDTD(None)))
print(p.SetParamEntityParsing(0), attempt(lambda: p.SetParamEntityParsing(2**40)))

# isfinal is an int or a bool.
p = pyexpat.ParserCreate()
print(attempt(lambda: p.Parse(b"<a/>", None)), p.Parse(b"<a/>", 1))
