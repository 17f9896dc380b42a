# A spawned child re-runs the main program as __mp_main__.  Without the
# `if __name__ == "__main__":` guard it reaches the start() below again; a
# process cannot be started while the main module is being rebuilt, so the
# child gets RuntimeError and ends with exit code 1, and the parent goes on.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp


def nothing():
    pass


p = mp.get_context("spawn").Process(target=nothing)
try:
    p.start()
except RuntimeError:
    print("refused while", __name__, "was being rebuilt", flush=True)
    raise
p.join()
print(__name__, "sees exit code", p.exitcode)
