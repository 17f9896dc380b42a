# A replacement of the other kind than the pattern (str for a bytes pattern,
# bytes for a str pattern) is only refused once a match needs it: with no
# match the subject comes back unchanged; with one, TypeError.
import re

def attempt(label, call):
    try:
        print(label, repr(call()))
    except TypeError:
        print(label, 'TypeError')

CASES = [
    # (label, pattern, repl, subject)
    ('str repl, bytes pattern', rb'x', 'y', b'abc'),
    ('str template, bytes pattern', rb'(x)', r'<\1>', b'abc'),
    ('bytes repl, str pattern', 'x', b'y', 'abc'),
    ('bytearray repl, str pattern', 'x', bytearray(b'y'), 'abc'),
    ('str-returning function, bytes pattern', rb'x', lambda m: 'y', b'abc'),
    ('bytes-returning function, str pattern', 'x', lambda m: b'y', 'abc'),
]
for label, pattern, repl, subject in CASES:
    attempt('no match, sub, ' + label + ':', lambda: re.sub(pattern, repl, subject))
    attempt('no match, subn, ' + label + ':', lambda: re.subn(pattern, repl, subject))
    # The same pattern now finds its text.
    found = pattern.replace(b'x', b'a') if isinstance(pattern, bytes) else pattern.replace('x', 'a')
    attempt('match, sub, ' + label + ':', lambda: re.sub(found, repl, subject))
    attempt('match, subn, ' + label + ':', lambda: re.compile(found).subn(repl, subject))

# A count that stops before any match needs nothing either.
attempt('negative count:', lambda: re.sub(rb'a', 'y', b'abc', count=-1))
# Match.expand always needs its template.
attempt('expand:', lambda: re.match(rb'a', b'abc').expand('y'))
# Something that is no text at all is refused at once.
attempt('int repl, no match:', lambda: re.sub('x', 5, 'abc'))
attempt('int repl, bytes pattern, no match:', lambda: re.sub(b'x', 5, b'abc'))
