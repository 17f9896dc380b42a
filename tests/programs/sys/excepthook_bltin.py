# The default excepthook hands an uncaught exception to
# traceback._print_exception_bltin, looked up when it is needed.
import sys, traceback

def custom(exc):
    sys.stderr.write("custom: %r\n" % (exc,))
traceback._print_exception_bltin = custom
print(sys.excepthook is sys.__excepthook__ or sys.excepthook.__name__)
raise ValueError("v")
