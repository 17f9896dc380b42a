import io, logging, logging.handlers

# shutdown() flushes and closes every handler.  A MemoryHandler is wound
# up before the handler it feeds (so what it holds reaches an open one),
# whatever the order they were made in, also along a chain; one with
# flushOnClose=False keeps its records.  A stream closed by its owner is
# no error; another failure is raised once every handler is done.
events = []
class Show(logging.Handler):
    def __init__(self, tag):
        super().__init__()
        self.tag = tag
    def emit(self, record):
        events.append("%s got %s" % (self.tag, record.getMessage()))
    def flush(self):
        events.append(self.tag + " flush")
    def close(self):
        events.append(self.tag + " close")
        super().close()

class FailsOnce(logging.Handler):
    armed = True
    def emit(self, record):
        pass
    def flush(self):
        if self.armed:
            self.armed = False
            raise RuntimeError("flush failed")
    def close(self):
        events.append("failing handler closed")
        super().close()

def record(msg):
    return logging.makeLogRecord({"msg": msg, "levelno": logging.WARNING})

broken = FailsOnce()
feeder = logging.handlers.MemoryHandler(10)
sink = Show("sink")
feeder.setTarget(sink)
feeder.handle(record("held"))
first = logging.handlers.MemoryHandler(10)
second = logging.handlers.MemoryHandler(10)
end = Show("end")
first.setTarget(second)
second.setTarget(end)
first.handle(record("chained"))
keeper = Show("keeper")
quiet = logging.handlers.MemoryHandler(10, target=keeper, flushOnClose=False)
quiet.handle(record("kept back"))
gone = logging.StreamHandler(io.StringIO())
gone.stream.close()
try:
    logging.shutdown()
except RuntimeError as e:
    print("RuntimeError:", e)
print("\n".join(events))
print(len(quiet.buffer), len(first.buffer), len(second.buffer), len(feeder.buffer))

# With raiseExceptions off, shutdown() raises nothing.
logging.raiseExceptions = False
again = FailsOnce()
logging.shutdown()
logging.raiseExceptions = True
print("quiet shutdown", again.armed)
