# strptime in the C locale: the directives, the choices taken back when the
# rest of the format does not match, the fields it works out (weekday, day
# of the year, dates from weeks), and its errors.
import os
import time
import _strptime

os.environ["TZ"] = "UTC"
time.tzset()

cases = [
    ("Fri Jan  5 09:03:07 2024",),
    ("30 Nov 00", "%d %b %y"),
    ("2024-02-29 13:14:15", "%Y-%m-%d %H:%M:%S"),
    ("110", "%m%d"),
    ("Feb 29", "%b %d"),
    ("MARCH  5 99", "%B %d %y"),
    ("68", "%y"),
    ("69", "%y"),
    ("12 AM", "%I %p"),
    ("12 pm", "%I %p"),
    ("1 PM", "%I %p"),
    ("12", "%I"),
    ("2024 366", "%Y %j"),
    ("2024 0 Mon", "%Y %U %a"),
    ("2023 0 Mon", "%Y %W %a"),
    ("2024 0 Mon", "%Y %W %a"),
    ("2024 10 Tue", "%Y %W %a"),
    ("2024 09 Tuesday", "%Y %U %A"),
    ("2024 9 0", "%Y %U %w"),
    ("2020-W53-5", "%G-W%V-%u"),
    ("2024 01 Mon", "%G %V %a"),
    ("Tue Mar  5 14:07:09 2024", "%c"),
    ("03/05/24 14:07:09", "%x %X"),
    ("2024t05", "%YT%H"),
    ("5%", "%d%%"),
    ("2024 \t\n 3", "%Y %m"),
    ("2024-03-05 Mon", "%Y-%m-%d %a"),
    ("", ""),
    ("1900", "%Y"),
]
for args in cases:
    print(args, tuple(time.strptime(*args)))

# Zone names and offsets go to the hidden fields.
for args in (("+0130", "%z"), ("-01:30:15", "%z"), ("Z", "%z"), ("utc", "%Z"), ("GMT+0000", "%Z%z"),
             ("1999", "%Y")):
    t = time.strptime(*args)
    print(args, t.tm_isdst, repr(t.tm_zone), t.tm_gmtoff)
# Microseconds and the offset's fraction come back from _strptime itself.
print(_strptime._strptime("5.25", "%S.%f")[1:], _strptime._strptime("+01:30:15.5", "%z")[0][-1:],
      _strptime._strptime("-013015.000250", "%z")[1:])

errors = [
    ("2024", "%Y %m"),
    ("20243", "%Y %m"),
    ("2024-03-05 junk", "%Y-%m-%d"),
    ("24:00", "%H:%M"),
    ("z", "%z"),
    ("+0130:15", "%z"),
    ("+01:3015", "%z"),
    ("x", "%q"),
    ("x", "x%"),
    ("2023-02-29", "%Y-%m-%d"),
    ("0000", "%Y"),
    ("2024 10", "%G %V"),
    ("2024 10 1", "%Y %V %u"),
    ("10 1", "%V %u"),
    ("2024 10 1 100", "%G %V %u %j"),
    ("Tues", "%a"),
]
for args in errors:
    try:
        print(args, time.strptime(*args))
    except ValueError as e:
        print(args, "ValueError:", e)

for args in ((5, "%Y"), ("5", b"%Y"), (None,)):
    try:
        time.strptime(*args)
    except TypeError as e:
        print("TypeError:", e)
try:
    _strptime._strptime("5", 5)
except TypeError as e:
    print("TypeError:", e)
