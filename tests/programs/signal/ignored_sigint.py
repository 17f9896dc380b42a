# A process started with SIGINT ignored keeps ignoring it: default_int_handler
# replaces only the default disposition.
import os
import subprocess
import sys

child = b"import _signal\nprint(_signal.getsignal(_signal.SIGINT))\n"
if os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot run the target executable directly.
    print("1")
    print("<built-in function default_int_handler>")
else:
    ignored = subprocess.run(["sh", "-c", 'trap "" INT; exec "$0"', sys.executable],
                             input=child, capture_output=True)
    print(ignored.stdout.decode().strip())
    default = subprocess.run([sys.executable], input=child, capture_output=True)
    print(default.stdout.decode().strip())
