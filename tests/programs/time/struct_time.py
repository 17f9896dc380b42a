# struct_time: a 9-item sequence with named fields and two hidden ones.
import time

st = time.struct_time
print(st.__module__, st.__name__, st.__qualname__)
print(st.n_sequence_fields, st.n_fields, st.n_unnamed_fields, time._STRUCT_TM_ITEMS)
print(st.__match_args__)
print(issubclass(st, tuple))

t = time.gmtime(0)
print(repr(t))
print(len(t), t[0], t[-1], t[2:5], tuple(t))
print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst)
# gmtime's zone is the C library's name for UTC.
print(repr(t.tm_zone), t.tm_gmtoff)
print(t == (1970, 1, 1, 0, 0, 0, 3, 1, 0), hash(t) == hash((1970, 1, 1, 0, 0, 0, 3, 1, 0)))
print(t.__reduce__())

# Built from a 9-sequence the hidden fields are None; from 11 they are kept.
a = st((2024, 3, 5, 14, 7, 9, 1, 65, 0))
print(a, a.tm_zone, a.tm_gmtoff)
b = st([2024, 3, 5, 14, 7, 9, 1, 65, 1, "XYZ", -12600])
print(b, b.tm_zone, b.tm_gmtoff, len(b))
c = st(range(9), {"tm_zone": "Q", "tm_gmtoff": 60})
print(c.tm_zone, c.tm_gmtoff)
for bad in ((1, 2, 3, 4, 5, 6, 7, 8), tuple(range(12))):
    try:
        st(bad)
    except TypeError as e:
        print("TypeError:", e)

# __replace__ copies every field it is not given, the hidden ones included.
r = b.__replace__(tm_year=1999, tm_zone="ABC")
print(r, r.tm_zone, r.tm_gmtoff, type(r) is st)
try:
    b.__replace__(1)
except TypeError as e:
    print("TypeError:", e)
try:
    b.__replace__(tm_century=20)
except TypeError as e:
    print("TypeError")

# Fields are read-only; patterns match by position and by name.
try:
    t.tm_year = 1
except AttributeError:
    print("AttributeError")
match b:
    case st(year, month, day, tm_isdst=dst):
        print("matched", year, month, day, dst)
