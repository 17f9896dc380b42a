# The start-up registers the frozen ascii and utf-8 codec modules under
# "ascii", "utf-8" and "utf8": their records answer those names (in any
# spelling that normalises to them) ahead of every search function.
import codecs
import sys

ascii_module = sys.modules["encodings_ascii"]
utf8_module = sys.modules["encodings_utf_8"]
print(codecs.lookup("ascii") is ascii_module.getregentry())
print(codecs.lookup("utf-8").decode is utf8_module.decode)
print(codecs.lookup("utf-8") is codecs.lookup("UTF8") is codecs.lookup("utf8"))
print(codecs.lookup("utf-8").name, codecs.lookup("ASCII").name)
print("h\xe9".encode("utf-8"), b"abc".decode("ascii"))
try:
    "h\xe9".encode("ascii")
except UnicodeEncodeError as e:
    print(e.encoding, e.start, e.end, e.reason)
