# The error protocol of the multibyte codecs: modes, custom handlers and
# their positions, and the argument checks of MultibyteCodec.
import codecs
import _codecs_cn
import _codecs_iso2022

gbk = _codecs_cn.getcodec("gbk")

# empty input never consults the handler name
print(gbk.decode(b"", "no-such-handler"), gbk.decode(b"abc", "no-such-handler"))
try:
    gbk.decode(b"a\xff", "no-such-handler")
except LookupError as e:
    print("LookupError", e)

# a lone lead byte at the end
for mode in ("strict", "replace", "ignore"):
    try:
        print(mode, ascii(gbk.decode(b"ab\x81", mode)))
    except UnicodeDecodeError as e:
        print(mode, e.encoding, e.reason, e.start, e.end, e.object)

seen = []
def remember(exc):
    seen.append(exc)
    return ("<%d-%d>" % (exc.start, exc.end), exc.end)
codecs.register_error("test.remember", remember)
print(gbk.decode(b"a\xffb\xfec", "test.remember"))
print(len(seen), seen[0] is seen[1], seen[0].start, seen[0].end)

calls = []
def back_one(exc):
    # the first answer resumes at the last byte, which is valid ASCII
    calls.append(exc.start)
    return ("?", -1)
codecs.register_error("test.back_one", back_one)
print(ascii(gbk.decode(b"a\xffb", "test.back_one")), calls)

def past_end(exc):
    return ("?", len(exc.object) + 1)
codecs.register_error("test.past_end", past_end)
try:
    gbk.decode(b"ab\xff", "test.past_end")
except IndexError as e:
    print("IndexError", e)

def huge(exc):
    return ("?", 2 ** 40)
codecs.register_error("test.huge", huge)
for call in (lambda: gbk.decode(b"ab\xff", "test.huge"), lambda: gbk.encode("ab\u30fb", "test.huge")):
    try:
        call()
    except IndexError as e:
        print("IndexError", e)

def bad_shape(exc):
    return ["x", 1]
codecs.register_error("test.bad_shape", bad_shape)
for call in (lambda: gbk.decode(b"\xff", "test.bad_shape"), lambda: gbk.encode("\u30fb", "test.bad_shape")):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

def as_bytes(exc):
    return (b"\xff\xfe", exc.end)
codecs.register_error("test.as_bytes", as_bytes)
print(gbk.encode("a\u30fbb", "test.as_bytes"))

def as_text(exc):
    return ("\u30fb", exc.end)
codecs.register_error("test.as_text", as_text)
try:
    gbk.encode("a\u30fbb", "test.as_text")
except UnicodeEncodeError as e:
    print("UnicodeEncodeError", e.start, e.end, ascii(e.object))
print(gbk.encode("a\u30fbb", "xmlcharrefreplace"), gbk.encode("a\u30fbb", "replace"),
      gbk.encode("a\u30fbb", "ignore"))
print(gbk.decode(b"a\xffb", "backslashreplace"), ascii(gbk.decode(b"a\xffb", "surrogateescape")))

# encode takes any object through str(); the count is that text's length
print(gbk.encode(12345), gbk.encode(None))
# reset sequences at the end of every encode call
hz = _codecs_cn.getcodec("hz")
print(hz.encode("\u4e00"), _codecs_iso2022.getcodec("iso2022_kr").encode("\uac00"))
# argument binding
for call in (lambda: gbk.decode("text"), lambda: gbk.decode(b"a", 5), lambda: gbk.decode(b"a", None, 1),
             lambda: gbk.encode("a", bogus=1), lambda: gbk.decode()):
    try:
        call()
    except TypeError:
        print("TypeError")
print(gbk.decode(input=b"a", errors=None), gbk.encode(input="a"))
