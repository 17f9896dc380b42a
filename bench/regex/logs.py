# Access-log kernel: every line of the file named by DZ_REGEX_LOGS is parsed
# by one verbose pattern with named groups; counts per status, the sum of the
# bytes sent, and the ten most requested paths.
import os
import re

LINE = re.compile(r"""
    (?P<ip>\d{1,3}(?:\.\d{1,3}){3}) \s+ \S+ \s+ (?P<user>\S+) \s+
    \[ (?P<time>[^\]]+) \] \s+
    " (?P<method>[A-Z]+) \s (?P<path>[^\s"]+) \s HTTP/(?P<version>[\d.]+) " \s+
    (?P<status>\d{3}) \s+ (?P<size>\d+|-) \s+
    " (?P<referrer>[^"]*) " \s+ " (?P<agent>[^"]*) " \s* $
""", re.VERBOSE)

statuses = {}
paths = {}
total = 0
bad = 0
with open(os.environ["DZ_REGEX_LOGS"], encoding="utf-8") as f:
    for line in f:
        m = LINE.match(line)
        if m is None:
            bad += 1
            continue
        status = m["status"]
        statuses[status] = statuses.get(status, 0) + 1
        size = m["size"]
        if size != "-":
            total += int(size)
        path = m["path"]
        paths[path] = paths.get(path, 0) + 1

for status in sorted(statuses):
    print(status, statuses[status])
print("bytes", total)
print("unparsed", bad)
for path, count in sorted(paths.items(), key=lambda kv: (-kv[1], kv[0]))[:10]:
    print(count, path)
