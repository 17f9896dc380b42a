# The incremental classes of _multibytecodec and the codec modules' classes.
import codecs
import _multibytecodec as mbc
import _codecs_cn, _codecs_jp

def show(call):
    try:
        return ascii(call())
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)

print(show(lambda: mbc.MultibyteIncrementalDecoder()))
class IntCodec(mbc.MultibyteIncrementalDecoder):
    codec = 5
print(show(lambda: IntCodec()))

GbkDecoder = codecs.getincrementaldecoder("gbk")
GbkEncoder = codecs.getincrementalencoder("gbk")
print(show(lambda: GbkDecoder(None)))
print(show(lambda: GbkEncoder(3)))
d = GbkDecoder()
print(d.errors)
s = "surrogateescape"
d.errors = s
print(d.errors is s)
print(show(lambda: setattr(d, "errors", 1)))
print(show(lambda: delattr(d, "errors")))

# pending bytes and the final incomplete sequence
d = GbkDecoder()
print(ascii(d.decode(b"\x81")), d.getstate())
print(show(lambda: d.decode(b"", True)), d.getstate())
d = GbkDecoder("replace")
print(ascii(d.decode(b"\x81")), ascii(d.decode(b"", final=True)), d.getstate())
d = GbkDecoder()
print(ascii(d.decode(b"\xd6")), ascii(d.decode(b"\xd0\xce")), ascii(d.decode(b"\xc4")), d.getstate())
d.reset()
print(d.getstate(), ascii(d.decode(b"")))

# decoder setstate
d = GbkDecoder()
for state in ((b"123456789", 0), (b"", -1), (b"", 2 ** 64), (b"", 0, 0), [b"", 0], ("", 0)):
    print(show(lambda: d.setstate(state)))
d.setstate((b"\xd6", 0))
print(ascii(d.decode(b"\xd0")), d.getstate())
d.setstate((b"", 2 ** 64 - 1))
print(d.getstate())

# iso2022_jp state values
jd = codecs.getincrementaldecoder("iso2022_jp")()
je = codecs.getincrementalencoder("iso2022_jp")()
print(jd.getstate(), je.getstate())
print(je.encode("\u3042"), je.getstate())
print(je.encode("", True), je.getstate())
print(ascii(jd.decode(b"\x1b$B$")), jd.getstate())
jd.reset()
print(jd.getstate())

# encoder state
e = GbkEncoder()
print(e.getstate())
print(show(lambda: e.setstate(9 * 1)), show(lambda: e.setstate(-1)), show(lambda: e.setstate(1 << 136)))
print(show(lambda: e.setstate(1 | (0xFF << 8))))
# a pending combining base: euc_jis_2004 waits for what follows U+304B
ee = codecs.getincrementalencoder("euc_jis_2004")()
print(ee.encode("\u304b"), ee.getstate())
print(ee.encode("\u309a"), ee.getstate())
print(ee.encode("\u304b"), ee.encode("", final=True))
ee.encode("\u304b")
st = ee.getstate()
other = codecs.getincrementalencoder("euc_jis_2004")()
other.setstate(st)
print(other.encode("\u309a"), other.encode("x"))
other.encode("\u304b")
other.setstate(0)
print(other.getstate(), other.encode("a", True))
hk = codecs.getincrementalencoder("big5hkscs")()
print(hk.encode("\u00ca"), hk.encode("\u0304"), hk.encode("\u00ca"), hk.encode("", True))

# hz: the closing ~} comes with final, and reset drops it
he = codecs.getincrementalencoder("hz")()
print(he.encode("\u4e00"), he.encode("", final=True), he.getstate())
he.encode("\u4e00")
he.reset()
print(he.encode("a"))

# non-str input goes through str()
print(GbkEncoder().encode(None), GbkEncoder().encode(12))
print(ascii(GbkDecoder().decode(b"")), GbkEncoder().encode(""))

# one-shot equals byte-by-byte and character-by-character conversion
TEXT = {
    "shift_jis": "日本語のテキスト ABC ｱｲｳ",
    "cp932": "①②③ 日本 \ue000",
    "euc_jp": "漢字かな ｶﾅ \u02d8",
    "euc_jis_2004": "か\u309aき\u309a \u304b 𠀋",
    "shift_jis_2004": "か\u309a か 𠀋 \u4ff1",
    "gb18030": "中文 \u00e9 \U00010000 \uffff 𠀀",
    "gbk": "中文字符 \u00b7\u2014",
    "hz": "ab~中文cd",
    "big5": "中文繁體",
    "big5hkscs": "\u00ca\u0304\u00ca 中",
    "euc_kr": "한국어 \uac02",
    "johab": "한국어 \u3131",
    "iso2022_jp": "abc 日本語 \u00a5 def",
    "iso2022_jp_2": "日本 한국 \u00c1 \u03b1",
    "iso2022_jp_2004": "か\u309a 日本",
    "iso2022_kr": "한국어 abc\n한국",
}
for name, text in TEXT.items():
    one = text.encode(name)
    dec = codecs.getincrementaldecoder(name)()
    parts = "".join(dec.decode(one[i:i + 1]) for i in range(len(one))) + dec.decode(b"", True)
    enc = codecs.getincrementalencoder(name)()
    pieces = b"".join(enc.encode(ch) for ch in text) + enc.encode("", True)
    print(name, parts == text == one.decode(name), pieces == one)
