# Filter specifiers: the property encodings both ways, the specifier
# checks, and custom chains through the raw, .xz and LZMA-alone formats.
import lzma
from lzma import *
from lzma import _encode_filter_properties as enc, _decode_filter_properties as dec

def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)

print(is_check_supported(CHECK_SHA256), is_check_supported(CHECK_CRC32),
      is_check_supported(2), is_check_supported(-1), is_check_supported(CHECK_UNKNOWN))

encode_cases = [
    {"id": FILTER_LZMA2},
    {"id": FILTER_LZMA2, "dict_size": 4096},
    {"id": FILTER_LZMA2, "dict_size": 0},
    {"id": FILTER_LZMA2, "dict_size": 4097},
    {"id": FILTER_LZMA2, "dict_size": 0xFFFFFFFF},
    {"id": FILTER_LZMA2, "preset": 0},
    {"id": FILTER_LZMA2, "preset": 9 | PRESET_EXTREME},
    {"id": FILTER_LZMA2, "preset": 12},
    {"id": FILTER_LZMA2, "preset": 6 | 0x100},
    {"id": FILTER_LZMA2, "mode": 3, "mf": 5},
    {"id": FILTER_LZMA1},
    {"id": FILTER_LZMA1, "lc": 0, "lp": 2, "pb": 4, "dict_size": 1 << 20},
    {"id": FILTER_LZMA1, "lc": 4, "lp": 1},
    {"id": FILTER_LZMA1, "pb": 5},
    {"id": FILTER_LZMA1, "preset": 12},
    {"id": FILTER_DELTA},
    {"id": FILTER_DELTA, "dist": 256},
    {"id": FILTER_DELTA, "dist": 0},
    {"id": FILTER_DELTA, "dist": 257},
    {"id": FILTER_X86, "start_offset": 0},
    {"id": FILTER_ARM, "start_offset": 16},
    {"id": FILTER_SPARC, "dist": 4, "lc": 9},
    {"id": 10},
    {},
    {"id": -1},
    {"id": FILTER_DELTA, "dist": None},
    {"id": FILTER_LZMA2, "dict_size": 1 << 32},
]
for spec in encode_cases:
    show(lambda: enc(spec))
show(lambda: enc([("id", FILTER_LZMA2)]))

decode_cases = [
    (FILTER_X86, b""),
    (FILTER_X86, bytes(4)),
    (FILTER_POWERPC, b"\x10\x00\x00\x01"),
    (FILTER_X86, bytes(3)),
    (FILTER_DELTA, b"\x00"),
    (FILTER_DELTA, b"\xff"),
    (FILTER_DELTA, b""),
    (FILTER_LZMA2, b"\x16"),
    (FILTER_LZMA2, b"\x28"),
    (FILTER_LZMA2, b"\xff"),
    (FILTER_LZMA2, b"\x16\x00"),
    (FILTER_LZMA1, b"\x5d\x00\x00\x80\x00\x01"),
    (FILTER_LZMA1, b"\x5d\x00\x00\x80"),
    (FILTER_LZMA1, b"\xe0\x00\x10\x00\x00"),
    (FILTER_LZMA1, b"\xe1\x00\x10\x00\x00"),
    (FILTER_LZMA1, b"\xff\x00\x10\x00\x00"),
    (11, b""),
]
for fid, props in decode_cases:
    show(lambda: dec(fid, props))
show(lambda: dec(-1, b""))

# Specifier errors in a chain.
chains = [
    [{"id": FILTER_LZMA2, "mode": 3}],
    [{"id": FILTER_LZMA2, "mf": 5}],
    [{"id": FILTER_LZMA2, "preset": 10, "mode": 3}],
    [{"id": FILTER_DELTA, "dist": 0}, {"id": FILTER_LZMA2}],
    [{"id": 10}],
    [{"id": FILTER_LZMA2}] * 5,
    ["not a dict"],
    [{"dist": 1}],
    [{"id": FILTER_LZMA1, "lc": 4, "lp": 4}],
    42,
    {"id": FILTER_LZMA2},
    {FILTER_LZMA2},
]
for chain in chains:
    show(lambda: LZMACompressor(format=FORMAT_RAW, filters=chain) and "ok")

# Chains that work, each decoded with the same chain (and through the .xz
# container, where the chain is recorded in the stream).
data = bytes(i * 7 % 251 for i in range(20000))
good = [
    [{"id": FILTER_LZMA2, "preset": 1}],
    [{"id": FILTER_DELTA, "dist": 4}, {"id": FILTER_LZMA2, "preset": 0}],
    [{"id": FILTER_X86}, {"id": FILTER_LZMA2, "dict_size": 1 << 16, "lc": 0, "lp": 0}],
    [{"id": FILTER_ARM, "start_offset": 16}, {"id": FILTER_LZMA2, "mode": MODE_FAST, "mf": MF_HC4, "nice_len": 32}],
    [{"id": FILTER_DELTA}, {"id": FILTER_X86}, {"id": FILTER_SPARC}, {"id": FILTER_LZMA2}],
]
for chain in good:
    raw = compress(data, FORMAT_RAW, filters=chain)
    xz = compress(data, filters=chain)
    print(decompress(raw, FORMAT_RAW, filters=chain) == data,
          decompress(xz) == data, xz[:6] == b"\xfd7zXZ\x00")
lzma1 = [{"id": FILTER_LZMA1, "lc": 0}]
print(decompress(compress(data, FORMAT_RAW, filters=lzma1), FORMAT_RAW, filters=lzma1) == data)
alone = compress(data, FORMAT_ALONE, filters=[{"id": FILTER_LZMA1, "dict_size": 1 << 16}])
print(alone[:5], decompress(alone) == data, decompress(alone, FORMAT_ALONE) == data)
show(lambda: LZMACompressor(format=FORMAT_RAW, filters=[{"id": FILTER_LZMA1, "lc": 4, "lp": 4}]).compress(b"x"))
