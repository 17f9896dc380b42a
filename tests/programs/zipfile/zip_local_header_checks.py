# Opening a member checks its local header against the central directory:
# damaged headers, names that disagree, and features that cannot be read.
import io
import zipfile

b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("name.txt", b"payload")
    z.writestr("caf\u00e9.txt", b"utf8 name")
good = b.getvalue()


def attempt(data, member="name.txt", tweak=None):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(member)
        if tweak:
            tweak(info)
        try:
            print("read", z.read(info))
        except (zipfile.BadZipFile, NotImplementedError) as e:
            print(type(e).__name__, e)


attempt(good)
attempt(good, "caf\u00e9.txt")
# Bad signature, and a name that differs in one byte.
attempt(b"XK" + good[2:])
renamed = bytearray(good)
renamed[30] = ord("N")
attempt(bytes(renamed))


def push_past_end(info):
    info.header_offset = len(good) - 10


attempt(good, tweak=push_past_end)


def set_bits(bits):
    def tweak(info):
        info.flag_bits |= bits
    return tweak


attempt(good, tweak=set_bits(0x20))
attempt(good, tweak=set_bits(0x40))
