# A failed str.encode through one of the built-in encoders (UTF-8, ASCII,
# Latin-1) carries the note "encoding with '<name>' codec failed", naming the
# encoding as the caller wrote it; notes already on the exception stay.
import codecs

cases = [
    ("\xe9", "ASCII", None),
    ("\u20ac", "Latin 1", None),
    ("a\ud800", "utf8", None),
    ("\xe9", "us-ascii", "surrogatepass"),
]
for text, encoding, errors in cases:
    try:
        if errors is None:
            text.encode(encoding)
        else:
            text.encode(encoding, errors)
    except UnicodeEncodeError as e:
        print(e.encoding, e.start, e.end, e.__notes__)


def noted(exc):
    exc.add_note("handler saw it")
    raise exc


codecs.register_error("test.noted", noted)
try:
    "x\xe9".encode("ascii", "test.noted")
except UnicodeEncodeError as e:
    print(e.__notes__)

try:
    bytes("\xff", "ascii")
except UnicodeEncodeError as e:
    print(e.__notes__)
