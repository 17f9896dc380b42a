# The local zone follows TZ after tzset: the zone attributes, localtime's
# zone and offset across the DST changes, mktime with the DST flag, and
# strptime's %Z names.
import os
import time

os.environ["TZ"] = "EST+05EDT,M3.2.0,M11.1.0"
print(time.tzset())
print(time.timezone, time.altzone, time.daylight, time.tzname)

for secs in (0, 1720000000, 1710053999, 1710054000, 1730613599, 1730613600):
    t = time.localtime(secs)
    print(secs, tuple(t), t.tm_zone, t.tm_gmtoff, time.mktime(t) == secs)
    print("   ", time.strftime("%Y-%m-%d %H:%M:%S %Z %z", t), "|", time.ctime(secs))

print(time.mktime((2024, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2024, 7, 3, 5, 46, 40, 0, 0, -1)))
# 01:30 on the day DST ends happens twice; the flag picks one.
print(time.mktime((2024, 11, 3, 1, 30, 0, 0, 0, 1)), time.mktime((2024, 11, 3, 1, 30, 0, 0, 0, 0)))

# %Z knows UTC, GMT and the zone's two names, in any case.
for name in ("EDT", "est", "UTC", "gmt"):
    t = time.strptime(name, "%Z")
    print(name, t.tm_isdst, t.tm_zone, t.tm_gmtoff)
try:
    time.strptime("CET", "%Z")
except ValueError as e:
    print("ValueError:", e)

os.environ["TZ"] = "UTC"
time.tzset()
print(time.timezone, time.altzone, time.daylight, time.tzname)
print(time.localtime(1720000000).tm_hour, time.localtime(1720000000).tm_zone)
try:
    time.strptime("EST", "%Z")
except ValueError as e:
    print("ValueError:", e)

# A name shared by the standard and the summer zone leaves the DST flag open.
os.environ["TZ"] = "AAA+3AAA,M3.2.0,M11.1.0"
time.tzset()
print([time.strptime(name, "%Z").tm_isdst for name in ("aaa", "UTC")])
