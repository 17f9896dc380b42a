# strftime in the C locale: the directives on fixed tuples, the zone and
# offset of a given struct_time, text around the directives, and the
# checks of the tuple.
import os
import time

os.environ["TZ"] = "UTC"
time.tzset()

t = (2024, 3, 5, 14, 7, 9, 1, 65, 0)
for d in "aAbBcCdDeFgGhHIjmMnpRrStTuUVwWxXyYzZ%":
    print("%" + d, repr(time.strftime("%" + d, t)))

for u in ((1999, 12, 31, 0, 0, 0, 4, 365, 0), (2021, 1, 1, 12, 30, 0, 4, 1, 0)):
    print(time.strftime("%G-W%V-%u %U %W %j %I%p %e %C %y", u))

# A struct_time carries its zone and offset into %Z and %z; a plain tuple
# has offset 0.
print(time.strftime("%Z %z", time.gmtime(0)))
print(time.strftime("%Z %z", time.struct_time((2024, 3, 5, 14, 7, 9, 1, 65, 1, "XYZ", -12600))))
print(time.strftime("%Z %z", time.struct_time((2024, 3, 5, 14, 7, 9, 1, 65, 0, "ABC", 19800))))
print(time.strftime("%z", (2024, 3, 5, 14, 7, 9, 1, 65, 0)))
print(time.strftime("%z", time.struct_time((2024, 3, 5, 14, 7, 9, 1, 65, 0))))

# Non-ASCII characters and NULs are copied between the expanded runs.
print(repr(time.strftime("%Y-é-%m", t)))
print(repr(time.strftime("a\0%d\0", t)))
print(repr(time.strftime("\udc80%H€%M😀", t)))
print(repr(time.strftime("", t)), repr(time.strftime("no directives", t)))
print(len(time.strftime("%Y" * 600, t)))
# The DST flag is clamped; out-of-range fields at 0 mean their first value.
print(time.strftime("%m-%d %j", (2024, 0, 0, 0, 0, 0, 0, 0, 7)))
print(time.strftime("%H", (2024, 1, 1, 23, 59, 61, 6, 366, -9)))
print(type(time.strftime("%Y")) is str, time.strftime("%Y") == str(time.localtime().tm_year))

def show(*args):
    try:
        print(repr(time.strftime(*args)))
    except (OverflowError, ValueError, TypeError) as e:
        print(type(e).__name__, e)

show("%Y", (2024, 13, 1, 0, 0, 0, 0, 1, 0))
show("%Y", (2024, 1, -1, 0, 0, 0, 0, 1, 0))
show("%Y", (2024, 1, 1, -1, 0, 0, 0, 1, 0))
show("%Y", (2024, 1, 1, 0, 0, 0, 0, -1, 0))
show("%Y", (2024, 1, 1, 0, 0, 0, 0, 1, 2**31))
show("%Y", (2**31, 1, 1, 0, 0, 0, 0, 1, 0))
show("%Y", ("2024", 1, 1, 0, 0, 0, 0, 1, 0))
show("%Y", (2024, 1, 1, 0, 0, 0, 0, 1))
show("%Z", time.struct_time((2024, 1, 1, 0, 0, 0, 0, 1, 0, "A\0B", 0)))
show("%Z", time.struct_time((2024, 1, 1, 0, 0, 0, 0, 1, 0, 5, 0)))
show("%z", time.struct_time((2024, 1, 1, 0, 0, 0, 0, 1, 0, "A", "0")))
show("%z", time.struct_time((2024, 1, 1, 0, 0, 0, 0, 1, 0, "A", 2**31)))
show("%z", time.struct_time((2024, 1, 1, 0, 0, 0, 0, 1, 0, "A", 2**70)))
show(b"%Y", t)
show("%Y", None)
