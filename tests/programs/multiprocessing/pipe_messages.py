# multiprocessing.connection: messages of every size keep their bounds,
# the buffer and length checks, and a Listener with no address.
import array
import os
import threading
import multiprocessing as mp
from multiprocessing.connection import Client, Listener, Pipe

for duplex in (True, False):
    reader, writer = Pipe(duplex=duplex)
    sizes = [0, 1, 16383, 16384, 70000, 300000]
    got = []
    t = threading.Thread(target=lambda: got.extend(reader.recv_bytes() for _ in sizes))
    t.start()
    for n in sizes:
        writer.send_bytes(bytes([n % 251]) * n)
    t.join()
    print(duplex, [len(m) for m in got] == sizes,
          all(m == bytes([n % 251]) * n for m, n in zip(got, sizes)))
    writer.send_bytes(b"0123456789", 2, 3)
    writer.send_bytes(bytearray(b"abcdef"), 4)
    writer.send(("tuple", [1, 2]))
    print(reader.recv_bytes(), reader.recv_bytes(), reader.recv())
    for args in ((b"abc", -1), (b"abc", 4), (b"abc", 1, 3), (b"abc", 0, -1)):
        try:
            writer.send_bytes(*args)
        except ValueError:
            print("ValueError", args[1:])
    # Bounds at the very ends are allowed; offset and size count bytes.
    for args in ((b"abc", 3), (b"abc", 1, 0), (b"abc", 0, 3),
                 (array.array("H", [0x0101, 0x0202]), 1, 2)):
        writer.send_bytes(*args)
    print([reader.recv_bytes() for _ in range(4)])
    writer.send_bytes(b"x" * 10)
    buf = bytearray(4)
    try:
        reader.recv_bytes_into(buf)
    except mp.BufferTooShort as exc:
        print("BufferTooShort", exc.args[0])
    writer.send_bytes(b"abc")
    print(reader.recv_bytes_into(buf, 1), buf)
    writer.send_bytes(b"too long")
    try:
        reader.recv_bytes(4)
    except OSError:
        print("OSError over maxlength, closed:", reader.closed)
    writer.close()
    reader.close()

# End of stream.
reader, writer = Pipe(duplex=False)
writer.close()
print(reader.poll(), end=" ")
try:
    reader.recv()
except EOFError:
    print("EOFError")

# A listener given no address gets a fresh socket path, removed on close.
with Listener() as listener:
    path = listener.address
    print(type(path).__name__, os.path.exists(path))
    t = threading.Thread(target=lambda: Client(path).send("over a path"))
    t.start()
    with listener.accept() as conn:
        print(conn.recv())
    t.join()
print(os.path.exists(path))

for bad in (lambda: Client(42), lambda: Listener(("127.0.0.1", 0), family="AF_UNIX")):
    try:
        bad()
    except ValueError as exc:
        print("ValueError", exc)
