# Member streams: repr, the line and peek readers, seeking in stored,
# deflated and encrypted members, and the errors of a closed stream.
import io
import os
import shutil
import subprocess
import tempfile
import zipfile

body = b"".join(b"line %d\n" % i for i in range(2000))   # 18890 bytes
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("s.txt", body)
    z.writestr("d.txt", body, compress_type=zipfile.ZIP_DEFLATED)

with zipfile.ZipFile(b) as z:
    d, s = z.open("d.txt"), z.open("s.txt")
    print(repr(d))
    print(repr(s))
    print(d.readline(3), d.readline(), d.peek(1)[:4], d.read1(4), d.tell())
    print(sum(1 for _ in d), d.read(), d.tell())
    d.close()
    print(repr(d))
    for call in (d.read, d.readline, d.tell, lambda: d.seek(0)):
        try:
            call()
        except ValueError:
            print("ValueError")
    # A stored member seeks forwards; reading it all again from the start
    # still passes the CRC check.
    print(s.seek(5000), s.read(6), s.seek(-5, os.SEEK_END), s.read())
    print(s.seek(0), s.read() == body, s.seek(-3, os.SEEK_CUR), s.read(), s.seek(99999), s.read())
    try:
        s.seek(0, 3)
    except ValueError as e:
        print("ValueError", e)
    s.close()

# A member damaged after the part a stored stream passed over still fails when
# read whole.
bad = bytearray(b.getvalue())
bad[bad.find(b"line 1999")] ^= 1
with zipfile.ZipFile(io.BytesIO(bytes(bad))) as z:
    with z.open("s.txt") as s:
        s.seek(10)
        s.seek(0)
        try:
            s.read()
        except zipfile.BadZipFile as e:
            print("BadZipFile", e)

# zip writing to a pipe puts CRC and sizes after the data, so the password
# check byte comes from the time; seeking back decrypts from the start again.
tmp = tempfile.mkdtemp()
with open(os.path.join(tmp, "a.txt"), "wb") as f:
    f.write(body)
piped = subprocess.run(["zip", "-q", "-P", "pw", "-", "a.txt"], cwd=tmp,
                       capture_output=True).stdout
shutil.rmtree(tmp)
with zipfile.ZipFile(io.BytesIO(piped)) as z:
    info = z.getinfo("a.txt")
    print("encrypted with trailer", info.flag_bits & 9)
    with z.open(info, pwd=b"pw") as f:
        print(f.seek(9000), f.read(8), f.seek(3), f.read(5), len(f.read()))
    try:
        z.read("a.txt", pwd=b"nope")
    except RuntimeError as e:
        print("RuntimeError", e)
