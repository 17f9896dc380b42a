# A failing flush of sys.stderr at exit is dropped: the status stays 0.
import sys

class Unflushable:
    def write(self, text):
        return len(text)
    def flush(self):
        raise OSError("cannot flush")

sys.stderr = Unflushable()
print("done")
