# Date formatting and parsing in email.utils, and message ids.
from datetime import datetime, timedelta, timezone
from email import utils

print(utils.formatdate(0))
print(utils.formatdate(1000000000, usegmt=True))
print(utils.formatdate(86400 * 365))
print(utils.formatdate(localtime=True)[-5:-4] in "+-")
# Seconds are cut, not rounded; times before 1970 work; a local date names
# the same instant, and usegmt does not apply to it.
print(utils.formatdate(1.999), "|", utils.formatdate(-1))
local = utils.formatdate(1000000000, localtime=True, usegmt=True)
print(utils.parsedate_to_datetime(local).timestamp() == 1000000000, local.endswith("GMT"))

print(utils.format_datetime(datetime(2001, 11, 9, 1, 8, 47)))
for offset in (timedelta(hours=5, minutes=30), timedelta(hours=-3), timedelta(0)):
    print(utils.format_datetime(datetime(2001, 11, 9, 1, 8, 47, tzinfo=timezone(offset))))
print(utils.format_datetime(datetime(2024, 2, 29, 23, 59, 59, tzinfo=timezone.utc), usegmt=True))
for dt in (datetime(2001, 1, 1), datetime(2001, 1, 1, tzinfo=timezone(timedelta(hours=1)))):
    try:
        utils.format_datetime(dt, usegmt=True)
    except ValueError as exc:
        print("ValueError:", exc)

for text in [
    "Fri, 09 Nov 2001 01:08:47 -0000",
    "Fri, 09 Nov 2001 01:08:47 +0530",
    "9 Nov 2001 01:08 -0800",
    "Sat, 1 Jan 00 00:00:00 EST",
    "Mon, 20 Nov 95 14:15:00 GMT",
    "Wed, 01 Jan 2020 10:00:00 PDT",
    "01 Jan 2020 10:00:00",
    "not a date",
    "",
]:
    print(repr(text), utils.parsedate_tz(text), utils.parsedate(text))

print(utils.parsedate_to_datetime("Fri, 09 Nov 2001 01:08:47 +0530"))
print(utils.parsedate_to_datetime("Fri, 09 Nov 2001 01:08:47 -0000"))
print(utils.parsedate_to_datetime("Fri, 09 Nov 2001 01:08:47 GMT").tzinfo)
try:
    utils.parsedate_to_datetime("junk")
except ValueError:
    print("ValueError")
aware = datetime(2010, 6, 7, 8, 9, 10, tzinfo=timezone(timedelta(hours=-7)))
print(utils.parsedate_to_datetime(utils.format_datetime(aware)) == aware)

print(utils.mktime_tz(utils.parsedate_tz("Thu, 01 Jan 1970 01:00:00 +0100")))
print(utils.mktime_tz(utils.parsedate_tz("Fri, 09 Nov 2001 01:08:47 -0000")))

now = utils.localtime()
print(now.tzinfo is not None)
noon = datetime(2020, 1, 1, 12, tzinfo=timezone.utc)
print(utils.localtime(noon) == noon, utils.localtime(noon).tzinfo is not None)

first = utils.make_msgid("tag", domain="example.org")
second = utils.make_msgid(domain="example.org")
print(first[0], first.endswith(".tag@example.org>"), second.endswith("@example.org>"), first != second)

# Zones by name (any case) and by number, the time before the year, short
# and dashed dates, fractional seconds; an unknown zone counts as none.
for text in [
    "Tue, 3 Jun 2008 11:05:30 -0030",
    "3 Jun 2008 11:05:30 CDT",
    "3 Jun 2008 11:05:30 mst",
    "Jun 3 11:05:30 2008 +0100",
    "03-Jun-49 11:05",
    "3 June 1999 11:05:30.25 0200",
    "3 Jun 2008 11:05:30 XYZ",
]:
    print(utils.parsedate_tz(text))
print(utils.parsedate_to_datetime("3 Jun 2008 11:05:30 XYZ"))
# Out-of-range fields carry over: 30 Feb 2001 25:00:61 is 3 Mar 01:01:01.
print(utils.mktime_tz((2001, 2, 30, 25, 0, 61, 0, 1, -1, 3600)))
