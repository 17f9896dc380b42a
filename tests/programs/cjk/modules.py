# The CJK codec modules, _multibytecodec, and every name of the codecs.
import codecs
import _multibytecodec
import _codecs_cn, _codecs_hk, _codecs_jp, _codecs_kr, _codecs_tw, _codecs_iso2022

def show(call):
    try:
        return ascii(call())
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)

print(show(lambda: _codecs_jp.getcodec("gbk")))
print(show(lambda: _codecs_cn.getcodec("GBK")), show(lambda: _codecs_cn.getcodec("gb-2312")))
print(show(lambda: _codecs_cn.getcodec(b"gbk")))
print(show(lambda: _codecs_cn.getcodec("gbk\udc80")))
a, b = _codecs_cn.getcodec("gbk"), _codecs_cn.getcodec("gbk")
print(a is b, a.encode("\u4e2d") == b.encode("\u4e2d"))
print(type(a).__module__, type(a).__name__, hasattr(_multibytecodec, "MultibyteCodec"))
print(show(lambda: _multibytecodec.__create_codec(None)))
print(sorted(n for n in dir(_multibytecodec) if not n.startswith("__")))
for cls in (_multibytecodec.MultibyteIncrementalDecoder, _multibytecodec.MultibyteStreamWriter):
    print(cls.__module__, cls.__name__, cls.__base__.__name__, cls.__doc__)
SERVED = {
    _codecs_cn: ["gb2312", "gbk", "gb18030", "hz"],
    _codecs_hk: ["big5hkscs"],
    _codecs_jp: ["shift_jis", "cp932", "euc_jp", "shift_jis_2004", "euc_jis_2004",
                 "euc_jisx0213", "shift_jisx0213"],
    _codecs_kr: ["euc_kr", "cp949", "johab"],
    _codecs_tw: ["big5", "cp950"],
    _codecs_iso2022: ["iso2022_kr", "iso2022_jp", "iso2022_jp_1", "iso2022_jp_2",
                      "iso2022_jp_2004", "iso2022_jp_3", "iso2022_jp_ext"],
}
for mod, names in SERVED.items():
    print(mod.__name__, [n for n in names if mod.getcodec(n).decode(b"ab") != ("ab", 2)])

ALIASES = {
    "big5": ["big5-tw", "csbig5"],
    "big5hkscs": ["big5-hkscs", "hkscs"],
    "cp932": ["932", "ms932", "mskanji", "ms-kanji"],
    "cp949": ["949", "ms949", "uhc"],
    "cp950": ["950", "ms950"],
    "euc_jis_2004": ["jisx0213", "eucjis2004", "euc-jis-2004"],
    "euc_jisx0213": ["eucjisx0213"],
    "euc_jp": ["eucjp", "ujis", "u-jis", "EUC-JP"],
    "euc_kr": ["euckr", "korean", "ksc5601", "ks_c-5601", "ks_c-5601-1987", "ksx1001", "ks_x-1001"],
    "gb2312": ["chinese", "csiso58gb231280", "euc-cn", "euccn", "eucgb2312-cn", "gb2312-1980",
               "gb2312-80", "iso-ir-58"],
    "gbk": ["936", "cp936", "ms936"],
    "gb18030": ["gb18030-2000"],
    "hz": ["hzgb", "hz-gb", "hz-gb-2312"],
    "iso2022_jp": ["csiso2022jp", "iso2022jp", "iso-2022-jp"],
    "iso2022_jp_1": ["iso2022jp-1", "iso-2022-jp-1"],
    "iso2022_jp_2": ["iso2022jp-2", "iso-2022-jp-2"],
    "iso2022_jp_2004": ["iso2022jp-2004", "iso-2022-jp-2004"],
    "iso2022_jp_3": ["iso2022jp-3", "iso-2022-jp-3"],
    "iso2022_jp_ext": ["iso2022jp-ext", "iso-2022-jp-ext"],
    "iso2022_kr": ["csiso2022kr", "iso2022kr", "iso-2022-kr"],
    "johab": ["cp1361", "ms1361"],
    "shift_jis": ["csshiftjis", "shiftjis", "sjis", "s_jis", "Shift-JIS"],
    "shift_jis_2004": ["shiftjis2004", "sjis_2004", "sjis2004"],
    "shift_jisx0213": ["shiftjisx0213", "sjisx0213", "s_jisx0213"],
}
wrong = [(n, a) for n, names in ALIASES.items() for a in [n] + names if codecs.lookup(a).name != n]
print(len(ALIASES), wrong)
info = codecs.lookup("sjis")
print(info.incrementalencoder.__mro__[1].__name__, info.streamreader.__mro__[2].__name__)
# names are found only as identifiers: a dotted or path-like name finds nothing
for bad in ("encodings.gbk", "../gbk", "_codecs_cn"):
    try:
        codecs.lookup(bad)
    except LookupError:
        print("LookupError", bad)

# instances of the codec classes keep their dicts and are collected in cycles
import gc, weakref
dec = codecs.getincrementaldecoder("gbk")()
dec.me = dec
ref = weakref.ref(dec)
del dec
gc.collect()
print(ref())

# __create_codec says in its doc why it refuses every argument
print(_multibytecodec.__create_codec.__doc__)
# sizes are signed 32-bit on every build
import io
r = codecs.getreader("gbk")(io.BytesIO(b"abc"))
try:
    r.read(2 ** 31)
except OverflowError:
    print("OverflowError", show(lambda: r.read(2 ** 31 - 1)))

# Codec objects come from getcodec only.
print(show(lambda: type(_codecs_cn.getcodec("gbk"))()))
