# ZoneInfo's cache (same object per key, no_cache, clear_cache), key
# errors, TZPATH and reset_tzpath, available_timezones, and pickling by key.
import copy
import io
import pickle
import warnings
import os
import zoneinfo
from zoneinfo import ZoneInfo, ZoneInfoNotFoundError
from datetime import datetime

a = ZoneInfo("Europe/London")
print(a is ZoneInfo("Europe/London"), repr(a), str(a), a.key)
b = ZoneInfo.no_cache("Europe/London")
print(b is a, b is ZoneInfo.no_cache("Europe/London"), b.key, ZoneInfo("Europe/London") is a)
print(datetime(2026, 7, 1, tzinfo=a) == datetime(2026, 7, 1, tzinfo=b))
ny = ZoneInfo("America/New_York")
ZoneInfo.clear_cache(only_keys=["Europe/London"])
print(ZoneInfo("Europe/London") is a, ZoneInfo("America/New_York") is ny)
a2 = ZoneInfo("Europe/London")
ZoneInfo.clear_cache()
print(ZoneInfo("Europe/London") is a2, ZoneInfo("America/New_York") is ny)


class Sub(ZoneInfo):
    pass


s = Sub("Europe/London")
print(type(s).__name__, s is Sub("Europe/London"), s is ZoneInfo("Europe/London"))

for key in ("Nowhere/City", "America", "Europe/London/x", "", "/etc/localtime",
            "../zoneinfo/UTC", "Europe/../UTC", "./UTC", "Europe//London", 5, None, "zone.tab"):
    try:
        ZoneInfo(key)
        print("no error", repr(key))
    except ZoneInfoNotFoundError as e:
        print("ZoneInfoNotFoundError", isinstance(e, KeyError), repr(key))
    except (ValueError, TypeError) as e:
        print(type(e).__name__, repr(key))
try:
    ZoneInfo("Nowhere/City")
except KeyError as e:
    print(e)

# Pickling is by key: a cached zone comes back as the zone ZoneInfo(key)
# gives at load time, a no_cache zone as a new no_cache zone; subclasses
# keep their own cache; zones read by from_file do not pickle.
cached = ZoneInfo("Europe/London")
print(pickle.loads(pickle.dumps(cached)) is cached, pickle.loads(pickle.dumps(a2)) is cached)
fresh = pickle.loads(pickle.dumps(b))
print(type(fresh).__name__, fresh is b, fresh is cached, fresh.key,
      fresh is pickle.loads(pickle.dumps(b)))
ZoneInfo.clear_cache()
again = pickle.loads(pickle.dumps(cached))
print(again is cached, again is ZoneInfo("Europe/London"))
print(type(pickle.loads(pickle.dumps(Sub.no_cache("Asia/Tokyo")))).__name__,
      pickle.loads(pickle.dumps(s)) is s)
with open(os.path.join(zoneinfo.TZPATH[0], "Europe/London"), "rb") as f:
    data = f.read()
for filed in (ZoneInfo.from_file(io.BytesIO(data)),
              ZoneInfo.from_file(io.BytesIO(data), key="Europe/London")):
    try:
        pickle.dumps(filed)
        print("pickled", filed)
    except TypeError:
        print("TypeError", str(filed) == repr(filed), filed is ZoneInfo("Europe/London"))
ny = ZoneInfo("America/New_York")
print(copy.deepcopy(ny) is ny, copy.copy(ny) is ny)
d = datetime(2026, 1, 1, tzinfo=ny)
print(copy.deepcopy(d).tzinfo is ny)

# The search path.
print(type(zoneinfo.TZPATH).__name__, all(os.path.isabs(p) for p in zoneinfo.TZPATH),
      os.path.isfile(os.path.join(zoneinfo.TZPATH[0], "Europe/London")))
saved = zoneinfo.TZPATH
zoneinfo.reset_tzpath(["/nonexistent/zones"])
print(zoneinfo.TZPATH, ZoneInfo("Europe/London") is ZoneInfo("Europe/London"))
for key in ("America/New_York", "Asia/Tokyo"):
    try:
        ZoneInfo.no_cache(key)
    except ZoneInfoNotFoundError:
        print("not found", key)
print(sorted(zoneinfo.available_timezones()))
for bad in ("/usr/share/zoneinfo", b"/x", ["relative/path"], [5]):
    try:
        zoneinfo.reset_tzpath(bad)
        print("no error")
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
print(zoneinfo.TZPATH)
zoneinfo.reset_tzpath(saved)
print(zoneinfo.TZPATH == saved, ZoneInfo.no_cache("Asia/Tokyo").key)
zoneinfo.reset_tzpath()
print(zoneinfo.TZPATH == saved)

# Relative entries of PYTHONTZPATH are dropped, with one warning.
os.environ["PYTHONTZPATH"] = os.pathsep.join(["relative/a", saved[0], "", "b"])
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    zoneinfo.reset_tzpath()
print(zoneinfo.TZPATH == (saved[0],), [w.category.__name__ for w in caught])
del os.environ["PYTHONTZPATH"]
zoneinfo.reset_tzpath()
print(zoneinfo.TZPATH == saved)

zones = zoneinfo.available_timezones()
print(type(zones).__name__, len(zones) > 300, all(type(k) is str for k in zones))
print([k in zones for k in ("Europe/London", "America/New_York", "UTC", "Asia/Tokyo")],
      [k in zones for k in ("right/UTC", "posix/UTC", "posixrules", "localtime", "zone.tab",
                            "Europe", "tzdata.zi")])
