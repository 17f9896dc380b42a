# Resource usage and the page size; the struct_rusage class.
import resource as r

u = r.getrusage(r.RUSAGE_SELF)
print(type(u).__name__, len(u), type(u.ru_utime).__name__, type(u[1]).__name__)
print(all(type(x) is int for x in u[2:]), u.ru_maxrss > 0, u[2] == u.ru_maxrss)
c = r.getrusage(r.RUSAGE_CHILDREN)
t = r.getrusage(r.RUSAGE_THREAD)
print(len(c), len(t), t.ru_utime <= u.ru_utime + 1)
for who in (12345, 2**31, "0"):
    try:
        r.getrusage(who)
    except Exception as e:
        print(type(e).__name__)
try:
    r.getrusage(12345)
except ValueError as e:
    print(e)

p = r.getpagesize()
print(p > 0 and p & (p - 1) == 0, p == r.getpagesize())

S = r.struct_rusage
print(S.__module__, S.n_fields, S.n_sequence_fields, S.n_unnamed_fields, S.__match_args__[:3])
s = S(tuple(range(16)))
print(s.ru_nivcsw, s[0], s.__replace__(ru_maxrss=99).ru_maxrss)
print(repr(s)[:58])
