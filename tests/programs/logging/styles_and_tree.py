import logging, pickle, sys, io

# Format strings in the '{' and '$' styles are checked when the
# Formatter is made; the error names the problem.
for fmt, style in [("{levelname!x}", "{"), ("{a-b}", "{"), ("{message:%Y}", "{"),
                   ("{message", "{"), ("{}", "{"), ("$ name", "$"), ("$$ only", "$"),
                   ("%(a)q", "%")]:
    try:
        logging.Formatter(fmt, style=style)
        print("accepted", fmt)
    except ValueError as e:
        print("ValueError:", e if fmt != "{message" else str(e).split(":")[0])
for fmt, style in [("{message:>10}|{name!r}|{0}", "{"), ("$$ $name ${message}", "$"),
                   ("%(message)-6s|%(levelno)03d %%", "%")]:
    try:
        logging.Formatter(fmt, style=style)
        print("accepted", fmt)
    except ValueError as e:
        print("ValueError:", e)
r = logging.makeLogRecord({"msg": "hi %s", "args": ("you",), "name": "n", "levelno": 7})
print(logging.Formatter("$$ $name ${message}", style="$").format(r))
print(logging.Formatter("{message!r:>10}|{name}", style="{").format(r))
print(logging.Formatter("%(message)-6s|%(levelno)03d %%").format(r))

# Loggers pickle by name: unpickling gives the same logger back.
child = logging.getLogger("tree.child")
print(pickle.loads(pickle.dumps(child)) is child,
      pickle.loads(pickle.dumps(logging.getLogger())) is logging.root)
print(logging.getLogger("root") is logging.root, logging.root.getChild("tree.child") is child)
for bad in (lambda: logging.getLogger(1), lambda: logging.setLoggerClass(dict),
            lambda: logging.Handler(level=2.5)):
    try:
        bad()
    except TypeError as e:
        print("TypeError:", e)

# The caller recorded: an adapter reports its own caller; a stacklevel
# beyond the stack gives the outermost frame.
log = logging.getLogger("tree")
log.propagate = False
h = logging.StreamHandler(sys.stdout)
h.setFormatter(logging.Formatter("%(funcName)s:%(lineno)d %(message)s"))
log.addHandler(h)
def inner():
    logging.LoggerAdapter(log, {}).warning("through an adapter")
    log.warning("too deep", stacklevel=50)
inner()

# With no handler anywhere and lastResort set to None, one notice is
# written to stderr, once.
err = io.StringIO()
sys.stderr = err
saved, logging.lastResort = logging.lastResort, None
logging.getLogger("quiet1").error("a")
logging.getLogger("quiet2").error("b")
logging.lastResort = saved
sys.stderr = sys.__stderr__
print(repr(err.getvalue()))
