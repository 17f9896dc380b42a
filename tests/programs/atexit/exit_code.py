import atexit, sys
atexit.register(print, "callback ran")
print("exiting")
sys.exit(3)
