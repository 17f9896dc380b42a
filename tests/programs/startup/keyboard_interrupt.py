# An uncaught KeyboardInterrupt prints its traceback and the process dies of
# SIGINT (the shell reports 128 + 2).
print("before", flush=True)
raise KeyboardInterrupt
