# Finalisation collects the cycles the program left after the atexit
# callbacks have run and before the modules are emptied: a finaliser in a
# cycle runs with its module's globals intact.
import atexit


class Node:
    def __init__(self, name):
        self.name = name
        self.me = self

    def __del__(self):
        print("finalised", self.name, atexit is not None)


Node("cycle")
atexit.register(print, "atexit callback")
print("main done")
