# MMDF files: messages framed by lines of four ^A, "From " lines inside
# bodies left alone, and the same offsets-then-rewrite cycle as mbox.
import mailbox, os, tempfile

path = os.path.join(tempfile.mkdtemp(), "box.mmdf")
box = mailbox.MMDF(path)
m = mailbox.MMDFMessage(b"Subject: one\n\nFrom the body\n")
m.set_from("ann@example.com", (2024, 3, 11, 12, 0, 0, 0, 71, 0))
m.add_flag("O")
m.add_flag("F")
k1 = box.add(m)
k2 = box.add(b"From bea@example.com Tue Mar 12 12:00:00 2024\n"
             b"Subject: two\n\nbody\n")
k3 = box.add(mailbox.mboxMessage(
    b"From cy@example.com Wed Mar 13 12:00:00 2024\nSubject: three\n\nx\n"))
box.close()
with open(path, "rb") as fh:
    data = fh.read()
for line in data.split(b"\n"):
    print("   |", line)

box = mailbox.MMDF(path)
print("keys:", box.keys())
for msg in box:
    print(type(msg).__name__, msg["subject"], "|", msg.get_from(), "|",
          repr(msg.get_flags()), repr(msg.get_payload()))
print("from_:", box.get_bytes(1, from_=True))
box.remove(1)
box[2] = b"From dee@example.com Thu Mar 14 12:00:00 2024\nSubject: new three\n\n"
box.flush()
print("after flush:", box.keys(), [msg["subject"] for msg in box])
box.close()
with open(path, "rb") as fh:
    print(fh.read().count(b"\x01\x01\x01\x01\n"), "markers")
box = mailbox.MMDF(path)
print("re-opened:", box.keys(), box[1].get_from())
try:
    box[5]
except KeyError:
    print("missing key: KeyError")
try:
    mailbox.MMDF(path + ".none", create=False)
except mailbox.NoSuchMailboxError:
    print("missing file: NoSuchMailboxError")
