import logging, logging.config, logging.handlers, sys

old = logging.getLogger("old.module")
kept_child = logging.getLogger("app.db")

class Tag(logging.Filter):
    def __init__(self, tag):
        super().__init__()
        self.tag = tag
    def filter(self, record):
        record.tag = self.tag
        return True

def make_handler(prefix):
    h = logging.StreamHandler(sys.stdout)
    h.setFormatter(logging.Formatter(prefix + " %(message)s"))
    return h

config = {
    "version": 1,
    "formatters": {
        "brief": {"format": "%(levelname)s %(name)s: %(message)s"},
        "braces": {"format": "{name} [{tag}] {message}", "style": "{"},
    },
    "filters": {
        "only_app": {"name": "app"},
        "tagger": {"()": Tag, "tag": "T1"},
        "tagger2": {"()": "__main__.Tag", "tag": "T2"},
    },
    "handlers": {
        "out": {"class": "logging.StreamHandler", "stream": "ext://sys.stdout",
                "formatter": "brief", "level": "INFO", "filters": ["only_app"]},
        "tagged": {"class": "logging.StreamHandler", "stream": "ext://sys.stdout",
                   "formatter": "braces", "filters": ["tagger"]},
        "buffer": {"class": "logging.handlers.MemoryHandler", "capacity": 10,
                   "target": "zz_target"},
        "zz_target": {"()": make_handler, "prefix": "custom",
                      ".": {"marker": "set"}},
    },
    "loggers": {
        "app": {"level": "DEBUG", "handlers": ["out"]},
        "tags": {"handlers": ["tagged"], "propagate": False, "filters": ["tagger2"]},
        "buffered": {"handlers": ["buffer"], "propagate": False, "level": "cfg://loggers.app.level"},
    },
    "root": {"level": "WARNING", "handlers": ["out"]},
}
logging.config.dictConfig(config)
app = logging.getLogger("app")
app.debug("debug is below the handler's INFO")
app.info("info from app")
logging.getLogger("app.sub").warning("from a child")
logging.getLogger("other").error("root handler filters out non-app")
logging.getLogger("tags").warning("tagged")
print(old.disabled, kept_child.disabled, app.disabled)
b = logging.getLogger("buffered")
print(b.level, type(b.handlers[0]).__name__)
b.info("held")
b.error("flushed with its target")
t = logging.getHandlerByName("zz_target")
print(t.marker, t.name, sorted(logging.getHandlerNames()))
print(logging.getLogger().level, [h.name for h in logging.getLogger().handlers])

# incremental: only levels change.
logging.config.dictConfig({"version": 1, "incremental": True,
                           "handlers": {"out": {"level": "ERROR"}},
                           "loggers": {"app": {"level": "WARNING"}}})
app.warning("now below the handler's ERROR")
app.error("error passes")

# disable_existing_loggers False keeps the others enabled.
logging.config.dictConfig({"version": 1, "disable_existing_loggers": False,
                           "root": {"level": "INFO"}})
print(old.disabled, app.disabled, logging.getLogger().handlers)

for bad in [{}, {"version": 2},
            {"version": 1, "handlers": {"h": {"class": "logging.NoSuchHandler"}}},
            {"version": 1, "handlers": {"h": {"class": "logging.StreamHandler", "formatter": "nope"}}},
            {"version": 1, "loggers": {"x": {"handlers": ["missing"]}}},
            {"version": 1, "formatters": {"f": {"format": "{no fields", "style": "{"}}},
            {"version": 1, "loggers": {"x": {"level": "LOUD"}}}]:
    try:
        logging.config.dictConfig(bad)
    except ValueError as e:
        print("ValueError:", e)

# A queue handler with a listener feeding other handlers (started by the
# program), and a queue made by a factory.
import queue
logging.config.dictConfig({
    "version": 1,
    "handlers": {
        "a_queued": {"class": "logging.handlers.QueueHandler", "handlers": ["z_console"],
                     "respect_handler_level": True},
        "b_queued": {"class": "logging.handlers.QueueHandler",
                     "queue": {"()": "queue.Queue", "maxsize": 5}},
        "c_queued": {"class": "logging.handlers.QueueHandler", "queue": "queue.SimpleQueue"},
        "z_console": {"class": "logging.StreamHandler", "stream": "ext://sys.stdout",
                      "level": "WARNING", "formatter": "plain"},
    },
    "formatters": {"plain": {"format": "queued: %(message)s"}},
    "loggers": {"q": {"handlers": ["a_queued"], "level": "INFO", "propagate": False}},
})
qh = logging.getHandlerByName("a_queued")
print(type(qh.listener).__name__, qh.listener.handlers == (logging.getHandlerByName("z_console"),),
      type(qh.queue).__name__, logging.getHandlerByName("b_queued").queue.maxsize,
      type(logging.getHandlerByName("c_queued").queue).__name__)
qh.listener.start()
logging.getLogger("q").info("below the console's level")
logging.getLogger("q").warning("through the queue")
qh.listener.stop()

# Handlers are built in the order the configuration lists them; one named
# as another's target is built when that one asks for it.
order = []
def tracked(tag):
    order.append(tag)
    return logging.NullHandler()
logging.config.dictConfig({"version": 1, "handlers": {
    "zeta": {"()": tracked, "tag": "zeta"},
    "mem": {"class": "logging.handlers.MemoryHandler", "capacity": 5, "target": "alpha"},
    "alpha": {"()": tracked, "tag": "alpha"},
    "beta": {"()": tracked, "tag": "beta"}}})
print(order, logging.getHandlerByName("mem").target is logging.getHandlerByName("alpha"))

# Loggers a full configuration leaves out: one below a named logger is
# enabled again and defers to it (no level or handlers of its own,
# propagating); the others are disabled.
child = logging.getLogger("app2.db")
child.setLevel(logging.DEBUG)
child.addHandler(logging.NullHandler())
child.propagate = False
elsewhere = logging.getLogger("elsewhere")
logging.config.dictConfig({"version": 1, "loggers": {"zz": {}}})
print(child.disabled, elsewhere.disabled)
logging.config.dictConfig({"version": 1, "loggers": {"app2": {"level": "INFO"}}})
print(child.disabled, child.level, child.handlers, child.propagate, elsewhere.disabled)
