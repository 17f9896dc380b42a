# typing.Pattern and typing.Match stand for re.Pattern and re.Match.
import re
import typing

print(typing.Pattern, typing.Match)
print(typing.Pattern[str], typing.Match[bytes])
print(typing.get_origin(typing.Pattern[str]) is re.Pattern,
      typing.get_args(typing.Match[bytes]))
print(isinstance(re.compile('a'), typing.Pattern),
      isinstance(re.match('a', 'a'), typing.Match), isinstance('a', typing.Pattern))
print(re.Pattern[str], re.Match[bytes])
print('Pattern' in typing.__all__, 'Match' in typing.__all__)
