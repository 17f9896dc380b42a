# Resource limits: a round trip on RLIMIT_NOFILE, the argument checks of
# getrlimit and setrlimit in their order, and the refusals of the kernel.
import resource as r

soft, hard = r.getrlimit(r.RLIMIT_NOFILE)
print(type(soft).__name__, type(hard).__name__, 0 <= soft <= hard or hard == r.RLIM_INFINITY)
print(r.RLIM_INFINITY == 2**64 - 1, r.error is OSError)
print(r.RLIMIT_NOFILE, r.RLIMIT_CORE, r.RLIMIT_AS, r.RLIMIT_RTTIME, r.RUSAGE_SELF, r.RUSAGE_CHILDREN, r.RUSAGE_THREAD)
print(hasattr(r, "prlimit"), hasattr(r, "RLIMIT_LOCKS"), hasattr(r, "RLIM_NLIMITS"))

# Lower the soft limit, read it back, restore it; a list does as well as a tuple.
r.setrlimit(r.RLIMIT_NOFILE, (64, hard))
print(r.getrlimit(r.RLIMIT_NOFILE) == (64, hard))
r.setrlimit(r.RLIMIT_NOFILE, [soft, hard])
print(r.getrlimit(r.RLIMIT_NOFILE) == (soft, hard))

def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e if not isinstance(e, OSError) else e.errno)

for res in (-1, 256, 16, 255, 2**40, 1.0):
    attempt(r.getrlimit, res)
# True is resource 1 (RLIMIT_FSIZE).
print(r.getrlimit(True) == r.getrlimit(r.RLIMIT_FSIZE))

N = r.RLIMIT_NOFILE
attempt(r.setrlimit, N, (-1, -1))
attempt(r.setrlimit, N, (1,))
attempt(r.setrlimit, N, (1, 2, 3))
attempt(r.setrlimit, N, (2**64, hard))
attempt(r.setrlimit, N, (1.5, hard))
attempt(r.setrlimit, N, 5)
attempt(r.setrlimit, N, (hard + 1, hard) if hard != r.RLIM_INFINITY else (5, 4))
attempt(r.setrlimit, N, (soft, r.RLIM_INFINITY))
attempt(r.setrlimit, 16, (1, 1))
attempt(r.setrlimit, -1, (1, 1))
# The order of the checks: the resource's class, then the limits, then the
# resource's range.
attempt(r.setrlimit, "x", 5)
attempt(r.setrlimit, -1, (1,))
attempt(r.setrlimit, N)
print(r.getrlimit(N) == (soft, hard))
