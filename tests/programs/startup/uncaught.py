# An uncaught exception prints its traceback and ends with status 1.
def fail():
    raise ValueError("boom")


fail()
