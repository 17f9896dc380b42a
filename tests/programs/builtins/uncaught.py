# An uncaught exception ends the program with status 1; what was printed
# before it stays on stdout.
print("start")
def fail():
    return {}["missing"]
fail()
print("not reached")
