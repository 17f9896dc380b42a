# Dialect records, the registry, option checks and the field size limit.
import _csv
import io

print(_csv.list_dialects())
import csv
print(sorted(csv.list_dialects()))
print(csv.QUOTE_MINIMAL, csv.QUOTE_ALL, csv.QUOTE_NONNUMERIC, csv.QUOTE_NONE,
      csv.QUOTE_STRINGS, csv.QUOTE_NOTNULL, csv.__version__)
print(_csv.Dialect.__module__, issubclass(csv.Error, Exception))

csv.register_dialect("x", delimiter=";")
d = csv.get_dialect("x")
print(d.delimiter, d.quotechar, repr(d.escapechar), d.lineterminator == "\r\n",
      d.quoting, d.doublequote, d.skipinitialspace, d.strict, d is csv.get_dialect("x"))
print(type(d).__name__, type(d).__module__)
csv.register_dialect("y", dialect="x")
print(csv.get_dialect("y").delimiter)
csv.register_dialect("p", csv.excel_tab, quoting=csv.QUOTE_ALL)
p = csv.get_dialect("p")
print(repr(p.delimiter), p.quoting)
print(list(csv.reader(["1\t2"], "p")))
csv.unregister_dialect("y")


def check(f, *args, **kw):
    try:
        f(*args, **kw)
        print("ok")
    except Exception as e:
        print(type(e).__name__ + ":", e)


check(csv.register_dialect, "y", "x")
check(csv.register_dialect, 1)
check(csv.get_dialect, "y")
check(csv.unregister_dialect, "zz")
check(csv.get_dialect, 1)
check(csv.reader, [], "nope")
check(csv.list_dialects, 1)

for kw in [dict(delimiter="\n"), dict(quotechar="\r"),
           dict(delimiter=",", quotechar=","),
           dict(escapechar='"'),
           dict(lineterminator=";", delimiter=";"),
           dict(escapechar=" ", skipinitialspace=True),
           dict(delimiter="\u0100"), dict(delimiter="ab"), dict(delimiter=1),
           dict(quoting=7), dict(quoting="1"),
           dict(quotechar=None, quoting=0), dict(quotechar=None, quoting=3),
           dict(quotechar="ab"), dict(quotechar=1), dict(escapechar="ab"),
           dict(lineterminator=1), dict(bogus=1), dict(dialect=None),
           dict(delimiter="\u00e9")]:
    check(csv.writer, io.StringIO(), **kw)

check(_csv.Dialect, "tabs")
check(_csv.Dialect, delimiter=";")


class Pipe:
    delimiter = "|"


class Chain(csv.excel):
    delimiter = Pipe()


print(_csv.Dialect(Chain).delimiter, _csv.Dialect(csv.excel).strict)


class Loop:
    @property
    def delimiter(self):
        return self


check(_csv.Dialect, Loop())


class NoQuote:
    delimiter = ","


check(_csv.Dialect, NoQuote())


class BadQuoting(csv.excel):
    quoting = None


check(BadQuoting)
check(csv.Dialect)

print(csv.field_size_limit())
print(csv.field_size_limit(limit=5))
print(csv.field_size_limit(10))
print(csv.field_size_limit("20"))
print(csv.field_size_limit())
check(csv.field_size_limit, 2**31)
print(csv.field_size_limit(-2**31))
print(csv.field_size_limit(2**31 - 1))
check(csv.field_size_limit, 1, 2)
check(csv.field_size_limit, "x")
print(csv.field_size_limit())


# Dialect attributes read from an object, and keyword overrides.
class Boom:
    def __bool__(self):
        raise ValueError("no truth")


def dialect(**attrs):
    try:
        d = _csv.Dialect(type("D", (csv.excel,), attrs))
        print(repr(d.quotechar), repr(d.escapechar), d.doublequote, d.strict)
    except Exception as e:
        print(type(e).__name__ + ":", e)


dialect(quotechar=1)
dialect(quotechar="ab")
dialect(escapechar=1)
dialect(escapechar="ab")
dialect(lineterminator="\ud800")
dialect(quoting=2**40)
dialect(quoting=6)
dialect(doublequote=0, strict=Boom())
dialect(doublequote=Boom())
dialect(quotechar=None, escapechar="\u00e9", strict=1)


class NoInit(csv.excel):
    def __init__(self, x):
        pass


for kw in [dict(doublequote=Boom()), dict(skipinitialspace=Boom()), dict(strict=Boom()),
           dict(quoting=2**40), dict(dialect=NoInit), dict(escapechar=5)]:
    check(csv.reader, [], **kw)

# A dialect keyword is converted even when a positional dialect wins.
check(csv.register_dialect, "z", csv.excel, dialect=None)
check(csv.register_dialect, "z", csv.excel, dialect="nope", delimiter=":")
print(csv.get_dialect("z").delimiter)
check(csv.register_dialect, "z", delimiter=",", quotechar=",")
print(csv.get_dialect("z").delimiter, sorted(csv.list_dialects()))
csv.unregister_dialect("z")
