# _exit ends the process at once with its status.
import posix
posix.write(1, b"before\n")
posix._exit(7)
posix.write(1, b"after\n")
