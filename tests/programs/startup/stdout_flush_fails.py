# A failing flush of sys.stdout at exit is reported and makes the status 120.
import sys

class Unflushable:
    def write(self, text):
        return len(text)
    def flush(self):
        raise OSError("cannot flush")

sys.__stdout__.write("replaced\n")
sys.stdout = Unflushable()
