import logging, sys, io

# Levels and their names, both ways.
print(logging.DEBUG, logging.INFO, logging.WARNING, logging.ERROR, logging.CRITICAL,
      logging.FATAL, logging.WARN, logging.NOTSET)
print(logging.getLevelName(30), logging.getLevelName("ERROR"), logging.getLevelName(25))
logging.addLevelName(25, "NOTICE")
print(logging.getLevelName(25), logging.getLevelName("NOTICE"))
print(logging.getLevelNamesMapping()["NOTICE"], "FATAL" in logging.getLevelNamesMapping())

# The module functions configure the root logger on first use (stderr, the
# basic format) and the root level WARNING hides info.
sys.stderr = sys.stdout
logging.info("not shown")
logging.warning("warned %s and %d", "here", 42)
logging.error("dict %(a)s/%(b)s", {"a": 1, "b": 2})
print(logging.root, logging.root.handlers)
logging.root.removeHandler(logging.root.handlers[0])
sys.stderr = sys.__stderr__

# The hierarchy: parents found and fixed up when created out of order.
abc = logging.getLogger("a.b.c")
print(abc.parent is logging.root)
a = logging.getLogger("a")
print(abc.parent is a, a.parent is logging.root)
ab = logging.getLogger("a.b")
print(abc.parent is ab, ab.parent is a, logging.getLogger("a.b") is ab)
print(logging.getLogger() is logging.root, logging.getLogger(None) is logging.root)
print(a.getChild("b") is ab, sorted(l.name for l in a.getChildren()))
print(repr(abc), abc.getEffectiveLevel())

# Levels are inherited, propagation goes up to every handler on the way.
out = io.StringIO()
h_a = logging.StreamHandler(out)
h_a.setFormatter(logging.Formatter("a-handler %(name)s %(levelname)s %(message)s"))
a.addHandler(h_a)
a.setLevel(logging.DEBUG)
print(abc.getEffectiveLevel(), abc.isEnabledFor(logging.DEBUG), repr(abc))
abc.debug("d1")
h_b = logging.StreamHandler(out)
h_b.setLevel(logging.ERROR)
h_b.setFormatter(logging.Formatter("b-handler %(message)s"))
ab.addHandler(h_b)
abc.warning("w1")
abc.critical("c1")
ab.propagate = False
abc.error("e1")
ab.propagate = True
ab.setLevel("ERROR")
abc.warning("hidden by a.b's level")
ab.setLevel(logging.NOTSET)
print(out.getvalue(), end="")
print(ab.hasHandlers(), logging.getLogger("z").hasHandlers())
try:
    ab.setLevel("LOUD")
except ValueError as e:
    print("ValueError:", e)
try:
    ab.log("x", "m")
except TypeError as e:
    print("TypeError:", e)

# disable() turns everything at or below a level off.
out.seek(0); out.truncate()
logging.disable(logging.WARNING)
abc.warning("off"); abc.error("on")
logging.disable(logging.NOTSET)
abc.warning("on again")
a.disabled = True
abc.critical("a disabled does not stop a.b.c's record reaching a's handler")
a.critical("but a itself logs nothing")
a.disabled = False
print(out.getvalue(), end="")

# Filters: by name and as callables; a filter may replace the record.
out.seek(0); out.truncate()
f = logging.Filter("a.b")
h_a.addFilter(f)
a.info("from a")
abc.info("from a.b.c")
logging.getLogger("a.bc").info("from a.bc")
h_a.removeFilter(f)
def upper(record):
    record = logging.makeLogRecord(record.__dict__)
    record.msg = record.msg.upper()
    return record
a.addFilter(upper)
a.info("shout")
a.removeFilter(upper)
a.addFilter(lambda r: r.levelno >= logging.ERROR)
a.info("dropped")
a.error("kept")
print(out.getvalue(), end="")
print(logging.Filter().filter(logging.makeLogRecord({"name": "x"})))

# Handlers' reprs and the last resort (WARNING and up, plain message).
print(repr(h_a), repr(logging.NullHandler()), repr(logging.StreamHandler(sys.stdout)))
print(logging.lastResort.level)
sys.stderr = sys.stdout
logging.getLogger("lonely").info("no")
logging.getLogger("lonely").warning("to the last resort")
sys.stderr = sys.__stderr__
