import logging, logging.config, configparser, io, os, sys

base = "/tmp/dz_fileconfig_%d" % os.getpid()
os.mkdir(base)
ini = os.path.join(base, "logging.ini")
logfile = os.path.join(base, "app.log")
before = logging.getLogger("before")
kept = logging.getLogger("app.kept")

# Formatters in two styles, handlers made from class, args and kwargs
# (expressions among logging's names; %(logfile)s comes from defaults),
# a MemoryHandler sending on to its target, the root and a named logger.
with open(ini, "w") as f:
    f.write("""\
[loggers]
keys = root, app

[handlers]
keys = console, tofile, buffer

[formatters]
keys = plain, braces

[logger_root]
level = WARNING
handlers = console

[logger_app]
level = DEBUG
handlers = tofile, buffer
propagate = 0
qualname = app

[handler_console]
class = StreamHandler
formatter = plain
args = (sys.stdout,)

[handler_tofile]
class = FileHandler
level = INFO
formatter = braces
args = ('%(logfile)s',)
kwargs = {'mode': 'w'}

[handler_buffer]
class = handlers.MemoryHandler
args = (2, ERROR)
target = console

[formatter_plain]
format = root> %(levelname)s %(name)s: %(message)s

[formatter_braces]
format = {levelname}|{message}
style = {
""")
logging.config.fileConfig(ini, defaults={"logfile": logfile})
app = logging.getLogger("app")
print(app.level, app.propagate, [type(h).__name__ for h in app.handlers])
print(before.disabled, kept.disabled, sorted(logging.getHandlerNames()))
app.debug("debug: below the file handler's level, held by the buffer")
app.info("info fills the buffer (capacity 2): both go on")
logging.getLogger("other").warning("through the root")
app.error("error flushes the buffer")
logging.shutdown()
with open(logfile) as f:
    print(repr(f.read()))

# A file object, or a parser that has read the text, will do as well;
# disable_existing_loggers=False leaves other loggers enabled.
text = "[loggers]\nkeys=root\n[handlers]\nkeys=h\n[formatters]\nkeys=\n" \
       "[logger_root]\nlevel=INFO\nhandlers=h\n[handler_h]\nclass=StreamHandler\nargs=(sys.stdout,)\n"
logging.config.fileConfig(io.StringIO(text), disable_existing_loggers=False)
print(before.disabled, logging.root.level)
logging.info("plain format")
parser = configparser.ConfigParser()
parser.read_string(text.replace("INFO", "ERROR"))
logging.config.fileConfig(parser)
print(logging.root.level, before.disabled)

# A missing or empty file is refused.
open(os.path.join(base, "empty.ini"), "w").close()
for name in ["missing.ini", "empty.ini"]:
    try:
        logging.config.fileConfig(os.path.join(base, name))
    except (FileNotFoundError, RuntimeError) as e:
        print(type(e).__name__, str(e).replace(base, "DIR"))

for name in os.listdir(base):
    os.remove(os.path.join(base, name))
os.rmdir(base)
