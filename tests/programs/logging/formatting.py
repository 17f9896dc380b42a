import logging, io

out = io.StringIO()
h = logging.StreamHandler(out)
log = logging.getLogger("fmt")
log.propagate = False
log.addHandler(h)
log.setLevel(logging.DEBUG)

def show():
    print(out.getvalue(), end="")
    out.seek(0); out.truncate()

# The three styles and the documented record attributes.
for fmt, style in [("%(levelname)-8s|%(name)s|%(message)s|%(levelno)d", "%"),
                   ("{levelname:>8}|{name}|{message}|{funcName}", "{"),
                   ("$levelname|${name}|$message|$module", "$")]:
    h.setFormatter(logging.Formatter(fmt, style=style))
    log.info("x=%d", 5)
show()

def where():
    log.warning("here")
h.setFormatter(logging.Formatter("%(filename)s %(module)s %(funcName)s %(lineno)d %(pathname)s"))
where()
log.error("top")
def helper():
    log.error("reported at the caller", stacklevel=2)
helper()
show()

# Defaults fill fields the record lacks; extra adds attributes.
h.setFormatter(logging.Formatter("%(message)s [%(user)s]", defaults={"user": "nobody"}))
log.info("plain")
log.info("with extra", extra={"user": "ann"})
show()
for key in ("message", "name"):
    try:
        log.info("bad", extra={key: 1})
    except KeyError as e:
        print("KeyError:", e)

# A field the record lacks without a default.
h.setFormatter(logging.Formatter("%(missing)s"))
try:
    h.format(logging.makeLogRecord({"msg": "m"}))
except ValueError as e:
    print("ValueError:", e)

# Construction errors.
for args, kw in [(("%(message)s",), {"style": "x"}), (("plain text",), {}),
                 (("{message",), {"style": "{"}), (("no fields",), {"style": "$"}),
                 (("{}",), {"style": "{"})]:
    try:
        logging.Formatter(*args, **kw)
        print("accepted", args)
    except ValueError as e:
        print("ValueError", e if kw.get("style") != "{" else "")
print(logging.Formatter("plain text", validate=False).format(logging.makeLogRecord({"msg": "m"})))

# Times: asctime through formatTime, with and without datefmt, and
# usesTime() deciding whether asctime is computed at all.
rec = logging.makeLogRecord({"msg": "timed", "created": 1715000000.0, "msecs": 7.0})
f = logging.Formatter("%(asctime)s %(message)s")
f.converter = lambda secs: (2024, 5, 6, 12, 53, 20, 0, 127, 0)
print(f.usesTime(), f.format(rec))
f2 = logging.Formatter("{asctime} {message}", datefmt="%d/%m/%Y %H-%M", style="{")
f2.converter = f.converter
print(f2.format(rec))
f.default_msec_format = None
print(f.formatTime(rec))
print(logging.Formatter("%(message)s").usesTime(), logging.Formatter("${asctime}", style="$").usesTime(),
      hasattr(logging.makeLogRecord({"msg": "m"}), "asctime"))

# Exceptions and stacks follow the message on their own lines.
h.setFormatter(logging.Formatter("%(levelname)s %(message)s"))
try:
    {}["k"]
except KeyError:
    log.exception("lookup failed")
    log.info("info with exc_info", exc_info=True)
err = ValueError("given directly")
log.warning("instance", exc_info=err)
log.info("no exception here", exc_info=False)
log.info("stacked", stack_info=True)
show()

# The message is str(msg) % args; a bad format goes to handleError.
log.info(["a", "list"])
log.info("%s%%", 50)
show()

# LoggerAdapter adds its extra; merge_extra combines with a call's extra.
h.setFormatter(logging.Formatter("%(message)s ip=%(ip)s user=%(user)s"))
ad = logging.LoggerAdapter(log, {"ip": "1.2.3.4", "user": "adapter"})
ad.info("hello")
ad.info("call extra ignored", extra={"user": "call"})
ad2 = logging.LoggerAdapter(log, {"ip": "5.6.7.8", "user": "adapter"}, merge_extra=True)
ad2.info("merged", extra={"user": "call"})
class Prefixed(logging.LoggerAdapter):
    def process(self, msg, kwargs):
        kwargs["extra"] = {"ip": "-", "user": self.extra["who"]}
        return "[%s] %s" % (self.extra["who"], msg), kwargs
Prefixed(log, {"who": "bob"}).warning("custom")
show()
print(repr(ad), ad.name, ad.isEnabledFor(logging.DEBUG), ad.getEffectiveLevel())

# LogRecord basics.
r = logging.LogRecord("n", logging.INFO, "/x/y/mod.py", 7, "m %s", ("a",), None, "fn")
print(r.getMessage(), r.filename, r.module, r.levelname, r.funcName, repr(r))
print(r.threadName, r.processName, r.taskName, type(r.created).__name__, type(r.msecs).__name__)

# BufferingFormatter joins records between a header and a footer.
class Boxed(logging.BufferingFormatter):
    def formatHeader(self, records): return "<%d>" % len(records)
    def formatFooter(self, records): return "</>"
print(Boxed(logging.Formatter("%(message)s;")).format([r, logging.makeLogRecord({"msg": "two"})]))
print(repr(logging.BufferingFormatter().format([])))
