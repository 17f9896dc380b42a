# os._exit ends the process at once with its status: no atexit callbacks,
# no flushing of what is still buffered.
import atexit
import os

atexit.register(print, "never printed")
print("flushed", flush=True)
print("lost")
os._exit(7)
