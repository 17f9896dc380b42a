import sys, logging, logging.config

# cfg:// paths: a name, then .name and [key] steps; digits in brackets
# index a list, or are a string key of a mapping.  ext:// imports a
# submodule that is not imported yet.
seen = {}
def record_args(**kw):
    seen.update(kw)
    return logging.Filter()

logging.config.dictConfig({
    "version": 1,
    "mail": {"toaddrs": ["ops@example.com", "dev@example.com"], "host": "smtp"},
    "by_digit": {"0": "zero", "7": "seven"},
    "filters": {"f": {"()": record_args,
                      "first": "cfg://mail[toaddrs][0]",
                      "second": "cfg://mail.toaddrs[1]",
                      "host": "cfg://mail.host",
                      "digit": "cfg://by_digit[7]",
                      "whole": "cfg://mail",
                      "cls": "ext://logging.handlers.QueueHandler",
                      "plain": "cfgx://not.a.reference"}},
})
import logging.handlers
for key in sorted(seen):
    value = seen[key]
    print(key, value if key != "cls" else value is logging.handlers.QueueHandler)

for bad in ["ext://no_such_module_here.thing", "ext://logging.no_such_name",
            "cfg://mail[toaddrs", "cfg://mail..host", "cfg://", "cfg://missing", "cfg://mail.toaddrs[5]"]:
    try:
        logging.config.dictConfig({"version": 1, "mail": {"toaddrs": ["a"], "host": "h"},
                                   "filters": {"f": {"()": record_args, "x": bad}}})
    except ValueError as e:
        print(bad, "->", e, "|", type(e.__cause__).__name__)
try:
    logging.config.dictConfig({"version": 1, "filters": {"f": {"()": record_args, "x": "ext://no_such_module_here.thing"}}})
except ValueError as e:
    print(e.__cause__)

# Formatters from the schema keys: class, format, datefmt, style, validate
# and defaults; a '()' Formatter class gets 'format' as its fmt.
class Upper(logging.Formatter):
    def format(self, record):
        return super().format(record).upper()
class Tagged(logging.Formatter):
    def __init__(self, fmt=None, datefmt=None, style="%", tag=""):
        super().__init__(fmt, datefmt, style)
        self.tag = tag
    def format(self, record):
        return self.tag + super().format(record)
def plain_factory(**kw):
    print("factory got", sorted(kw))
    return logging.Formatter("factory: %(message)s")
logging.config.dictConfig({
    "version": 1,
    "formatters": {
        "dflt": {"format": "%(env)s/%(message)s", "defaults": {"env": "prod"}},
        "brace": {"format": "{levelname}:{message}", "style": "{"},
        "loose": {"format": "no fields here", "validate": False},
        "upper": {"class": __name__ + ".Upper", "format": "%(name)s %(message)s"},
        "tagged": {"()": Tagged, "format": "%(message)s", "tag": "[t] ", ".": {"note": 1}},
        "fact": {"()": plain_factory, "format": "ignored", "level": 3},
    },
    "handlers": {name: {"class": "logging.StreamHandler", "stream": "ext://sys.stdout", "formatter": name}
                 for name in ["dflt", "brace", "loose", "upper", "tagged", "fact"]},
    "loggers": {"fmt": {"handlers": ["dflt", "brace", "loose", "upper", "tagged", "fact"], "propagate": False}},
})
logging.getLogger("fmt").warning("hello")
print(logging.getHandlerByName("tagged").formatter.note)
for spec in [{"format": "%(message)s", "style": "$"},
             {"format": "no fields", "style": "%"},
             {"class": "logging.NoSuchFormatter"}]:
    try:
        logging.config.dictConfig({"version": 1, "formatters": {"x": spec}})
    except ValueError as e:
        print(e, "|", type(e.__cause__).__name__)
